// What a script throws: its text with every byte, NULs included, through a
// catch, a finally, a rethrow and out to the host; and a long one travels as
// the script's own string, shared, so throwing, catching and reading it
// with ExceptionMessage() take no memory beyond it. Joining a long text
// with + is charged before it is made. Memory is counted with the
// allocations of the test program from the statement on (AllocationCount.h).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "AllocationCount.h"
#include "ScriptTestSupport.h"

namespace {

using cscript::Interpreter;
using cscript::Variant;

const std::string kNulText("a\0b", 3);

struct NulCase {
  const char* name;
  const char* body;
  std::string expected;  // the result, or the message of the error that leaves the script
};

const NulCase kNulCases[] = {
    {"uncaught", "throw \"a\\0b\";", kNulText},
    {"caught", "try { throw \"a\\0b\"; } catch { return ExceptionMessage(); }", kNulText},
    {"through a finally", "try { try { throw \"a\\0b\"; } finally { } } catch { return ExceptionMessage(); }",
     kNulText},
    {"thrown again from a catch", "try { throw \"a\\0b\"; } catch { throw ExceptionMessage() + \"\\0\"; }",
     kNulText + std::string(1, '\0')},
    {"out of a called function", "return Inner();", kNulText},
    {"a number thrown", "throw 42;", "42"},
};

class ThrownText : public ::testing::TestWithParam<NulCase> {};

TEST_P(ThrownText, KeepsEveryByte) {
  const NulCase& c = GetParam();
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(std::string("string Inner() { throw \"a\\0b\"; }\nvariant main() {\n") +
                                        c.body + "\n}\n");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  try {
    const Variant r = in.CallFunction("main");
    ASSERT_TRUE(r.IsString()) << cscript_test::Show(r);
    EXPECT_EQ(r.RawString(), c.expected);
  } catch (const std::exception& e) {
    EXPECT_EQ(cscript::ErrorText(e), c.expected);
    EXPECT_EQ(in.ErrorMessage(), c.expected);
    EXPECT_EQ(in.ErrorPosition().substr(0, 2), c.name == std::string("out of a called function") ? "1:" : "3:");
  }
}

INSTANTIATE_TEST_SUITE_P(Nul, ThrownText, ::testing::ValuesIn(kNulCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

constexpr std::int64_t kLimit = 4 << 20;
constexpr int kLargeBytes = 3 << 20;

struct LargeCase {
  const char* name;
  const char* statement;  // with s, a string of kLargeBytes the script made
  std::string expected;   // result, or "error: " and the message (long ones by their length)
};

const LargeCase kLargeCases[] = {
    {"thrown", "throw s;", "error: " + std::to_string(kLargeBytes) + " characters"},
    {"caught and read", "try { throw s; } catch { return Length(ExceptionMessage()); }",
     std::to_string(kLargeBytes)},
    {"caught and thrown again", "try { throw s; } catch { throw ExceptionMessage(); }",
     "error: " + std::to_string(kLargeBytes) + " characters"},
    {"joined after a text", "string t = \"a\" + s;\nreturn Length(t);", "error: Out of memory"},
    {"joined after a number", "string t = 1 + s;\nreturn Length(t);", "error: Out of memory"},
};

class LargeThrownText : public ::testing::TestWithParam<LargeCase> {};

// The script makes s, a string that fits the limit, then marks where the
// count starts: what the statement takes beyond s.
TEST_P(LargeThrownText, TakesNoCopy) {
  const LargeCase& c = GetParam();
  Interpreter in;
  in.SetMemoryLimit(kLimit);
  in.AddMethod("procedure Mark()", [](const std::string&, std::span<Variant>) {
    cscript_test::allocations::Start();
    return Variant(0);
  });
  in.Lines() = cscript_test::SplitLines(std::string("variant main(int n) {\n"
                                                    "  string piece = \"0123456789abcdef\";\n"
                                                    "  for (int i = 0; i < 12; i++) piece = piece + piece;\n"
                                                    "  string s = \"\";\n"
                                                    "  while (Length(s) < n) s += piece;\n"
                                                    "  Mark();\n") +
                                        c.statement + "\n}\n");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  const std::vector<Variant> args{Variant(kLargeBytes)};
  std::string outcome;
  try {
    outcome = in.CallFunction("main", args).ToString();
  } catch (const std::exception& e) {
    const std::string_view message = cscript::ErrorText(e);
    outcome = "error: " + (message.size() > 100 ? std::to_string(message.size()) + " characters"
                                                : std::string(message));
    EXPECT_EQ(in.ErrorMessage().size(), message.size());
  }
  cscript_test::allocations::Stop();
  EXPECT_EQ(outcome, c.expected);
  EXPECT_LE(cscript_test::allocations::Peak(), 64 << 10)
      << (cscript_test::allocations::Peak() >> 10) << " KiB more than s";
}

INSTANTIATE_TEST_SUITE_P(Memory, LargeThrownText, ::testing::ValuesIn(kLargeCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

}  // namespace
