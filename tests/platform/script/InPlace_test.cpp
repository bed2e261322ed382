// Values grown a little at a time wherever they are held: an array resized
// by VarArrayRedim, a string joined to in a global or in an array element.
// Each step costs what it adds, not a copy of the whole value: counted with
// the bytes the test program allocates while the script runs, so a step that
// copies the value shows as the square of its length. And the in-place road
// keeps the dialect's value semantics: a copy held elsewhere does not
// change, an operand is read before the right side runs, an error leaves the
// target as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "AllocationCount.h"
#include "ScriptTestSupport.h"

namespace {

using cscript::Interpreter;
using cscript::Variant;

// A script that grows one value step by step, the result it must return, and the size used to
// bound the bytes allocated.
struct GrowCase {
  const char* name;
  const char* source;  // main(n) grows one value n steps
  int steps;
  const char* expected;
  int bytesPerStep;  // what one element or character holds
};

// The array cases run 4000 steps of 16 bytes and the string cases 20000 steps of 1 byte. In the
// host case, Bytes[n] is 4000 & 255, which is 160.
const GrowCase kGrowing[] = {
    {"local array grown by VarArrayRedim",
     "variant main(int n) {\n  int a[0];\n  for (int i = 0; i < n; i++) { VarArrayRedim(a, i); a[i] = i; }\n"
     "  return [Length(a), a[n - 1]];\n}\n",
     4000, "[4000, 3999]", 16},
    {"global array grown by VarArrayRedim",
     "variant g = [0];\nvariant main(int n) {\n  for (int i = 1; i < n; i++) { VarArrayRedim(g, i); g[i] = i; }\n"
     "  return [Length(g), g[n - 1]];\n}\n",
     4000, "[4000, 3999]", 16},
    {"host byte array built element by element",
     "variant main(int n) {\n  for (int i = 1; i <= n; i++) { VarArrayRedim(Bytes, i); Bytes[i] = i & 255; "
     "Bytes[0] = i; }\n  return [Bytes[0], Bytes[n]];\n}\n",
     4000, "[4000, 160]", 16},
    {"local array shrunk by VarArrayRedim",
     "variant main(int n) {\n  int a[n];\n  for (int i = n - 1; i >= 0; i--) VarArrayRedim(a, i - 1);\n"
     "  return Length(a);\n}\n",
     4000, "0", 16},
    {"global string joined to with +",
     "string g = \"\";\nvariant main(int n) {\n  for (int i = 0; i < n; i++) g = g + \"x\";\n"
     "  return Length(g);\n}\n",
     20000, "20000", 1},
    {"global string joined to with +=",
     "variant g = \"\";\nvariant main(int n) {\n  for (int i = 0; i < n; i++) g += \"x\";\n"
     "  return Length(g);\n}\n",
     20000, "20000", 1},
    {"element of a local array joined to with +",
     "variant main(int n) {\n  variant a[2];\n  a[1] = \"\";\n  for (int i = 0; i < n; i++) a[1] = a[1] + \"x\";\n"
     "  return Length(a[1]);\n}\n",
     20000, "20000", 1},
    {"element of a global array joined to with +=",
     "variant a = [0, \"\"];\nvariant main(int n) {\n  int k = 1;\n  for (int i = 0; i < n; i++) a[k] += \"y\";\n"
     "  return Length(a[1]);\n}\n",
     20000, "20000", 1},
};

class Growing : public ::testing::TestWithParam<GrowCase> {};

TEST_P(Growing, CostsWhatItAdds) {
  const GrowCase& c = GetParam();
  Interpreter in;
  // Bytes is added before Compile so the script can name it; every case gets it, whether or not it
  // uses it.
  in.AddVariable("Bytes", "variant", Variant::MakeArray(0, 2, Variant(0)));
  in.Lines() = cscript_test::SplitLines(c.source);
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage() << " at " << in.ErrorPosition();
  const std::vector<Variant> args{Variant(c.steps)};
  std::string result;
  // Only allocations between Start and Stop are counted: the call and the Show of its result.
  cscript_test::allocations::Start();
  // A thrown error becomes the result text, so EXPECT_EQ reports it instead of the test aborting.
  try {
    result = cscript_test::Show(in.CallFunction("main", args));
  } catch (const std::exception& e) {
    result = std::string("error: ") + e.what();
  }
  cscript_test::allocations::Stop();
  EXPECT_EQ(result, c.expected);
  // Doubling takes about twice the final size in all; a copy at each step
  // would take steps / 2 times it (8,000 or 10,000 times here).
  const std::int64_t finalBytes = static_cast<std::int64_t>(c.steps) * c.bytesPerStep;
  // For 4000 elements of 16 bytes, the bound is 16 × 64000 + 65536 = 1,089,536 bytes. Copying at
  // each step would allocate roughly 4000²/2 × 16, about 128 MB.
  EXPECT_LE(cscript_test::allocations::Total(), 16 * finalBytes + (64 << 10))
      << (cscript_test::allocations::Total() >> 10) << " KiB allocated";
}

// Turns a case description into a test name by replacing each character other than a letter or
// digit with '_'. The cast keeps isalnum away from negative char values.
std::string CaseName(const char* text) {
  std::string n;
  for (const char* p = text; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Values, Growing, ::testing::ValuesIn(kGrowing),
                         [](const auto& info) { return CaseName(info.param.name); });

struct MeaningCase {
  const char* name;
  const char* source;
  const char* expected;
};

// Each script checks one rule of value semantics through the in-place path. For example, the bound
// case reads g as [1, 2] before Bound() replaces it, then grows it to high bound 3, giving [1, 2,
// (empty), (empty)]. In the overflow case, h at 2147483647 plus 1 wraps to -2147483648.
const MeaningCase kMeanings[] = {
    {"a copy of a global keeps its text",
     "string g = \"ab\";\nvariant main() {\n  string kept = g;\n  g = g + \"c\";\n  g += \"d\";\n"
     "  return [kept, g];\n}\n",
     "[\"ab\", \"abcd\"]"},
    {"a copy of an element keeps its text",
     "variant main() {\n  variant a = [\"ab\"];\n  variant b = a;\n  string e = a[0];\n  a[0] = a[0] + \"c\";\n"
     "  a[0] += \"d\";\n  return [a, b, e];\n}\n",
     "[[\"abcd\"], [\"ab\"], \"ab\"]"},
    {"the left operand is read before the right side changes the global",
     "string g = \"old\";\nstring Change() { g = \"new\"; return \"+\"; }\n"
     "variant main() {\n  g = g + Change();\n  string first = g;\n  g += Change();\n  return [first, g];\n}\n",
     "[\"old+\", \"old++\"]"},
    {"the element is read before the right side changes it",
     "variant a = [\"old\"];\nstring Change() { a[0] = \"new\"; return \"+\"; }\n"
     "variant main() {\n  a[0] = a[0] + Change();\n  string first = a[0];\n  a[0] += Change();\n"
     "  return [first, a[0]];\n}\n",
     "[\"old+\", \"old++\"]"},
    {"one element joined to another that shares its text",
     "variant main() {\n  variant a = [\"x\", \"\"];\n  a[1] = a[0];\n  a[1] = a[0] + \"y\";\n  a[0] = a[0] + \"z\";\n"
     "  return a;\n}\n",
     "[\"xz\", \"xy\"]"},
    {"the value of a join in place is the joined text",
     "string g = \"a\";\nvariant main() {\n  variant a = [\"b\"];\n  string x = (g += \"c\");\n"
     "  string y = (a[0] = a[0] + \"d\");\n  string z = (a[0] += \"e\");\n  return [x, y, z, g, a];\n}\n",
     "[\"ac\", \"bd\", \"bde\", \"ac\", [\"bde\"]]"},
    {"a global joined with itself", "string g = \"ab\";\nvariant main() {\n  g = g + g;\n  g += g;\n  return g;\n}\n",
     "\"abababab\""},
    {"a global that is no string adds as before",
     "variant g = 1;\nint h = 2147483647;\nvariant main() {\n  g = g + 2;\n  g += 0.5;\n  h += 1;\n"
     "  return [g, h];\n}\n",
     "[3.5d, -2147483648]"},
    {"a failed join leaves the global and the element as they were",
     "string g = \"ab\";\nvariant main() {\n  variant a = [\"cd\"];\n  string m = \"\";\n"
     "  try { g = g + [1]; } catch { m += ExceptionMessage() + \"; \"; }\n"
     "  try { a[0] += [1]; } catch { m += ExceptionMessage() + \"; \"; }\n"
     "  try { a[5] = a[0] + \"x\"; } catch { m += ExceptionMessage(); }\n  return [g, a, m];\n}\n",
     "[\"ab\", [\"cd\"], \"Invalid variant operation; Invalid variant operation; Index out of bounds\"]"},
    {"a redim of a shared array leaves the copy as it was",
     "variant main() {\n  variant a = [1, 2, 3];\n  variant b = a;\n  VarArrayRedim(a, 4);\n  a[4] = 5;\n"
     "  variant c = a;\n  VarArrayRedim(a, 0);\n  return [a, b, c];\n}\n",
     "[[1], [1, 2, 3], [1, 2, 3, (empty), 5]]"},
    {"the array is read before the bound is worked out",
     "variant g = [1, 2];\nint Bound() { g = [7, 8, 9]; return 3; }\nvariant main() {\n  VarArrayRedim(g, Bound());\n"
     "  return g;\n}\n",
     "[1, 2, (empty), (empty)]"},
    {"a redim below the low bound fails and keeps the array",
     "variant main() {\n  variant a = VarArrayCreate([2, 4], varInteger);\n"
     "  string m = \"\";\n  try { VarArrayRedim(a, 0); } catch { m = ExceptionMessage(); }\n"
     "  return [VarArrayLowBound(a, 1), VarArrayHighBound(a, 1), m];\n}\n",
     "[2, 4, \"Index out of bounds\"]"},
};

class InPlaceMeaning : public ::testing::TestWithParam<MeaningCase> {};

// Each script runs in a fresh interpreter, and the text of what main returns must match exactly.
TEST_P(InPlaceMeaning, AsCopies) {
  const MeaningCase& c = GetParam();
  Interpreter in;
  EXPECT_EQ(cscript_test::RunScript(in, c.source), c.expected) << c.source;
}

INSTANTIATE_TEST_SUITE_P(Values, InPlaceMeaning, ::testing::ValuesIn(kMeanings),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
