// Helpers shared by the interpreter's test files.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/script/Interpreter.h"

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
  switch (v.Type()) {
    case cscript::VarType::Empty: return "(empty)";
    case cscript::VarType::Null: return "(null)";
    case cscript::VarType::Error: return "(error)";
    case cscript::VarType::String: return "\"" + v.RawString() + "\"";
    case cscript::VarType::Double: return v.ToString() + "d";
    case cscript::VarType::Array: {
      std::string s = "[";
      for (std::size_t k = 0; k < v.Items().size(); ++k) s += (k ? ", " : "") + Show(v.Items()[k]);
      return s + "]";
    }
    default: return v.ToString();
  }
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
