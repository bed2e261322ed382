// Pos: the first place of a pattern in a text, found in time linear in the
// text whatever the two hold. Checked against the standard library's search
// on many small texts of few letters (where the cut points and periods of
// the pattern matter), on long repetitive texts whose plain search would cost
// the text's length times the pattern's, and stopped by Terminate.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "ScriptTestSupport.h"

namespace {

using cscript::Interpreter;
using cscript::Variant;

const char* const kPosScript = "variant main(string p, string t) { return Pos(p, t); }\n";

std::int64_t Expected(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return 0;
  const auto at = text.find(pattern);
  return at == std::string::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

TEST(Pos, AgreesWithAPlainSearch) {
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(kPosScript);
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  std::mt19937 random(58);
  // Two to four letters, among them NUL and bytes above 127.
  const char letters[] = {'a', '\0', '\xFF', 'b'};
  for (int round = 0; round < 20000; ++round) {
    const int kinds = 1 + static_cast<int>(random() % 4);
    auto make = [&](std::size_t n) {
      std::string s;
      for (std::size_t k = 0; k < n; ++k) s += letters[random() % kinds];
      return s;
    };
    std::string text = make(random() % 200);
    const std::string pattern = make(random() % (round % 10 == 0 ? 120 : 12));
    if (random() % 2 && pattern.size() <= text.size())  // plant it somewhere
      text.replace(random() % (text.size() - pattern.size() + 1), pattern.size(), pattern);
    const std::vector<Variant> args{Variant(pattern), Variant(text)};
    const Variant r = in.CallFunction("main", args);
    ASSERT_EQ(r.RawInt(), Expected(pattern, text)) << "pattern of " << pattern.size() << ", text of " << text.size()
                                                   << ", round " << round;
  }
}

// One letter 16 Mi times, and a pattern of that letter 99,999 times and one
// other: a search that compares the pattern at each place costs 1.6e12 steps.
TEST(Pos, RepetitiveTextCostsItsLength) {
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(kPosScript);
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  const std::string text(16 << 20, 'a');
  const std::string pattern = std::string(99999, 'a') + "b";
  // Where the pattern ends with the text's "b" after the letters.
  const std::int64_t atTheEnd = (16 << 20) - 99998;
  struct Case {
    std::string pattern, text;
    std::int64_t expected;
  } cases[] = {
      {pattern, text, 0},
      {pattern, text + "b", atTheEnd},
      {"b" + std::string(99999, 'a'), "b" + text, 1},
      {std::string(99999, 'a') + "b" + std::string(50000, 'a'), text + "b" + std::string(50000, 'a'), atTheEnd},
  };
  for (const Case& c : cases) {
    const std::vector<Variant> args{Variant(c.pattern), Variant(c.text)};
    EXPECT_EQ(in.CallFunction("main", args).RawInt(), c.expected);
  }
}

// A search of 64 MiB stopped while it starts: the call returns, terminated.
// (It would run for hours where Pos compares the pattern at each place.)
TEST(Pos, TerminateEndsALongSearch) {
  Interpreter in;
  std::atomic<bool> started{false};
  in.AddMethod("procedure Started()", [&](const std::string&, std::span<Variant>) {
    started = true;
    return Variant(0);
  });
  in.Lines() = cscript_test::SplitLines(
      "variant main(string p, string t) {\n  Started();\n  int r = Pos(p, t);\n  while (true) { }\n}\n");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  const std::vector<Variant> args{Variant(std::string(1 << 20, 'a') + "b"), Variant(std::string(64 << 20, 'a'))};
  std::thread stopper([&] {
    while (!started) std::this_thread::yield();
    in.Terminate();
  });
  const Variant r = in.CallFunction("main", args);
  stopper.join();
  EXPECT_TRUE(in.Terminated());
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(in.ErrorMessage(), "Script terminated");
}

}  // namespace
