// Scripts whose shape is hostile to the compiler: flat operator chains of
// hundreds of thousands of terms, chains that can only nest, and tries nested
// in finally blocks, whose code doubles with every level. The first compile
// and run (from source and from stored code); the others are refused with a
// compile error at their position. Nothing may exhaust the stack or ask for
// memory out of proportion to the source. The inputs are generated here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "platform/script/Interpreter.h"

using cscript::Interpreter;
using cscript::Variant;
using cscript_test::RunScript;

namespace {

constexpr int kTerms = 200000;
// Enough for shapes whose every level is a recursion of the parser anyway.
constexpr int kShortTerms = 10000;

// first + op + term + op + term ... with count terms in all.
std::string Chain(const std::string& first, const std::string& op, const std::string& term, int count) {
  std::string s = first;
  s.reserve(static_cast<std::size_t>(count) * (op.size() + term.size()) + first.size());
  for (int k = 1; k < count; ++k) s += op + term;
  return s;
}

std::string Function(const std::string& expression) { return "variant t() { return " + expression + "; }"; }

struct ChainCase {
  const char* name;
  std::string expression;
  std::string expected;
};

}  // namespace

TEST(LongExpressions, FlatChainsCompileAndRun) {
  const std::vector<ChainCase> cases = {
      {"integer +", Chain("0", "+", "1", kTerms), std::to_string(kTerms - 1)},
      {"integer + of a local", "x" + Chain("", "+", "x", kTerms), std::to_string(kTerms)},
      {"- and * mixed", Chain("1", "-", "2*3", kTerms), std::to_string(1 - 6 * (kTerms - 1))},
      {"&&", Chain("true", "&&", "true", kTerms), "True"},
      {"|| ending true", Chain("false", "||", "false", kTerms) + "||true", "True"},
      {"&& and || mixed", Chain("false", "||", "true&&false", kTerms), "False"},
      {"string +", "Length(" + Chain("\"\"", "+", "\"ab\"", kTerms) + ")", std::to_string(2 * (kTerms - 1))},
      {"| of bits", Chain("0", "|", "1", kTerms), "1"},
  };
  for (const ChainCase& c : cases) {
    Interpreter in;
    const std::string source = "variant x = 1;\n" + Function(c.expression);
    EXPECT_EQ(RunScript(in, source, "t"), c.expected) << c.name;
  }
}

// A chain of comparisons compares a Boolean with the next term each time.
TEST(LongExpressions, ComparisonChainGivesABoolean) {
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(Function(Chain("0", "<", "1", kTerms)));
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  EXPECT_TRUE(in.CallFunction("t").IsBoolean());
}

TEST(LongExpressions, ChainInAConditionAndAnAssignment) {
  Interpreter in;
  const std::string source = "int t() {\n  int s = 0;\n  if (" + Chain("1", "+", "1", kTerms) + " > 0) s = " +
                             Chain("s", "+", "2", kTerms) + ";\n  while (s < " + Chain("0", "+", "1", kTerms) +
                             ") s++;\n  return s;\n}";
  EXPECT_EQ(RunScript(in, source, "t"), std::to_string(2 * (kTerms - 1)));
}

TEST(LongExpressions, StoredCodeOfALongChainLoadsAndRuns) {
  Interpreter source;
  source.Lines() = {Function(Chain("0", "+", "1", kTerms))};
  std::vector<std::uint8_t> code;
  ASSERT_TRUE(source.CompileToIL(code)) << source.ErrorMessage();
  Interpreter loaded;
  ASSERT_TRUE(loaded.LoadIL(code)) << loaded.ErrorMessage();
  EXPECT_EQ(loaded.CallFunction("t").RawInt(), kTerms - 1);
}

// Shapes that nest with every term are refused where they get too deep,
// with the position of the term that went too far.
TEST(LongExpressions, ChainsThatNestAreRefusedWithTheirPosition) {
  const struct {
    const char* name;
    std::string expression;
  } cases[] = {
      {"conditional, else side", Chain("false", " ? 0 : ", "false", kTerms) + " ? 0 : 1"},
      {"conditional, then side", Chain("", "", "true ? ", kTerms) + "1" + Chain("", "", " : 0", kTerms)},
      {"element of element", "a" + Chain("", "", "[0]", kTerms)},
      {"element assigned", "a" + Chain("", "", "[0]", kTerms) + " = 1"},
      {"unary", Chain("", "", "!", kShortTerms) + "1"},
      {"parentheses", Chain("", "", "(", kShortTerms) + "1" + Chain("", "", ")", kShortTerms)},
      {"assignment", Chain("a", "=", "a", kShortTerms)},
  };
  for (const auto& c : cases) {
    Interpreter in;
    in.Lines() = {"variant a = [0];", Function(c.expression)};
    EXPECT_FALSE(in.Compile()) << c.name;
    EXPECT_EQ(in.ErrorMessage(), "Nesting too deep") << c.name;
    int col = 0, line = 0;
    EXPECT_TRUE(Interpreter::PositionToPoint(in.ErrorPosition(), col, line)) << c.name;
    EXPECT_EQ(line, 2) << c.name;
    EXPECT_GT(col, 1) << c.name;
  }
}

// Sixty levels of each shape still compile.
TEST(LongExpressions, ModerateNestingStillCompiles) {
  const int n = 60;
  const struct {
    const char* name;
    std::string expression;
    std::string expected;
  } cases[] = {
      {"conditional", Chain("false", " ? 0 : ", "false", n) + " ? 0 : 7", "7"},
      {"element of element", "b" + Chain("", "", "[0]", n + 1), "5"},
      {"parentheses", Chain("", "", "(", n) + "3" + Chain("", "", ")", n), "3"},
  };
  for (const auto& c : cases) {
    Interpreter in;
    const std::string nested = "variant b = 5;\nvoid wrap() { for (int i = 0; i < " + std::to_string(n) +
                               "; i++) b = [b]; }\n" + Function(c.expression);
    in.Lines() = cscript_test::SplitLines(nested);
    ASSERT_TRUE(in.Compile()) << c.name << ": " << in.ErrorMessage() << " at " << in.ErrorPosition();
    in.CallFunction("wrap");
    EXPECT_EQ(cscript_test::Show(in.CallFunction("t")), c.expected) << c.name;
  }
}

// Each construct that counts as a level of nesting while it is parsed gives
// its level back when it ends: a thousand of them side by side, as separate
// statements or as the operands of one chain, nest no deeper than one.
TEST(LongExpressions, SideBySideConstructsDoNotAddUpToNesting) {
  const int n = 1000;
  const std::string prelude =
      "variant g = [5];\nint one() { return 1; }\nint t() {\n  variant a = [5];\n  variant b = [[1, 2]];\n"
      "  int x = 2;\n  int c = 0;\n  long s = 0;\n";
  const struct {
    const char* name;
    std::string expression;
    long long value;
  } expressions[] = {
      {"element of a local", "a[0]", 5},
      {"element of a global", "g[0]", 5},
      {"element of an element", "b[0][1]", 2},
      {"element of an array literal", "[x][0]", 2},
      {"call of a script function", "one()", 1},
      {"call of a registered function", "Length(\"ab\")", 2},
      {"parentheses", "(x)", 2},
      {"unary minus", "-x", -2},
      {"complement", "~x", -3},
      {"conversion", "int(x)", 2},
      {"conditional", "(x > 0 ? 1 : 0)", 1},
  };
  for (const auto& e : expressions) {
    const std::string expected = std::to_string(n * e.value);
    Interpreter separate;
    EXPECT_EQ(RunScript(separate, prelude + Chain("", "", "  s += " + e.expression + ";\n", n + 1) + "  return s;\n}",
                        "t"),
              expected)
        << e.name << ", separate statements";
    Interpreter chained;
    EXPECT_EQ(RunScript(chained, prelude + "  return " + Chain(e.expression, " + ", e.expression, n) + ";\n}", "t"),
              expected)
        << e.name << ", one chain";
  }
  const struct {
    const char* name;
    std::string statement;
    std::string result;
    long long value;
  } statements[] = {
      {"increment", "c++;", "c", n},
      {"pre-increment", "++c;", "c", n},
      {"element increment", "a[0]++;", "a[0]", 5 + n},
      {"element assigned", "a[0] = a[0] + 1;", "a[0]", 5 + n},
      {"element added to", "a[x - 2] += 1;", "a[0]", 5 + n},
      {"block", "{ c = c + 1; }", "c", n},
      {"if", "if (x > 0) c++;", "c", n},
  };
  for (const auto& st : statements) {
    Interpreter in;
    EXPECT_EQ(RunScript(in, prelude + Chain("", "", "  " + st.statement + "\n", n + 1) + "  return " + st.result + ";\n}",
                        "t"),
              std::to_string(st.value))
        << st.name;
  }
}

// An array that holds an array that holds an array ... is let go of one
// level at a time, not by a recursion as deep as the nesting.
TEST(LongExpressions, DeeplyNestedArrayIsReleased) {
  Interpreter in;
  const std::string source =
      "int t() {\n  variant a = 1;\n  for (int i = 0; i < 300000; i++) a = [a];\n"
      "  variant b = a;\n  a = 0;\n  b = 0;\n  return 1;\n}";
  EXPECT_EQ(RunScript(in, source, "t"), "1");
}

// Each finally block is compiled once for the way out without an error and
// once for the way out with one, so the code of n tries nested in finally
// blocks doubles n times.
std::string NestedFinally(int levels) {
  return "int x = 0;\nvoid t() {\n" + Chain("", "", "try { } finally { ", levels + 1) + "x = x + 1;" +
         Chain("", "", " }", levels + 1) + "\n}";
}

TEST(LongExpressions, CodeThatDoublesWithEveryLevelIsRefused) {
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(NestedFinally(21));
  EXPECT_FALSE(in.Compile());
  EXPECT_EQ(in.ErrorMessage(), "Program too large");
  int col = 0, line = 0;
  EXPECT_TRUE(Interpreter::PositionToPoint(in.ErrorPosition(), col, line));
  EXPECT_EQ(line, 3);

  Interpreter moderate;
  moderate.Lines() = cscript_test::SplitLines(NestedFinally(8));
  ASSERT_TRUE(moderate.Compile()) << moderate.ErrorMessage();
  moderate.CallFunction("t");
  EXPECT_EQ(moderate.GetVariable("x").RawInt(), 1);
}

// An array literal of any length runs: its elements do not all wait on the
// stack at once, which holds 64 Ki values, locals included.
TEST(LongExpressions, LongArrayLiteralsRun) {
  const struct {
    const char* name;
    int count;
    int locals;  // declared before the literal
  } cases[] = {
      {"empty", 0, 0},          {"one", 1, 0},           {"a run less one", 63, 0},
      {"one run", 64, 0},       {"a run and one", 65, 0}, {"two runs and one", 129, 0},
      {"past the stack", 70000, 0}, {"beside many locals", 7000, 59000},
  };
  for (const auto& c : cases) {
    // Even elements are constants, odd ones the sum of a local and a
    // constant; the function sums each element times its place.
    std::string source = "variant t() {\n  int x = 3;\n";
    for (int k = 0; k < c.locals; ++k) source += "  int v" + std::to_string(k) + ";\n";
    source += "  variant a = [";
    long long expected = 0;
    for (int k = 0; k < c.count; ++k) {
      source += (k ? ", " : "") + (k % 2 ? "x + " + std::to_string(k) : std::to_string(k));
      expected += static_cast<long long>(k % 2 ? k + 3 : k) * (k + 1);
    }
    source += "];\n  long s = 0;\n  for (int i = 0; i < Length(a); i++) s += a[i] * (i + 1);\n"
              "  return [Length(a), s];\n}";
    Interpreter in;
    EXPECT_EQ(RunScript(in, source, "t"),
              "[" + std::to_string(c.count) + ", " + std::to_string(expected) + "]")
        << c.name;
  }
  // Nested: a long literal among the elements of another.
  std::string inner = "[";
  for (int k = 0; k < 70000; ++k) inner += k ? ", 1" : "1";
  inner += "]";
  Interpreter in;
  EXPECT_EQ(RunScript(in, "variant t() { variant a = [2, " + inner + ", 3];\n"
                          "  return [Length(a), Length(a[1]), a[2], a[1][69999]]; }",
                      "t"),
            "[3, 70000, 3, 1]");
}
