// Scripts whose built-in functions are asked for results past the memory
// limit, or handed arguments as large as it allows; and a result that holds
// one string many times, shown as text. Each runs under the interpreter's
// default limit (128 MiB).
#include "Shapes.h"

#include "platform/script/Interpreter.h"
#include "platform/script/ValueText.h"

#include <string>

namespace {

// Compiles the script and calls its main(); an array result is shown as
// cscript-run and the script debugger show it.
void RunAndShow(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/script.txt";
    cscript::Interpreter interpreter;
    interpreter.Lines() = ScriptLines(path);
    measure.Begin(FileBytes(path), FileBytes(path));
    if (!interpreter.Compile()) {
        measure.End("refused: " + interpreter.ErrorMessage() + " at " + interpreter.ErrorPosition());
        return;
    }
    try {
        const cscript::Variant result = interpreter.CallFunction("main");
        if (!result.IsArray()) {
            measure.End("ran: " + result.ToString());
            return;
        }
        const std::string shown = cscript::BracketedText(result, [](std::string& out, const cscript::Variant& leaf) {
            out += leaf.ToString();
        });
        measure.End("shown: " + std::to_string(shown.size()) + " characters");
    } catch (const std::exception& e) {
        const std::string message = e.what();
        measure.End("refused: " + (message.size() > 120 ? std::to_string(message.size()) + " characters" : message) +
                    " at " + interpreter.ErrorPosition());
    }
}

// A string of 2^k times 16 characters made by doubling.
std::string Doubled(const char* piece, int times)
{
    return "  string s = \"" + std::string(piece) + "\";\n  for (int i = 0; i < " + std::to_string(times) +
           "; i++) s = s + s;\n";
}

// One string of 16 MiB, 40 times through "%s": 640 MiB.
void MakeFormatShared(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n" + Doubled("0123456789abcdef", 20) +
                  "  string pattern = \"\";\n"
                  "  for (int i = 0; i < 40; i++) pattern += \"%s\";\n"
                  "  variant a[40];\n"
                  "  for (int i = 0; i < 40; i++) a[i] = s;\n"
                  "  return Length(Format(pattern, a));\n"
                  "}\n");
}

// "%-1000d" for each of 2^19 integers: 512 MiB.
void MakeFormatWide(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n"
              "  int n = 524288;\n"
              "  string pattern = \"\";\n"
              "  for (int i = 0; i < n; i++) pattern += \"%-1000d\";\n"
              "  int a[n];\n"
              "  return Length(Format(pattern, a));\n"
              "}\n");
}

// An array of 7,500,000 integers (120 MB) handed to Format.
void MakeFormatLongArray(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n"
              "  int a[7500000];\n"
              "  return Format(\"%d\", a);\n"
              "}\n");
}

// UpperCase of a string of 64 MiB.
void MakeUpperCase(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n" + Doubled("0123456789abcdef", 22) + "  return Length(UpperCase(s));\n}\n");
}

// FormatDateTime with a pattern of 32 MiB.
void MakeDateTimePattern(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n" + Doubled("x-x-x-x-x-x-x-x-", 21) +
                  "  return Length(FormatDateTime(s, 0));\n}\n");
}

// StrToInt of a string of 64 MiB that is no number: its error message.
void MakeStrToInt(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n" + Doubled("999999999999999x", 22) + "  return StrToInt(s);\n}\n");
}

// 4,096 references to one string of 1 MiB, shown: 4 GiB of text.
void MakeSharedResult(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n" + Doubled("0123456789abcdef", 16) +
                  "  variant a[4096];\n"
                  "  for (int i = 0; i < 4096; i++) a[i] = s;\n"
                  "  return a;\n"
                  "}\n");
}

TShapeGroup group({
    {"script-format-shared", "Format of one 16 MiB string 40 times (640 MiB), refused at the memory limit",
     MakeFormatShared, RunAndShow},
    {"script-format-wide", "Format of 2^19 integers 1,000 wide (512 MiB), refused at the memory limit", MakeFormatWide,
     RunAndShow},
    {"script-format-long-array", "Format with an array of 7,500,000 integers (120 MB) as its arguments",
     MakeFormatLongArray, RunAndShow},
    {"script-uppercase", "UpperCase of a 64 MiB string, refused at the memory limit", MakeUpperCase, RunAndShow},
    {"script-datetime-pattern", "FormatDateTime with a 32 MiB pattern", MakeDateTimePattern, RunAndShow},
    {"script-strtoint-message", "StrToInt of a 64 MiB string that is no number: its error message", MakeStrToInt,
     RunAndShow},
    {"script-shared-result", "4,096 references to one 1 MiB string (4 GiB as text), shown cut", MakeSharedResult,
     RunAndShow},
});

} // namespace
