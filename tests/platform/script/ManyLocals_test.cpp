// Scripts with tens of thousands of locals, parameters, scopes or functions,
// and names looked up from deep inside nested scopes. Scripts come from
// module databases, so their shape is the sender's choice: compiling them,
// from source or from stored code, must look at a few bindings of locals per
// name in the source, not at every local of the function whenever a scope
// closes or at every open scope whenever a name is looked up. The compiler
// counts the bindings it looks at; the programs are generated here and run
// to show they compiled to the right code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "platform/script/Compiler.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Lexer.h"
#include "platform/script/Parser.h"
#include "platform/script/StoredCode.h"

using cscript::Interpreter;
using cscript::Token;
using cscript_test::RunScript;
using cscript_test::SplitLines;

namespace {

constexpr int kCount = 5000;
// Each block takes two levels of the parser's nesting bound.
constexpr int kNestedBlocks = 70;

std::string N(int k) { return std::to_string(k); }

// t() returns the number each shape names.
std::string ManyLocals(int n) {
  std::string s = "int t() {\n";
  for (int k = 0; k < n; ++k) s += "  int v" + N(k) + " = " + N(k) + ";\n";
  return s + "  return v0 + v" + N(n - 1) + ";\n}\n";
}

std::string ManyParameters(int n) {
  std::string params, args;
  for (int k = 0; k < n; ++k) {
    params += (k ? ", int p" : "int p") + N(k);
    args += (k ? ", " : "") + N(k);
  }
  return "int f(" + params + ") { return p0 + p" + N(n - 1) + "; }\nint t() { return f(" + args + "); }\n";
}

std::string SiblingBlocks(int n) {
  std::string s = "int t() {\n  int s = 0;\n";
  for (int k = 0; k < n; ++k) s += "  { int a = 1; s += a; }\n";
  return s + "  return s;\n}\n";
}

std::string SiblingLoops(int n) {
  std::string s = "int t() {\n  int s = 0;\n";
  for (int k = 0; k < n; ++k) s += "  for (int i = 0; i < 1; i++) s += i + 1;\n";
  return s + "  return s;\n}\n";
}

std::string SeveralFunctions(int functions, int n) {
  std::string s;
  for (int f = 0; f < functions; ++f) {
    s += "int f" + N(f) + "() {\n";
    for (int k = 0; k < n; ++k) s += "  int v" + N(k) + " = 1;\n";
    s += "  return v" + N(n - 1) + ";\n}\n";
  }
  s += "int t() { return 0";
  for (int f = 0; f < functions; ++f) s += " + f" + N(f) + "()";
  return s + "; }\n";
}

// A global and a shadowed local looked up many times from the innermost of
// deeply nested blocks.
std::string DeepLookups(int depth, int lookups) {
  std::string s = "int g = 0;\nint t() {\n";
  for (int k = 0; k < depth; ++k) s += "{ int x = " + N(k) + ";\n";
  for (int k = 0; k < lookups; ++k) s += "g = g + x;\n";
  for (int k = 0; k < depth; ++k) s += "}\n";
  return s + "return g;\n}\n";
}

struct Shape {
  const char* name;
  std::string source;
  long long expected;
};

// The bindings looked at while compiling the tokens.
std::size_t NameSteps(const cscript::TokenList& tokens) {
  Interpreter owner;
  const cscript::ProgramOutline outline = cscript::ParseProgram(tokens);
  cscript::Compiler compiler(owner, tokens.size());
  compiler.CompileProgram(outline, tokens);
  return compiler.NameSteps();
}

}  // namespace

TEST(ManyLocals, CompilingLooksAtAFewBindingsPerName) {
  const std::vector<Shape> shapes = {
      {"locals of one function", ManyLocals(kCount), kCount - 1},
      {"parameters", ManyParameters(kCount), kCount - 1},
      {"sibling blocks", SiblingBlocks(kCount), kCount},
      {"sibling loops", SiblingLoops(kCount), kCount},
      {"several functions", SeveralFunctions(8, kCount / 2), 8},
      {"lookups in deep scopes", DeepLookups(kNestedBlocks, kCount / 4), (kNestedBlocks - 1LL) * (kCount / 4)},
  };
  for (const Shape& shape : shapes) {
    const cscript::TokenList tokens = cscript::Tokenize(SplitLines(shape.source));
    const std::size_t bound = 4 * tokens.size();
    EXPECT_LE(NameSteps(tokens), bound) << shape.name << " from source";

    // Stored code is compiled again when it is loaded.
    cscript::TokenList stored;
    ASSERT_TRUE(cscript::ReadStoredCode(cscript::WriteStoredCode(tokens), stored)) << shape.name;
    EXPECT_LE(NameSteps(stored), bound) << shape.name << " from stored code";

    Interpreter fromSource;
    EXPECT_EQ(RunScript(fromSource, shape.source, "t"), N(static_cast<int>(shape.expected))) << shape.name;
    std::vector<std::uint8_t> code;
    ASSERT_TRUE(fromSource.CompileToIL(code)) << shape.name;
    Interpreter loaded;
    ASSERT_TRUE(loaded.LoadIL(code)) << shape.name << ": " << loaded.ErrorMessage();
    EXPECT_EQ(loaded.CallFunction("t").RawInt(), shape.expected) << shape.name;
  }
}

// Closing a scope ends exactly its own locals: names of closed scopes and
// sibling scopes are gone, a shadowed name is visible again after the inner
// scope ends, and only the current scope refuses a second declaration.
TEST(ManyLocals, ScopesEndTheirOwnLocals) {
  const struct {
    const char* source;
    const char* result;
  } cases[] = {
      {"int t() { int x = 1; { int x = 2; } return x; }", "1"},
      {"int t() { int x = 1; { int x = 2; { int x = 3; } x = x * 10; } return x; }", "1"},
      {"int t() { int s = 0; { int x = 2; s += x; } { int x = 5; s += x; } return s; }", "7"},
      {"int t() { { int y = 1; } return y; }", "compile error: Undeclared identifier: 'y' at 1:33"},
      {"int t() { for (int i = 0; i < 2; i++) { } return i; }", "compile error: Undeclared identifier: 'i' at 1:50"},
      {"int t() { int x = 1; int x = 2; return x; }", "compile error: Identifier redeclared: 'x' at 1:26"},
      {"int t(int x) { int x = 2; return x; }", "compile error: Identifier redeclared: 'x' at 1:20"},
      {"int t(int x) { { int x = 2; } return x; }", "1"},
      {"int x = 9;\nint t() { { int x = 2; } return x; }", "9"},
      {"int t() { switch (1) { case 1: int x = 4; return x; } return 0; }", "4"},
  };
  for (const auto& c : cases) {
    Interpreter in;
    EXPECT_EQ(RunScript(in, c.source, "t", {cscript::Variant(1)}), c.result) << c.source;
  }
}

namespace {

// The most syntax nodes alive at once while compiling source, from the
// source or from its stored code; t() must return expected.
std::size_t PeakNodes(const std::string& source, bool stored, long long expected) {
  Interpreter in;
  in.Lines() = SplitLines(source);
  std::vector<std::uint8_t> code;
  if (stored) EXPECT_TRUE(in.CompileToIL(code)) << in.ErrorMessage();
  const std::size_t before = cscript::Node::Live();
  cscript::Node::ResetPeak();
  if (stored)
    EXPECT_TRUE(in.LoadIL(code)) << in.ErrorMessage();
  else
    EXPECT_TRUE(in.Compile()) << in.ErrorMessage();
  EXPECT_EQ(cscript::Node::Live(), before);
  EXPECT_EQ(in.CallFunction("t").RawInt(), expected);
  return cscript::Node::Peak() - before;
}

std::string Repeat(const std::string& text, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += text;
  return s;
}

}  // namespace

// A large script is mostly function bodies: compiling it holds the tree of
// one statement at a time, not the trees of whole bodies.
TEST(ManyLocals, CompilingHoldsOneFunctionBodyAtATime) {
  for (bool stored : {false, true}) {
    const std::size_t small = PeakNodes(SeveralFunctions(8, 10), stored, 8);
    const std::size_t large = PeakNodes(SeveralFunctions(8, 1000), stored, 8);
    EXPECT_GT(small, std::size_t{0}) << "stored " << stored;
    EXPECT_EQ(large, small) << "stored " << stored;
  }
}

// The statements of a block are parsed, compiled and let go one at a time:
// however many statements a function, a block inside it, a case, a finally
// block or the top level has, compiling holds the nodes of one statement
// (and of the statements around it).
TEST(ManyLocals, CompilingHoldsOneStatementAtATime) {
  // Each line adds 1 to s and leaves a at 1.
  const std::string kinds =
      "  s = s + 1 * a;\n"
      "  if (a) { s++; } else { s = 0; }\n"
      "  while (a < 2) { a++; s++; } a = 1;\n"
      "  for (int i = 0; i < 1; i++) { s += 1; }\n"
      "  do { s++; } while (false);\n"
      "  switch (a) { case 1: s++; break; default: { s = 0; } }\n"
      "  try { a = 1; } catch { a = 0; } finally { s++; }\n"
      "  try { s++; } finally { a = 1; }\n"
      "  { int x = 1; s += x; }\n";
  const int perKinds = 9;
  const struct {
    const char* name;
    std::string (*make)(const std::string& kinds, int n);
    int perRound;  // what one round of kinds adds to s
  } shapes[] = {
      {"statements of a body",
       [](const std::string& k, int n) { return "int t() {\n  int a = 1, s = 0;\n" + Repeat(k, n) + "  return s;\n}\n"; },
       perKinds},
      {"statements of a nested block",
       [](const std::string& k, int n) {
         return "int t() {\n  int a = 1, s = 0;\n  if (a) {\n    while (true) {\n" + Repeat(k, n) +
                "      break;\n    }\n  }\n  return s;\n}\n";
       },
       perKinds},
      {"statements of a try and of its finally block, compiled at each way out",
       [](const std::string& k, int n) {
         return "int t() {\n  int a = 1, s = 0;\n  for (int r = 0; r < 1; r++) {\n    try {\n" + Repeat(k, n) +
                "      if (a) break;\n      return -1;\n    } finally {\n" + Repeat(k, n) + "    }\n  }\n  return s;\n}\n";
       },
       2 * perKinds},
      {"statements of the cases of a switch",
       [](const std::string& k, int n) {
         return "int t() {\n  int a = 1, s = 0;\n  switch (a) {\n  case 1:\n" + Repeat(k, n) + "  default:\n" +
                Repeat(k, n) + "  }\n  return s;\n}\n";
       },
       2 * perKinds},
      {"functions, called from a block at the top level",
       [](const std::string& k, int n) {
         std::string s = "int a = 1, s = 0;\n", calls;
         for (int f = 0; f < n; ++f) {
           s += "void f" + N(f) + "() {\n" + k + "}\n";
           calls += "  f" + N(f) + "();\n";
         }
         return s + "{\n" + calls + "}\nint t() { return s; }\n";
       },
       perKinds},
      {"globals and a block at the top level",
       [](const std::string& k, int n) {
         std::string s = "int a = 1, s = 0;\n";
         for (int g = 0; g < n; ++g) s += "int g" + N(g) + " = " + N(g) + ";\n";
         return s + "{\n" + Repeat(k, n) + "}\nint t() { return s; }\n";
       },
       perKinds},
  };
  for (const auto& shape : shapes) {
    for (bool stored : {false, true}) {
      const std::size_t few = PeakNodes(shape.make(kinds, 10), stored, 10LL * shape.perRound);
      const std::size_t many = PeakNodes(shape.make(kinds, 400), stored, 400LL * shape.perRound);
      EXPECT_GT(few, std::size_t{0}) << shape.name << ", stored " << stored;
      EXPECT_EQ(many, few) << shape.name << ", stored " << stored;
    }
  }
}

// A large source has a token for every few bytes: a token with its text,
// even a long one, takes no more than 32 bytes, from source or stored code.
TEST(ManyLocals, TokensTakeLittleMemory) {
  std::string source = "int t() {\n  string s = \"a string literal longer than a short text\";\n";
  for (int k = 0; k < kCount; ++k) source += "  int localVariableNumber" + N(k) + " = " + N(k) + ";\n";
  source += "  return localVariableNumber0 + localVariableNumber" + N(kCount - 1) + ";\n}\n";
  const cscript::TokenList tokens = cscript::Tokenize(SplitLines(source));
  cscript::TokenList stored;
  ASSERT_TRUE(cscript::ReadStoredCode(cscript::WriteStoredCode(tokens), stored));
  for (const cscript::TokenList* list : std::initializer_list<const cscript::TokenList*>{&tokens, &stored}) {
    ASSERT_EQ(list->size(), tokens.size());
    EXPECT_LE(list->MemoryBytes(), 32 * list->size());
    // The texts are whole: long ones, short ones and string values.
    EXPECT_EQ((*list)[0].text(), "int");
    EXPECT_EQ((*list)[8].text(), "a string literal longer than a short text");
    EXPECT_EQ((*list)[11].text(), "localVariableNumber0");
    EXPECT_EQ((*list)[18].i, 1);
    EXPECT_EQ((*list)[list->size() - 4].text(), "localVariableNumber" + N(kCount - 1));
  }
  Interpreter in;
  EXPECT_EQ(RunScript(in, source, "t"), N(kCount - 1));
}
