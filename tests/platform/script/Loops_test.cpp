// Counting loops at their edges. A "for (...; i < n; i++)" loop compiles to a
// fused step-and-test instruction, and while nothing asks for the line hook
// or a stop, loops over integers run along the interpreter's integer road.
// Each case runs three ways that must agree: the for loop as it is (fused,
// integer road), the same for loop with a line hook installed (fused, every
// instruction through the dispatch loop) and the loop written as a while
// loop with "i = i + 1" under the hook, which neither applies to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ScriptTestSupport.h"

namespace {

using cscript::Interpreter;

struct LoopCase {
  const char* name;
  const char* decls;   // before the loop; the loop variable is declared here
  const char* init;    // e.g. "i = 0"
  const char* cond;    // e.g. "i < n"
  const char* step;    // "i++" or "i--"
  const char* body;    // one line
  const char* result;  // the expression returned after the loop
  const char* expected;
};

const LoopCase kLoops[] = {
    {"bounds equal", "int i; long s = 0;", "i = 5", "i < 5", "i++", "s += i;", "[i, s]", "[5, 0]"},
    {"empty body", "int i;", "i = 0", "i < 10", "i++", "", "i", "10"},
    {"less or equal", "int i; long s = 0;", "i = 0", "i <= 10", "i++", "s = s + i;", "[i, s]", "[11, 55]"},
    {"greater than, counting down", "int i; long s = 0;", "i = 10", "i > 0", "i--", "s += i;", "[i, s]", "[0, 55]"},
    {"not equal", "int i; int s = 0;", "i = 0", "i != 7", "i++", "s += 2;", "[i, s]", "[7, 14]"},
    {"long counter and bound", "long i; long n = 3000000000; long s = 0;", "i = n - 3", "i < n", "i++", "s += i;",
     "[i, s]", "[3000000000, 8999999994]"},
    {"loop variable changed in the body", "int i; long s = 0;", "i = 0", "i < 20", "i++",
     "if (i == 5) i = 15; s += i;", "[i, s]", "[20, 95]"},
    {"bound changed in the body", "int i; int n = 10; long s = 0;", "i = 0", "i < n", "i++", "n = n - 1; s += i;",
     "[i, n, s]", "[5, 5, 10]"},
    {"bound is the loop variable", "int i; int s = 0;", "i = 0", "i < i", "i++", "s++;", "[i, s]", "[0, 0]"},
    {"int counter at the top of its range", "int i; int s = 0;", "i = 2147483640", "i < 2147483647", "i++",
     "s++;", "[i, s]", "[2147483647, 7]"},
    {"int counter wraps past its range", "int i; int s = 0;", "i = 2147483645", "i <= 2147483647", "i++",
     "s++; if (s == 5) break;", "[i, s]", "[-2147483647, 5]"},
    {"long counter does not wrap", "long i; int s = 0;", "i = 2147483645", "i <= 2147483647", "i++", "s++;",
     "[i, s]", "[2147483648, 3]"},
    {"int sum wraps at 32 bits", "int i; int s = 2147483600;", "i = 0", "i < 100", "i++", "s += i;", "s",
     "-2147478746"},
    {"long sum wraps at 64 bits", "int i; long s = 9223372036854775800;", "i = 0", "i < 5", "i++", "s = s + i;",
     "s", "-9223372036854775806"},
    {"byte sum wraps at 8 bits", "int i; byte s = 250;", "i = 0", "i < 5", "i++", "s += i;", "s", "4"},
    {"double counter", "double d; long s = 0;", "d = 0.5", "d < 3", "d++", "s += 1;", "[d, s]", "[3.5d, 3]"},
    {"double bound", "int i; double n = 2.5; long s = 0;", "i = 0", "i < n", "i++", "s += i;", "[i, s]",
     "[3, 3]"},
    {"variant sum turning to a string", "int i; variant v = 0;", "i = 0", "i < 5", "i++",
     "if (i == 3) v = \"x\"; v += i;", "v", "\"x34\""},
    {"sum of a local with itself", "int i; long s = 1;", "i = 0", "i < 10", "i++", "s += s;", "s", "1024"},
    {"arithmetic on the way", "int i; long s = 0;", "i = 0", "i < 10", "i++",
     "s = s + (i * 3 - 1) % 4 + (i & 5) - i / 2;", "s", "14"},
    {"array fill and sum", "int i; int a[5]; long s = 0;", "i = 0", "i < 5", "i++", "a[i] = i * i; s += a[i];",
     "[a, s]", "[[0, 1, 4, 9, 16], 30]"},
    {"array shared with another variable", "int i; int a[3]; variant b;", "i = 0", "i < 3", "i++",
     "b = a; a[i] = i + 1;", "[a, b]", "[[1, 2, 3], [1, 2, 0]]"},
    {"array index out of bounds", "int i; int a[3];", "i = 0", "i <= 3", "i++", "a[i] = i;", "a",
     "error: Index out of bounds at 4:1"},
    {"division by zero in the body", "int i; int s = 0;", "i = 3", "i > -3", "i--", "s += 6 / i;", "s",
     "error: Division by zero at 4:1"},
    {"nested loops", "int i; int j; long s = 0;", "i = 0", "i < 4", "i++", "for (j = 0; j < i; j++) s += j;",
     "[i, s]", "[4, 4]"},
};

std::string ForLoop(const LoopCase& c) {
  return std::string("variant main() {\n") + c.decls + "\nfor (" + c.init + "; " + c.cond + "; " + c.step +
         ") {\n" + c.body + "\n}\nreturn " + c.result + ";\n}";
}

// The same loop where neither the fused instruction nor the integer road
// applies; the body stays on line 4, so that errors name the same place.
std::string WhileLoop(const LoopCase& c) {
  const std::string var(1, c.step[0]);
  const std::string step = var + " = " + var + (c.step[1] == '+' ? " + 1" : " - 1");
  return std::string("variant main() {\n") + c.decls + "\n" + c.init + "; while (" + c.cond + ") {\n" + c.body +
         "\n" + step + "; }\nreturn " + c.result + ";\n}";
}

std::string RunMain(const std::string& source, bool underHook) {
  Interpreter in;
  int hookCalls = 0;
  if (underHook) in.SetLineHook([&hookCalls](Interpreter&, std::string_view) { ++hookCalls; });
  return cscript_test::RunScript(in, source);
}

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class CountingLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(CountingLoops, AgreeWithTheLoopThatTakesNoShortCut) {
  const LoopCase& c = GetParam();
  const std::string reference = RunMain(WhileLoop(c), true);
  EXPECT_EQ(reference, c.expected) << WhileLoop(c);
  EXPECT_EQ(RunMain(ForLoop(c), false), reference) << ForLoop(c);
  EXPECT_EQ(RunMain(ForLoop(c), true), reference) << ForLoop(c);
}

std::string LoopName(const ::testing::TestParamInfo<LoopCase>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Edges, CountingLoops, ::testing::ValuesIn(kLoops), LoopName);

// A loop of local integers runs without a statement that calls out; what
// another thread asks for must reach it all the same.
const char* const kEndlessSum =
    "long s = 0;\nvoid sum() {\n  long t = 0;\n  for (long i = 0; i < 9000000000000000000; i++)\n"
    "    t += i;\n  s = t;\n}\n";

void WaitUntilRunning(const Interpreter& in) {
  while (!in.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(IntegerLoops, StopFromAnotherThread) {
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(kEndlessSum);
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  std::thread stopper([&] {
    WaitUntilRunning(in);
    in.Terminate();
  });
  EXPECT_TRUE(in.CallFunction("sum").IsEmpty());
  stopper.join();
  EXPECT_TRUE(in.Terminated());
  EXPECT_EQ(in.GetVariable("s").RawInt(), 0);
}

TEST(IntegerLoops, LineHookInstalledFromAnotherThread) {
  Interpreter in;
  in.Lines() = cscript_test::SplitLines(kEndlessSum);
  ASSERT_TRUE(in.Compile()) << in.ErrorMessage();
  std::atomic<bool> hooked{false};
  std::thread installer([&] {
    WaitUntilRunning(in);
    in.SetLineHook([&](Interpreter& self, std::string_view) {
      hooked = true;
      self.Terminate();
    });
  });
  EXPECT_TRUE(in.CallFunction("sum").IsEmpty());
  installer.join();
  EXPECT_TRUE(hooked);
  EXPECT_TRUE(in.Terminated());
}

}  // namespace
