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

// The most syntax nodes alive at once while compiling functions functions of
// a thousand locals each, from source or from their stored code.
std::size_t PeakNodes(int functions, bool stored) {
  constexpr int kLocals = 1000;
  Interpreter in;
  in.Lines() = SplitLines(SeveralFunctions(functions, kLocals));
  std::vector<std::uint8_t> code;
  if (stored) EXPECT_TRUE(in.CompileToIL(code)) << in.ErrorMessage();
  const std::size_t before = cscript::Node::Live();
  cscript::Node::ResetPeak();
  if (stored)
    EXPECT_TRUE(in.LoadIL(code)) << in.ErrorMessage();
  else
    EXPECT_TRUE(in.Compile()) << in.ErrorMessage();
  EXPECT_EQ(cscript::Node::Live(), before);
  EXPECT_EQ(in.CallFunction("t").RawInt(), functions);
  return cscript::Node::Peak() - before;
}

}  // namespace

// A large script is mostly function bodies: compiling it holds the tree of
// one body at a time, not the trees of all of them.
TEST(ManyLocals, CompilingHoldsOneFunctionBodyAtATime) {
  for (bool stored : {false, true}) {
    const std::size_t one = PeakNodes(1, stored);
    const std::size_t eight = PeakNodes(8, stored);
    EXPECT_GT(one, std::size_t{1000}) << "stored " << stored;
    EXPECT_LE(eight, one + one / 8) << "stored " << stored;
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
