// cscript-run: compiles a script file and calls one of its functions.
//
//   cscript-run [options] SCRIPT [FUNCTION [ARG...]]
//     --save-il FILE   also write the stored code to FILE
//     --load-il        SCRIPT is stored code made with --save-il
//     --trace          print each position the line hook sees
//     --repeat N       call the function N times (benchmarks)
//
// Arguments that read as numbers are passed as numbers, the rest as strings.
// Prints the result, or "Error: <message> at <line:col>" and exits with 1. A
// result or message whose text passes the bound of shown values
// (ValueText.h) is cut there with a mark.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/script/Interpreter.h"
#include "platform/script/ValueText.h"

namespace {

std::string Show(const cscript::Variant& v) {
  return cscript::BracketedText(v, [](std::string& out, const cscript::Variant& leaf) {
    switch (leaf.Type()) {
      case cscript::VarType::Empty: out += "(empty)"; break;
      case cscript::VarType::Null: out += "(null)"; break;
      case cscript::VarType::Error: out += "(error)"; break;
      case cscript::VarType::String:
        out += '"';
        out += leaf.RawString();
        out += '"';
        break;
      default: out += leaf.ToString();
    }
  });
}

// An error of the script, or else one of the runner itself (what). A
// script may throw a text as long as its memory allows: the message is cut
// at the bound of shown values like a result, and written from where it is.
void Fail(const cscript::Interpreter& in, std::string_view what = {}) {
  const std::string& pos = in.ErrorPosition();
  const std::string_view message = in.ErrorMessage().empty() ? what : std::string_view(in.ErrorMessage());
  std::cout << "Error: ";
  if (message.size() > cscript::kShownTextLimit)
    std::cout << message.substr(0, cscript::kShownTextLimit) << cscript::kShownTextCut;
  else
    std::cout << message;
  std::cout << (pos.empty() ? "" : " at " + pos) << "\n";
}

int Usage() {
  std::cerr << "usage: cscript-run [--save-il FILE] [--load-il] [--trace] [--repeat N] SCRIPT [FUNCTION [ARG...]]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string saveIl;
  bool loadIl = false, trace = false;
  long repeat = 1;
  int a = 1;
  for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; ++a) {
    std::string opt = argv[a];
    if (opt == "--save-il" && a + 1 < argc)
      saveIl = argv[++a];
    else if (opt == "--load-il")
      loadIl = true;
    else if (opt == "--trace")
      trace = true;
    else if (opt == "--repeat" && a + 1 < argc)
      repeat = std::strtol(argv[++a], nullptr, 10);
    else
      return Usage();
  }
  if (a >= argc) return Usage();
  std::ifstream file(argv[a], std::ios::binary);
  if (!file) {
    std::cout << "Error: cannot read " << argv[a] << "\n";
    return 1;
  }
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ++a;

  cscript::Interpreter in;
  in.AddMethod("procedure Print(Text: string)", [](const std::string&, std::span<cscript::Variant> args) {
    std::cout << args[0].RawString() << "\n";
    return cscript::Variant(0);
  }, "Runner");
  if (trace)
    in.SetLineHook([](cscript::Interpreter&, std::string_view pos) { std::cout << "line " << pos << "\n"; });
  bool ok;
  if (loadIl) {
    std::vector<std::uint8_t> bytes(content.begin(), content.end());
    ok = in.LoadIL(bytes);
  } else {
    std::istringstream ss(content);
    std::string line;
    while (std::getline(ss, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      in.Lines().push_back(line);
    }
    if (!saveIl.empty()) {
      std::vector<std::uint8_t> il;
      if (!in.CompileToIL(il)) {
        Fail(in);
        return 1;
      }
      std::ofstream out(saveIl, std::ios::binary);
      out.write(reinterpret_cast<const char*>(il.data()), static_cast<std::streamsize>(il.size()));
      ok = in.LoadIL(il);
    } else {
      ok = in.Compile();
    }
  }
  if (!ok) {
    Fail(in);
    return 1;
  }
  if (a >= argc) return 0;
  std::string fn = argv[a++];
  std::vector<cscript::Variant> args;
  for (; a < argc; ++a) {
    bool isD;
    std::int64_t i;
    double d;
    if (cscript::ParseNumber(argv[a], isD, i, d))
      args.push_back(isD ? cscript::Variant(d) : cscript::Variant(static_cast<long long>(i)));
    else
      args.emplace_back(std::string(argv[a]));
  }
  try {
    cscript::Variant r;
    for (long k = 0; k < repeat; ++k) r = in.CallFunction(fn, args);
    if (in.Terminated()) {
      std::cout << "Terminated\n";
      return 1;
    }
    std::cout << Show(r) << "\n";
  } catch (const std::exception& e) {
    Fail(in, cscript::ErrorText(e));
    return 1;
  }
  return 0;
}
