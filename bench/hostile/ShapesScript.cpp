// Scripts whose run, not their compiling, is what costs: a small source that
// asks for gigabytes of arrays or strings, refused at the interpreter's
// memory limit; and values of a shape the interpreter must walk without
// recursion.
#include "Shapes.h"

#include "platform/script/Interpreter.h"

#include <string>

namespace {

// Compiles the script (its globals are made here) and calls its main(),
// when it has one.
void RunScript(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/script.txt";
    cscript::Interpreter interpreter;
    interpreter.Lines() = ScriptLines(path);
    measure.Begin(FileBytes(path), FileBytes(path));
    if (!interpreter.Compile()) {
        measure.End("refused: " + interpreter.ErrorMessage() + " at " + interpreter.ErrorPosition());
        return;
    }
    if (!interpreter.HasFunction("main")) {
        measure.End("compiled");
        return;
    }
    try {
        const cscript::Variant result = interpreter.CallFunction("main");
        measure.End("ran: " + (result.IsArray() ? "an array" : result.ToString()));
    } catch (const std::exception& e) {
        measure.End(std::string("refused: ") + e.what() + " at " + interpreter.ErrorPosition());
    }
}

// 5,000 global arrays of 100,000 integers: a 94 KB source for 8 GB.
void MakeGlobalArrays(const std::string& folder)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "int g" + std::to_string(i) + "[100000];\n";
    WriteText(folder + "/script.txt", text);
}

// The same arrays made by a loop and kept in a list.
void MakeKeptArrays(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n"
              "  variant keep[5000];\n"
              "  for (int i = 0; i < 5000; i++) {\n"
              "    int block[100000];\n"
              "    keep[i] = block;\n"
              "  }\n"
              "  return Length(keep);\n"
              "}\n");
}

// A string doubled 40 times: a terabyte.
void MakeDoubledString(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n"
              "  string s = \"0123456789abcdef\";\n"
              "  for (int i = 0; i < 40; i++) s = s + s;\n"
              "  return Length(s);\n"
              "}\n");
}

// An array literal of 200,000 elements: more than the value stack holds.
void MakeLongLiteral(const std::string& folder)
{
    std::string text = "variant main() {\n  variant a = [";
    for (int i = 0; i < 200000; ++i)
        text += (i ? ", " : "") + std::to_string(i);
    WriteText(folder + "/script.txt", text + "];\n  return Length(a);\n}\n");
}

// An array nested 200,000 deep, copied and let go.
void MakeDeepArray(const std::string& folder)
{
    WriteText(folder + "/script.txt",
              "variant main() {\n"
              "  variant a = [0];\n"
              "  for (int i = 0; i < 200000; i++) a = [a];\n"
              "  variant b = a;\n"
              "  a = 0;\n"
              "  return 200000;\n"
              "}\n");
}

TShapeGroup group({
    {"script-global-arrays", "5,000 global int[100000] (8 GB), refused at the memory limit", MakeGlobalArrays,
     RunScript},
    {"script-kept-arrays", "a loop that keeps 5,000 int[100000] (8 GB), refused at the memory limit",
     MakeKeptArrays, RunScript},
    {"script-doubled-string", "a string doubled 40 times (16 TB), refused at the memory limit", MakeDoubledString,
     RunScript},
    {"script-long-literal", "an array literal of 200,000 elements, run", MakeLongLiteral, RunScript},
    {"script-deep-array", "an array nested 200,000 deep, made and let go", MakeDeepArray, RunScript},
});

} // namespace
