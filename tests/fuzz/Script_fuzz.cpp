// The script interpreter: source text compiled and run with a step limit
// (its initialisers and top-level blocks, then every function it defines),
// and stored compiled code loaded (input that starts with the stored code's
// magic; its checksum is put right first, so that mutations reach the
// reader behind it).
// Properties: errors are script errors with a message, never anything else;
// source that compiles to stored code reads back from it; a step limit ends
// every run; once the program's globals go, its memory account holds nothing.
#include "FuzzSupport.h"

#include "platform/script/Interpreter.h"
#include "platform/script/StoredCode.h"

#include <vector>

namespace {

constexpr int kMaxSteps = 4000;
constexpr std::size_t kMaxCalls = 8;
constexpr std::size_t kStoredHeader = 16;
// Below the default, so that inputs reach the limit within few steps.
constexpr std::int64_t kMemoryLimit = 16 << 20;

struct TStepLimit {
    int Steps = 0;
    void Install(cscript::Interpreter& interpreter)
    {
        interpreter.SetMemoryLimit(kMemoryLimit);
        interpreter.SetLineHook([this](cscript::Interpreter& in, std::string_view) {
            if (++Steps > kMaxSteps)
                in.Terminate();
        });
    }
};

// The name of a script function from its header ("int Name(int a)").
std::string FunctionName(const std::string& header)
{
    const std::size_t open = header.find('(');
    std::size_t end = open == std::string::npos ? header.size() : open;
    while (end > 0 && header[end - 1] == ' ')
        --end;
    std::size_t begin = end;
    while (begin > 0 && header[begin - 1] != ' ')
        --begin;
    return header.substr(begin, end - begin);
}

void CallEveryFunction(cscript::Interpreter& interpreter, TStepLimit& limit)
{
    std::vector<std::string> names;
    for (const auto& f : interpreter.Symbols().functions)
        if (f.category.empty() && names.size() < kMaxCalls)
            names.push_back(FunctionName(f.declaration));
    const std::vector<cscript::Variant> args = {cscript::Variant(3LL), cscript::Variant(std::string("text")),
                                                cscript::Variant(2.5)};
    for (const std::string& name : names) {
        limit.Steps = 0;
        try {
            interpreter.CallFunction(name, args);
        } catch (const cscript::ScriptThrow&) {
            // The script's own text: it may be empty.
        } catch (const cscript::ScriptError& e) {
            FUZZ_CHECK(*e.what() != '\0');
        }
    }
    FUZZ_CHECK(interpreter.Clear());
    FUZZ_CHECK(interpreter.MemoryHeld() == 0);
}

void RunSource(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    lines.push_back(line);

    {
        cscript::Interpreter interpreter;
        interpreter.Lines() = lines;
        std::vector<std::uint8_t> code;
        if (interpreter.CompileToIL(code)) {
            cscript::TokenList tokens;
            FUZZ_CHECK(cscript::ReadStoredCode(code, tokens));
        } else {
            FUZZ_CHECK(!interpreter.ErrorMessage().empty());
        }
    }

    cscript::Interpreter interpreter;
    TStepLimit limit;
    limit.Install(interpreter);
    interpreter.Lines() = lines;
    if (!interpreter.Compile()) {
        FUZZ_CHECK(!interpreter.ErrorMessage().empty());
        return;
    }
    CallEveryFunction(interpreter, limit);
}

void LoadStoredCode(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> code(data, data + size);
    const std::size_t length = code[8] | code[9] << 8 | code[10] << 16 | std::size_t(code[11]) << 24;
    if (length <= size - kStoredHeader) {
        const std::uint32_t crc = cscript::Crc32(std::span<const std::uint8_t>(code).subspan(kStoredHeader, length));
        for (int k = 0; k < 4; ++k)
            code[12 + k] = std::uint8_t(crc >> (8 * k));
    }
    cscript::Interpreter interpreter;
    TStepLimit limit;
    limit.Install(interpreter);
    if (!interpreter.LoadIL(code)) {
        FUZZ_CHECK(!interpreter.ErrorMessage().empty());
        return;
    }
    CallEveryFunction(interpreter, limit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= kStoredHeader && std::string_view(reinterpret_cast<const char*>(data), 4) == "CSIL")
        LoadStoredCode(data, size);
    else
        RunSource(data, size);
    return 0;
}
