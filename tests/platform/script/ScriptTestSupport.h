// Helpers shared by the interpreter's test files.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/script/Interpreter.h"
#include "platform/script/ValueText.h"

namespace cscript_test {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

// A value as the conformance table writes it: strings quoted, arrays in brackets.
inline std::string Show(const cscript::Variant& v) {
  return cscript::BracketedText(v, [](std::string& out, const cscript::Variant& leaf) {
    switch (leaf.Type()) {
      case cscript::VarType::Empty: out += "(empty)"; break;
      case cscript::VarType::Null: out += "(null)"; break;
      case cscript::VarType::Error: out += "(error)"; break;
      case cscript::VarType::String: out += "\"" + leaf.RawString() + "\""; break;
      case cscript::VarType::Double: out += leaf.ToString() + "d"; break;
      default: out += leaf.ToString();
    }
  });
}

// Compiles source and calls fn; the result as text, or "compile error: ..."
// or "error: ..." with the position.
inline std::string RunScript(cscript::Interpreter& in, const std::string& source, const std::string& fn = "main",
                             const std::vector<cscript::Variant>& args = {}) {
  in.Lines() = SplitLines(source);
  if (!in.Compile()) return "compile error: " + in.ErrorMessage() + " at " + in.ErrorPosition();
  try {
    return Show(in.CallFunction(fn, args));
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what() + " at " + in.ErrorPosition();
  }
}

}  // namespace cscript_test
