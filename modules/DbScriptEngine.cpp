/*
 * Ties a script engine to the variable children of one tree node: LoadFromNode records each module
 * variable with an unreadable flag, plus the "ILCode" variable, and later calls address modules by
 * the same index through ModuleVar. Module text is read plain or enciphered but always written
 * back plain with CR LF line ends, so SplitLines and JoinLines must stay inverse for lines without
 * CR or LF. Changing methods hold the chain lock; those that use LockForUse return early when it
 * cannot be had.
 */
#include "modules/DbScriptEngine.h"

#include "tree/DbVar.h"
#include "tree/DbVarCipher.h"
#include "tree/Stream.h"

#include <cstring>

namespace {

const char* const kILCodeName = "ILCode";

// The header of an enciphered text.
const char kEncipheredMark[4] = {'E', 'F', '1', '.'};

// The variable's text, plain or enciphered. An enciphered text that gives
// nothing (damaged, or made with another key) is unreadable: false, so that
// the loading stops and the text is never overwritten.
bool ReadModuleText(TDbVar* var, std::string& text)
{
    text.clear();
    if (!var)
        return false;
    // Checked before decoding because an empty result is an error only for enciphered data; a
    // plain module with zero bytes or undefined data reads as an empty text and succeeds.
    const bool enciphered = !var->Undefined() && var->Size() >= 4 &&
                            std::memcmp(var->Data(), kEncipheredMark, sizeof kEncipheredMark) == 0;
    if (!DecodeVar(*var, text, true))
        return false;
    return !(enciphered && text.empty());
}

// Stores bytes in a variable as "UINT8" with one element per byte.
void StoreBytes(TDbVar* var, const void* data, std::size_t size)
{
    var->SetType("UINT8");
    var->SetCount(static_cast<std::int64_t>(size));
    if (size == 0)
        return; // no bytes, data undefined
    TMemoryStream stream;
    stream.Write(data, static_cast<std::int64_t>(size));
    // Rewinds the stream so that LoadData reads the bytes just written rather than starting at the
    // end.
    stream.Seek(0, 0);
    var->LoadData(stream);
}

} // namespace

TDbScriptEngine::TDbScriptEngine(const std::string& syntaxType) : TScriptEngine(syntaxType)
{
}

TDbScriptEngine::~TDbScriptEngine() = default;

void TDbScriptEngine::Reset()
{
    {
        TChainLock lock;
        // Without the lock nothing is cleared, and the base reset is skipped too; the base reset
        // runs only after the lock scope has closed.
        if (!LockForUse(lock))
            return;
        FNode = nullptr;
        FILCodeVar = nullptr;
        FModuleVars.clear();
        FUnreadable.clear();
        FAllLoaded = false;
    }
    TScriptEngine::Reset();
}

TDbVar* TDbScriptEngine::ModuleVar(int index) const
{
    return index >= 0 && index < static_cast<int>(FModuleVars.size()) ? FModuleVars[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

// Example: "a\r\nb\nc" gives "a", "b", "c"; "a\r\r\n" gives "a" and then an empty line, because
// the lone CR ends one line and the CR LF ends the next; an empty text gives no lines.
std::vector<std::string> TDbScriptEngine::SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Every line, the last included, gets CR LF, so {"a"} becomes "a\r\n" and SplitLines turns it back
// into {"a"}; an empty list gives an empty text.
std::string TDbScriptEngine::JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool TDbScriptEngine::LoadFromNode(TDbNode* node)
{
    if (RefusedWhileHeld())
        return false;
    Reset();
    if (!node)
        return false;
    TChainLock lock = Lock(true);
    FNode = node;
    // Starts true and turns false at the first module that cannot be read or does not fit; after
    // that, later modules are not registered at all, though "ILCode" is still taken.
    FAllLoaded = true;
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        if (!child || child->Kind() != TDbNode::KindVar)
            continue;
        auto* var = static_cast<TDbVar*>(child);
        if (var->Name() == kILCodeName) {
            FILCodeVar = var;
            if (!var->Undefined() && var->Size() > 0)
                ILCode().insert(ILCode().end(), var->Data(), var->Data() + var->Size());
            continue;
        }
        if (!FAllLoaded)
            continue;
        if (static_cast<int>(FModuleVars.size()) >= kMaxModules) {
            FAllLoaded = false;
            FLoadError = "Too many modules: " + var->Name() + " is not loaded";
            continue;
        }
        // The variable and its flag are pushed first because GetModuleText looks the module up by
        // index; an unreadable module is still added to the engine, with no lines.
        FModuleVars.push_back(var);
        FUnreadable.push_back(false);
        std::vector<std::string> lines;
        const bool read = GetModuleText(static_cast<int>(FModuleVars.size()) - 1, lines);
        FUnreadable.back() = !read;
        AddModule(var->Name(), lines);
        FAllLoaded = read;
        if (!read)
            FLoadError = "Module " + var->Name() + " cannot be read";
    }
    if (FAllLoaded)
        GetScript()->Lines().push_back("{}");
    if (!FILCodeVar) {
        // The node receives the new variable, so SaveILCode and ClearILCode have a place to store
        // code even for a node that had none.
        auto* var = new TDbVar(kILCodeName);
        node->Add(var);
        FILCodeVar = var;
    }
    return true;
}

bool TDbScriptEngine::GetModuleText(int index, std::vector<std::string>& lines)
{
    lines.clear();
    std::string text;
    if (!ReadModuleText(ModuleVar(index), text))
        return false;
    lines = SplitLines(text);
    return true;
}

bool TDbScriptEngine::SetModuleText(int index, const std::vector<std::string>& lines)
{
    TChainLock lock;
    if (!LockForUse(lock))
        return false;
    TDbVar* var = ModuleVar(index);
    // A non-null variable means the index is in range, so FUnreadable has an entry for it; the
    // check keeps an enciphered text that could not be read from being replaced by plain text.
    if (!var || FUnreadable[static_cast<std::size_t>(index)])
        return false;
    const std::string text = JoinLines(lines);
    StoreBytes(var, text.data(), text.size());
    SetModuleLines(index, static_cast<int>(lines.size()));
    Compiled = false;
    return true;
}

bool TDbScriptEngine::SaveILCode()
{
    TChainLock lock;
    if (!LockForUse(lock))
        return false;
    auto& source = GetScript()->Lines();
    source.clear();
    std::string unreadable;
    for (int i = 0; i < static_cast<int>(FModuleVars.size()); ++i) {
        std::vector<std::string> lines;
        // Only the first unreadable module is named; it adds no lines to the source and its line
        // count becomes 0.
        if (!GetModuleText(i, lines) && unreadable.empty())
            unreadable = FModuleVars[static_cast<std::size_t>(i)]->Name();
        source.insert(source.end(), lines.begin(), lines.end());
        SetModuleLines(i, static_cast<int>(lines.size()));
    }
    source.push_back("{}");
    if (FILCodeVar) {
        // Code compiled without a module's text would replace the working code.
        if (unreadable.empty()) {
            GenerateILCode();
        } else {
            ILCode().clear();
            SetLastError("Module " + unreadable + " cannot be read");
        }
        // Stores either the freshly generated code or, after the clear above, zero bytes.
        StoreBytes(FILCodeVar, ILCode().data(), ILCode().size());
    }
    Compiled = false;
    return true;
}

void TDbScriptEngine::ClearILCode()
{
    TChainLock lock = Lock(true);
    ILCode().clear();
    if (FILCodeVar)
        FILCodeVar->Invalidate();
    Compiled = false;
}
