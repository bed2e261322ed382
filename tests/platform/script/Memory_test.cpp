// The memory account of an interpreter: what the strings and arrays of its
// scripts hold together is kept under a limit, the statement that would
// pass it fails with "Out of memory" at its position, and every byte charged
// is given back when the value goes, whoever holds it last and on whatever
// thread.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScriptTestSupport.h"
#include "platform/script/Interpreter.h"

using cscript::Interpreter;
using cscript::MemoryAccount;
using cscript::Variant;
using cscript_test::RunScript;
using cscript_test::SplitLines;

namespace {

constexpr std::int64_t kSmallLimit = 4 << 20;

// The position of the line marked "// fails here": its number and the column
// where its statement starts.
std::string MarkedPosition(const std::string& source) {
  const std::vector<std::string> lines = SplitLines(source);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].find("// fails here") == std::string::npos) continue;
    const std::size_t col = lines[k].find_first_not_of(' ');
    return std::to_string(k + 1) + ":" + std::to_string(col + 1);
  }
  return "(no marked line)";
}

struct PileCase {
  const char* name;
  const char* source;  // main() runs until the memory is used up
};

// Each way a script can take memory: arrays declared, grown and copied,
// strings doubled, appended to and made by the built-in functions.
const PileCase kPiles[] = {
    {"declared arrays kept",
     "variant main() {\n"
     "  variant keep[100000];\n"
     "  for (int i = 0; i < 100000; i++) {\n"
     "    int block[10000];  // fails here\n"
     "    keep[i] = block;\n"
     "  }\n"
     "  return 0;\n"
     "}\n"},
    {"an array grown by VarArrayRedim",
     "variant main() {\n"
     "  int a[1];\n"
     "  for (int n = 10000; n < 100000000; n += 10000)\n"
     "    VarArrayRedim(a, n);  // fails here\n"
     "  return 0;\n"
     "}\n"},
    {"copies made when a shared array is written",
     "variant main() {\n"
     "  int a[10000];\n"
     "  variant keep[100000];\n"
     "  for (int i = 0; i < 100000; i++) {\n"
     "    variant b = a;\n"
     "    b[0] = i;  // fails here\n"
     "    keep[i] = b;\n"
     "  }\n"
     "  return 0;\n"
     "}\n"},
    {"a string doubled",
     "variant main() {\n"
     "  string s = \"0123456789\";\n"
     "  for (int i = 0; i < 64; i++)\n"
     "    s = s + s;  // fails here\n"
     "  return 0;\n"
     "}\n"},
    {"a string appended to in place",
     "variant main() {\n"
     "  string s = \"\";\n"
     "  string piece = \"0123456789012345678901234567890123456789012345678901234567890123\";\n"
     "  for (int i = 0; i < 100000000; i++)\n"
     "    s += piece;  // fails here\n"
     "  return 0;\n"
     "}\n"},
    {"strings made by a built-in function",
     "variant main() {\n"
     "  string s = \"0123456789\";\n"
     "  for (int i = 0; i < 13; i++) s = s + s;\n"
     "  variant keep[100000];\n"
     "  for (int i = 0; i < 100000; i++)\n"
     "    keep[i] = Copy(s, 1, 80000);  // fails here\n"
     "  return 0;\n"
     "}\n"},
    {"array literals kept",
     "variant main() {\n"
     "  variant keep[100000];\n"
     "  for (int i = 0; i < 100000; i++)\n"
     "    keep[i] = [i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i];  // fails here\n"
     "  return 0;\n"
     "}\n"},
};

class MemoryPiles : public ::testing::TestWithParam<PileCase> {};

TEST_P(MemoryPiles, StopAtTheLimitAndGiveEverythingBack) {
  const PileCase& c = GetParam();
  Interpreter in;
  in.SetMemoryLimit(kSmallLimit);
  EXPECT_EQ(RunScript(in, c.source), "error: Out of memory at " + MarkedPosition(c.source));
  EXPECT_LE(in.MemoryHeld(), kSmallLimit);
  // The failed call's values are gone, and the interpreter goes on.
  EXPECT_EQ(in.MemoryHeld(), 0);
  in.Lines().push_back("variant small() { int a[100]; a[99] = 7; return a[99]; }");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  EXPECT_EQ(in.CallFunction("small").RawInt(), 7);
  EXPECT_EQ(in.MemoryHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(Memory, MemoryPiles, ::testing::ValuesIn(kPiles),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A module's script of 5,000 global arrays of 100,000 elements (a 94 KB
// source) would take 8 GB; the default limit refuses it while its globals
// are made.
TEST(Memory, TheDefaultLimitRefusesManyLargeGlobals) {
  Interpreter in;
  EXPECT_EQ(in.MemoryLimit(), MemoryAccount::kDefaultLimit);
  constexpr int kGlobals = 5000;
  for (int i = 0; i < kGlobals; ++i) in.Lines().push_back("int g" + std::to_string(i) + "[100000];");
  EXPECT_FALSE(in.Compile());
  EXPECT_EQ(in.ErrorMessage(), "Out of memory");
  int col = 0, line = 0;
  ASSERT_TRUE(Interpreter::PositionToPoint(in.ErrorPosition(), col, line)) << in.ErrorPosition();
  // Every global before the refused one fitted, each of its elements 16 bytes.
  const std::int64_t perGlobal = 100000 * std::int64_t{sizeof(Variant)};
  EXPECT_EQ(col, 1);
  EXPECT_GT(line, 1);
  EXPECT_LE(std::int64_t{line - 1} * perGlobal, MemoryAccount::kDefaultLimit);
  EXPECT_GT(std::int64_t{line} * perGlobal, MemoryAccount::kDefaultLimit - perGlobal);
  EXPECT_EQ(in.MemoryHeld(), 0);  // the refused program's globals are gone
}

// The limit is a setting: a script that fits under a higher one runs.
TEST(Memory, TheLimitIsASetting) {
  const std::string source = "variant main() { int a[100000]; return Length(a); }";
  Interpreter low;
  low.SetMemoryLimit(1 << 20);
  EXPECT_EQ(low.MemoryLimit(), 1 << 20);
  EXPECT_EQ(RunScript(low, source), "error: Out of memory at 1:18");
  Interpreter high;
  high.SetMemoryLimit(2 << 20);
  EXPECT_EQ(RunScript(high, source), "100000");
}

// Everything the scripts made and kept in globals counts until it goes, and
// every way of growing, shrinking and copying gives back exactly what it took.
TEST(Memory, WhatGlobalsHoldCountsUntilTheyLetGo) {
  Interpreter in;
  in.Lines() = SplitLines(
      "variant keep;\n"
      "string text = \"\";\n"
      "void Fill() {\n"
      "  int a[1000];\n"
      "  variant b = a;\n"
      "  b[1] = 5;\n"
      "  VarArrayRedim(b, 5000);\n"
      "  VarArrayRedim(b, 10);\n"
      "  variant nested = [a, b, [a, [b, \"x\"]]];\n"
      "  for (int i = 0; i < 1000; i++) text += IntToStr(i);\n"
      "  string copy = text;\n"
      "  copy += \"!\";\n"
      "  keep = [nested, copy, text + text, Copy(text, 2, 100)];\n"
      "}\n"
      "void Drop() { keep = 0; text = \"\"; }\n");
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  const std::int64_t before = in.MemoryHeld();
  in.CallFunction("Fill");
  // Two arrays of 1,000 elements at least, and the texts.
  EXPECT_GT(in.MemoryHeld(), before + 2 * 1000 * std::int64_t{sizeof(Variant)});
  in.CallFunction("Drop");
  EXPECT_EQ(in.MemoryHeld(), before);
}

// Values are shared without copies between the host and interpreters: each
// keeps counting against the interpreter that made it, also after that one
// is gone, and only a copy that another one makes counts against that one.
TEST(Memory, SharedValuesCountOnceAgainstTheirMaker) {
  auto maker = std::make_unique<Interpreter>();
  maker->Lines() = SplitLines("variant Make() { int a[100000]; a[0] = 1; return a; }");
  ASSERT_TRUE(maker->Compile());
  Variant made = maker->CallFunction("Make");
  EXPECT_GE(maker->MemoryHeld(), 100000 * std::int64_t{sizeof(Variant)});

  Interpreter user;
  user.Lines() = SplitLines(
      "variant kept;\n"
      "void Keep(variant v) { kept = v; }\n"
      "int Change() { kept[0] = kept[0] + 1; return kept[0]; }\n"
      "void Drop() { kept = 0; }\n");
  ASSERT_TRUE(user.Compile());
  const std::int64_t userBefore = user.MemoryHeld();
  user.CallFunction("Keep", std::vector<Variant>{made});
  EXPECT_EQ(user.MemoryHeld(), userBefore);  // shared, not copied
  maker.reset();                              // the maker goes first
  // Written while the host holds it too: the user's own copy.
  EXPECT_EQ(user.CallFunction("Change").RawInt(), 2);
  EXPECT_GE(user.MemoryHeld(), userBefore + 100000 * std::int64_t{sizeof(Variant)});
  EXPECT_EQ(made.At(0).RawInt(), 1);
  user.CallFunction("Keep", std::vector<Variant>{made});
  EXPECT_EQ(user.MemoryHeld(), userBefore);
  // The user holds the last reference: written in place, still the maker's.
  made = Variant();
  EXPECT_EQ(user.CallFunction("Change").RawInt(), 2);
  EXPECT_EQ(user.MemoryHeld(), userBefore);
  user.CallFunction("Drop");  // frees the maker's account (LeakSanitizer would tell)
  EXPECT_EQ(user.MemoryHeld(), userBefore);
}

// What the host makes counts against nobody, also when a script keeps it;
// what a script makes of it does.
TEST(Memory, HostValuesAreNotCounted) {
  Interpreter in;
  in.SetMemoryLimit(1 << 20);
  in.Lines() = SplitLines(
      "variant kept;\n"
      "int Size() { return Length(kept); }\n"
      "void Grow() { VarArrayRedim(kept, 200000); }\n");
  ASSERT_TRUE(in.Compile());
  ASSERT_TRUE(in.SetVariable("kept", Variant::MakeArray(0, 99999)));
  EXPECT_EQ(in.CallFunction("Size").RawInt(), 100000);
  EXPECT_EQ(in.MemoryHeld(), 0);
  // The interpreter holds the host's array alone now: growing it in place
  // puts all of it on the account, which refuses.
  EXPECT_THROW(in.CallFunction("Grow"), cscript::ScriptError);
  EXPECT_EQ(in.ErrorMessage(), "Out of memory");
  EXPECT_EQ(in.MemoryHeld(), 0);
}

// Values made by one thread's run and let go on other threads give their
// bytes back to the right account; runs on several threads at once keep
// their own accounts.
TEST(Memory, ValuesLetGoOnOtherThreadsGiveTheirBytesBack) {
  Interpreter maker;
  maker.Lines() = SplitLines(
      "variant Make(int n) { variant list[100]; for (int i = 0; i < 100; i++) { int a[n]; a[0] = i; "
      "list[i] = [a, IntToStr(i) + \"-\" + IntToStr(n)]; } return list; }");
  ASSERT_TRUE(maker.Compile());
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<Interpreter>> users;
  for (int t = 0; t < kThreads; ++t) {
    users.push_back(std::make_unique<Interpreter>());
    users.back()->Lines() = SplitLines(
        "variant Touch(variant list) { for (int i = 0; i < 100; i++) { variant e = list[i]; variant a = e[0]; "
        "a[1] = i; e[0] = a; list[i] = e; } return list; }");
    ASSERT_TRUE(users.back()->Compile());
  }
  {
    std::vector<Variant> lists;
    for (int t = 0; t < kThreads; ++t)
      lists.push_back(maker.CallFunction("Make", std::vector<Variant>{Variant(1000 + t)}));
    const Variant shared = lists[0];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        Variant own = std::move(lists[static_cast<std::size_t>(t)]);
        for (int round = 0; round < 5; ++round) {
          Variant touched = users[static_cast<std::size_t>(t)]->CallFunction("Touch", std::vector<Variant>{shared});
          own = users[static_cast<std::size_t>(t)]->CallFunction("Touch", std::vector<Variant>{own});
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_GT(maker.MemoryHeld(), 0);  // the shared list is held here still
  }
  EXPECT_EQ(maker.MemoryHeld(), 0);
  for (auto& u : users) EXPECT_EQ(u->MemoryHeld(), 0);
}

}  // namespace
