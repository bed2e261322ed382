// Scripts that grow one value a little at a time: arrays resized by
// VarArrayRedim one element on or off, a host's byte array built element by
// element, strings appended to in a global and in an array element; Pos on
// repetitive text with a long pattern; and texts thrown, caught and joined
// at the size of the memory limit. Each is a small source that a cost per
// step as large as the value would turn into minutes, or a copy uncharged
// into hundreds of megabytes.
#include "Shapes.h"

#include "platform/script/Interpreter.h"

#include <string>

namespace {

// Compiles the script and calls its main(). The host's byte array "Bytes"
// (count in element 0, the bytes after it) is registered as a module
// engine registers its buffers.
void RunMain(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/script.txt";
    cscript::Interpreter interpreter;
    interpreter.AddVariable("Bytes", "variant", cscript::Variant::MakeArray(0, 2, cscript::Variant(0)));
    interpreter.Lines() = ScriptLines(path);
    measure.Begin(FileBytes(path), FileBytes(path));
    if (!interpreter.Compile()) {
        measure.End("refused: " + interpreter.ErrorMessage() + " at " + interpreter.ErrorPosition());
        return;
    }
    try {
        const cscript::Variant result = interpreter.CallFunction("main");
        measure.End("ran: " + result.ToString());
    } catch (const std::exception& e) {
        const std::string_view message = cscript::ErrorText(e);
        measure.End("refused: " +
                    (message.size() > 120 ? std::to_string(message.size()) + " characters" : std::string(message)) +
                    " at " + interpreter.ErrorPosition());
    }
}

void Write(const std::string& folder, const std::string& text) { WriteText(folder + "/script.txt", text); }

// A string of 120 MiB, appended to a local a MiB at a time.
const char* const kLargeText = "string Large() {\n"
                               "  string piece = \"0123456789abcdef\";\n"
                               "  for (int i = 0; i < 16; i++) piece = piece + piece;\n"
                               "  string s = \"\";\n"
                               "  for (int i = 0; i < 120; i++) s += piece;\n"
                               "  return s;\n"
                               "}\n";

TShapeGroup group({
    {"script-redim-grow", "1,000,000 elements appended one at a time with VarArrayRedim",
     [](const std::string& folder) {
         Write(folder, "variant main() {\n"
                       "  int a[0];\n"
                       "  for (int i = 0; i < 1000000; i++) {\n"
                       "    VarArrayRedim(a, i);\n"
                       "    a[i] = i;\n"
                       "  }\n"
                       "  return Length(a);\n"
                       "}\n");
     },
     RunMain},
    {"script-redim-shrink", "an array of 1,000,000 shrunk one element at a time with VarArrayRedim",
     [](const std::string& folder) {
         Write(folder, "variant main() {\n"
                       "  int a[1000000];\n"
                       "  for (int i = 999999; i >= 0; i--) VarArrayRedim(a, i - 1);\n"
                       "  return Length(a);\n"
                       "}\n");
     },
     RunMain},
    {"script-host-bytes", "the host's byte array Bytes built to 1,000,000 bytes element by element",
     [](const std::string& folder) {
         Write(folder, "variant main() {\n"
                       "  for (int i = 1; i <= 1000000; i++) {\n"
                       "    VarArrayRedim(Bytes, i);\n"
                       "    Bytes[i] = i & 255;\n"
                       "    Bytes[0] = i;\n"
                       "  }\n"
                       "  return Bytes[0];\n"
                       "}\n");
     },
     RunMain},
    {"script-append-global", "1,000,000 characters appended one at a time to a global string",
     [](const std::string& folder) {
         Write(folder, "string g = \"\";\n"
                       "variant main() {\n"
                       "  for (int i = 0; i < 1000000; i++) g = g + \"x\";\n"
                       "  return Length(g);\n"
                       "}\n");
     },
     RunMain},
    {"script-append-element", "1,000,000 characters appended one at a time to an array element",
     [](const std::string& folder) {
         Write(folder, "variant main() {\n"
                       "  variant a[1];\n"
                       "  a[0] = \"\";\n"
                       "  for (int i = 0; i < 1000000; i++) a[0] = a[0] + \"x\";\n"
                       "  for (int i = 0; i < 1000000; i++) a[0] += \"y\";\n"
                       "  return Length(a[0]);\n"
                       "}\n");
     },
     RunMain},
    {"script-pos-repetitive", "Pos of a 100,000-byte pattern in 16 MiB of one letter repeated",
     [](const std::string& folder) {
         Write(folder, "variant main() {\n"
                       "  string t = \"aaaaaaaaaaaaaaaa\";\n"
                       "  for (int i = 0; i < 20; i++) t = t + t;\n"
                       "  string p = \"a\";\n"
                       "  while (Length(p) < 100000) p = p + p;\n"
                       "  p = Copy(p, 1, 99999) + \"b\";\n"
                       "  return Pos(p, t);\n"
                       "}\n");
     },
     RunMain},
    {"script-throw-large", "a 120 MiB string thrown and not caught",
     [](const std::string& folder) { Write(folder, std::string(kLargeText) + "variant main() { throw Large(); }\n"); },
     RunMain},
    {"script-throw-caught", "a 120 MiB string thrown, caught and read with ExceptionMessage()",
     [](const std::string& folder) {
         Write(folder, std::string(kLargeText) +
                           "variant main() {\n"
                           "  try { throw Large(); } catch { return Length(ExceptionMessage()); }\n"
                           "}\n");
     },
     RunMain},
    {"script-join-large", "a short text joined to a 120 MiB string, refused at the memory limit",
     [](const std::string& folder) {
         Write(folder, std::string(kLargeText) +
                           "variant main() {\n"
                           "  string s = Large();\n"
                           "  string t = \"a\" + s;\n"
                           "  return Length(t);\n"
                           "}\n");
     },
     RunMain},
});

} // namespace
