// Arrays nested as deep as a script can make them ("a = [a]" in a loop):
// their text, and everything the interpreter and its host do with such a
// value, go without a recursion as deep as the nesting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ScriptTestSupport.h"
#include "platform/script/Interpreter.h"
#include "platform/script/ValueText.h"

using cscript::Interpreter;
using cscript::Variant;
using cscript_test::RunScript;
using cscript_test::SplitLines;

namespace {

constexpr int kDepth = 200000;

const char* const kDeepSource =
    "variant kept;\n"
    "variant Deep(int n) { variant a = [0]; for (int i = 0; i < n; i++) a = [a]; return a; }\n"
    "int Keep(variant v) { kept = v; variant copy = kept; kept = [copy, v]; return 1; }\n"
    "variant Held() { return kept; }\n"
    "int Compare(variant v) { return v == kept ? 1 : 0; }\n"
    "void Drop() { kept = 0; }\n";

std::string Nested(int depth, const std::string& inside) {
  return std::string(static_cast<std::size_t>(depth), '[') + inside + std::string(static_cast<std::size_t>(depth), ']');
}

// The forms of the text: nesting, siblings, empty arrays and every kind of
// element, as the test's own Show writes them.
TEST(DeepValues, TextOfNestedArrays) {
  const struct {
    const char* expression;
    const char* text;
  } cases[] = {
      {"[]", "[]"},
      {"[[]]", "[[]]"},
      {"[1, [2, [3, []], 4], [], \"a\"]", "[1, [2, [3, []], 4], [], \"a\"]"},
      {"[[[1]], [[2]], [[]], 3.5]", "[[[1]], [[2]], [[]], 3.5d]"},
      {"[null, true, \"\"]", "[(null), True, \"\"]"},
      {"7", "7"},
  };
  for (const auto& c : cases) {
    Interpreter in;
    EXPECT_EQ(RunScript(in, std::string("variant main() { return ") + c.expression + "; }"), c.text)
        << c.expression;
  }
}

TEST(DeepValues, TextOfADeepArray) {
  Interpreter in;
  const std::string expected = Nested(kDepth + 1, "0");
  // Compared whole, but not printed when they differ: 400 KB each.
  const std::string shown = RunScript(in, kDeepSource, "Deep", {Variant(kDepth)});
  EXPECT_TRUE(shown == expected) << shown.size() << " characters: " << shown.substr(0, 80);
  // The debugger's form: elements as their text.
  const Variant deep = in.CallFunction("Deep", std::vector<Variant>{Variant(kDepth)});
  const std::string text =
      cscript::BracketedText(deep, [](std::string& out, const Variant& v) { out += v.ToString(); });
  EXPECT_TRUE(text == expected) << text.size() << " characters: " << text.substr(0, 80);
}

// Kept in a global, copied, compared, handed back and forth and let go, on
// this thread and on another one.
TEST(DeepValues, ADeepArrayIsKeptCopiedAndLetGo) {
  Interpreter in;
  in.Lines() = SplitLines(kDeepSource);
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  Variant deep = in.CallFunction("Deep", std::vector<Variant>{Variant(kDepth)});
  EXPECT_EQ(in.CallFunction("Keep", std::vector<Variant>{deep}).RawInt(), 1);
  EXPECT_THROW(in.CallFunction("Compare", std::vector<Variant>{deep}), cscript::ScriptError);
  EXPECT_EQ(in.ErrorMessage(), "Invalid variant operation");
  Variant kept = in.CallFunction("Held");
  ASSERT_TRUE(in.SetVariable("kept", deep));
  deep = Variant();
  std::thread([moved = std::move(kept)]() mutable { moved = Variant(); }).join();
  in.CallFunction("Drop");
  EXPECT_EQ(in.MemoryHeld(), 0);
}

}  // namespace

namespace {

// One string held many times costs a script its bytes once; its text would
// hold it as many times. The text shown is cut at its bound, with a mark,
// before it grows past it.
TEST(DeepValues, TextOfOneStringHeldManyTimesIsCut) {
  Interpreter in;
  in.Lines() = SplitLines(
      "variant Many(int n) {\n"
      "  string s = \"0123456789abcdef\";\n"
      "  for (int i = 0; i < 16; i++) s = s + s;\n"
      "  variant a[n];\n"
      "  for (int i = 0; i < n; i++) a[i] = s;\n"
      "  return [a, \"after\"];\n"
      "}\n");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  const Variant many = in.CallFunction("Many", std::vector<Variant>{Variant(64)});
  EXPECT_LT(in.MemoryHeld(), 2 << 20);  // one string of 1 MiB
  const std::string shown = cscript_test::Show(many);
  ASSERT_EQ(shown.size(), cscript::kShownTextLimit + cscript::kShownTextCut.size());
  EXPECT_EQ(shown.substr(0, 20), "[[\"0123456789abcdef0");
  EXPECT_EQ(shown.substr(shown.size() - cscript::kShownTextCut.size()), cscript::kShownTextCut);
  // A text that ends within the bound is whole, at the bound too; one
  // character more and it is cut there.
  std::string whole = "[[x";
  for (int i = 1; i < 64; ++i) whole += ", x";
  whole += "], x]";
  const auto leaf = [](std::string& out, const Variant&) { out += 'x'; };
  EXPECT_EQ(cscript::BracketedText(many, leaf), whole);
  EXPECT_EQ(cscript::BracketedText(many, leaf, whole.size()), whole);
  EXPECT_EQ(cscript::BracketedText(many, leaf, whole.size() - 1),
            whole.substr(0, whole.size() - 1) + std::string(cscript::kShownTextCut));
}

}  // namespace
