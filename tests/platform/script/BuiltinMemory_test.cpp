// The built-in functions against the memory limit: a result that would pass
// it is refused while it is made, so what the process takes stays near the
// limit, whatever the size of the arguments a script hands over. Measured
// with the allocations of the test program itself (AllocationCount.h): the
// most held at once while a call runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "ScriptTestSupport.h"

namespace {

using cscript::Interpreter;
using cscript::Variant;
using cscript_test::SplitLines;

constexpr std::int64_t kLimit = 4 << 20;
constexpr std::size_t kLarge = 16 << 20;  // four times the limit

// The arguments a case hands to f(s, a); the host makes them, so they are
// charged to nobody and only what the built-in makes of them counts.
Variant LargeText() { return Variant(std::string(kLarge, 'a')); }
Variant LargeDigits() { return Variant(std::string(kLarge, '9') + "x"); }
Variant Repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return Variant(s);
}
Variant SharedStrings() { return Variant::MakeArray(0, 39, Variant(std::string(1 << 20, 's'))); }

struct BuiltinCase {
  const char* name;
  const char* expression;  // of s and a
  Variant (*s)();
  Variant (*a)();
  std::string expected;  // a string result shows as its length
};

Variant None() { return Variant(); }

const std::string kDigitsCut = "'" + std::string(64, '9') + "...'";

const BuiltinCase kCases[] = {
    {"UpperCase of a long text", "UpperCase(s)", LargeText, None, "error: Out of memory at 2:1"},
    {"LowerCase of a long text", "LowerCase(s)", LargeText, None, "error: Out of memory at 2:1"},
    {"Copy of a long text", "Copy(s, 2, 16000000)", LargeText, None, "error: Out of memory at 2:1"},
    {"Trim of a long text without blanks", "Trim(s)", LargeText, None, "16777216 characters"},
    {"VarToStr of a long text", "VarToStr(s)", LargeText, None, "16777216 characters"},
    {"FormatDateTime with a long pattern", "FormatDateTime(s, 0)", LargeText, None, "error: Out of memory at 2:1"},
    {"Format with a long pattern", "Format(s, 0)", LargeText, None, "error: Out of memory at 2:1"},
    {"Format of a long text", "Format(\"%s\", s)", LargeText, None, "error: Out of memory at 2:1"},
    {"Format of one string forty times", "Format(s, a)", [] { return Repeated("%s", 40); }, SharedStrings,
     "error: Out of memory at 2:1"},
    {"Format of wide integers", "Format(s, a)", [] { return Repeated("%-1000d", 16384); },
     [] { return Variant::MakeArray(0, 16383, Variant(7)); }, "error: Out of memory at 2:1"},
    {"Format of a long array", "Format(\"%d\", a)", None, [] { return Variant::MakeArray(0, 999999, Variant(1)); },
     "1 characters"},
    {"StrToInt of long digits", "StrToInt(s)", LargeDigits, None,
     "error: " + kDigitsCut + " is not a valid integer value at 2:1"},
    {"StrToFloat of long digits", "StrToFloat(s)", LargeDigits, None,
     "error: " + kDigitsCut + " is not a valid floating point value at 2:1"},
    {"StrToIntDef of long digits", "StrToIntDef(s, -1)", LargeDigits, None, "-1"},
};

class BuiltinMemory : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinMemory, StaysNearTheLimit) {
  const BuiltinCase& c = GetParam();
  Interpreter in;
  in.SetMemoryLimit(kLimit);
  in.Lines() = SplitLines(std::string("variant f(variant s, variant a) {\nreturn ") + c.expression + ";\n}\n");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  const std::vector<Variant> args{c.s(), c.a()};
  std::string outcome;
  cscript_test::allocations::Start();
  try {
    const Variant r = in.CallFunction("f", args);
    cscript_test::allocations::Stop();
    outcome = r.IsString() ? std::to_string(r.RawString().size()) + " characters" : r.ToString();
  } catch (const std::exception& e) {
    cscript_test::allocations::Stop();
    outcome = std::string("error: ") + e.what() + " at " + in.ErrorPosition();
  }
  EXPECT_EQ(outcome.substr(0, 200), c.expected.substr(0, 200));
  EXPECT_EQ(outcome.size(), c.expected.size());
  // The limit, and as much again for a result that grows by doubling.
  const std::int64_t peak = cscript_test::allocations::Peak();
  EXPECT_LE(peak, 2 * kLimit) << "peak " << (peak >> 10) << " KiB";
  EXPECT_EQ(in.MemoryHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(Builtins, BuiltinMemory, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A string appended to grows into exactly the room charged for it, also
// where doubling it would pass the limit: at no line does the account hold
// more than the limit.
TEST(BuiltinMemory, AGrowingStringStaysWithinTheLimit) {
  Interpreter in;
  in.SetMemoryLimit(kLimit);
  std::int64_t most = 0;
  in.SetLineHook([&most](Interpreter& run, std::string_view) { most = std::max(most, run.MemoryHeld()); });
  EXPECT_EQ(cscript_test::RunScript(in,
                                    "variant main() {\n"
                                    "  string held = \"0123456789abcdef\";\n"
                                    "  for (int i = 0; i < 16; i++) held = held + held;\n"
                                    "  string s = \"\";\n"
                                    "  for (int i = 0; i < 100000000; i++)\n"
                                    "    s += \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\";\n"
                                    "  return 0;\n"
                                    "}\n"),
            "error: Out of memory at 6:5");
  EXPECT_GT(most, kLimit / 2);
  EXPECT_LE(most, kLimit);
  EXPECT_EQ(in.MemoryHeld(), 0);
}

// Within the limit, the same functions make their results whole.
TEST(BuiltinMemory, ResultsWithinTheLimitAreWhole) {
  Interpreter in;
  in.SetMemoryLimit(kLimit);
  EXPECT_EQ(cscript_test::RunScript(in,
                                    "variant main() {\n"
                                    "  string s = \"ab\";\n"
                                    "  for (int i = 0; i < 16; i++) s = s + s;\n"
                                    "  string f = Format(\"%s|%-5d|%05d|%.3s|%x\", [s, 7, -7, s, 255]);\n"
                                    "  return [Length(f), Copy(f, 131070, 30), Length(UpperCase(s)), "
                                    "FormatDateTime(\"yyyy-mm-dd 'at' hh:nn\", EncodeDate(2024, 2, 29) + 0.5)];\n"
                                    "}\n"),
            "[131091, \"bab|7    |-0007|aba|ff\", 131072, \"2024-02-29 at 12:00\"]");
  EXPECT_EQ(in.MemoryHeld(), 0);
}

}  // namespace
