// The interpreter's host interface: registration, calls, parents, stored
// code, terminate, the line hook, Evaluate and the symbol listing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "ScriptTestSupport.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Lexer.h"
#include "platform/script/StoredCode.h"

using cscript::Interpreter;
using cscript::Variant;
using cscript_test::SplitLines;

namespace {

// Handler that ignores its name and arguments and returns integer zero; it is registered where a
// method only has to exist so that compiling or loading can resolve the name.
Variant Ret0(const std::string&, std::span<Variant>) { return Variant(0); }

// Replaces the source with the split text before compiling, since Compile works on whatever
// Lines() holds; the result is returned so callers can ASSERT on it.
bool Load(Interpreter& in, const std::string& src) {
  in.Lines() = SplitLines(src);
  return in.Compile();
}

// What a script throws reaches the host as the script's own error, with its
// text as it was, empty or holding zero bytes; the interpreter's own errors
// are no script throws.
TEST(Calls, AScriptsOwnThrowIsTellableFromTheInterpretersErrors) {
  Interpreter in;
  // A one-character string holding byte zero, concatenated into the source because a zero byte
  // written inside the literal would end the C string there.
  const std::string zero(1, '\0');
  ASSERT_TRUE(Load(in, "#language C++Script\nvoid Empty() { throw \"\"; }\nvoid Zero() { throw \"" + zero +
                           "ed\"; }\nint Div(int x) { return 1 / (x - x); }\n"));
  for (const char* name : {"Empty", "Zero"}) {
    try {
      in.CallFunction(name);
      ADD_FAILURE() << name << " threw nothing";
    } catch (const cscript::ScriptThrow& e) {
      // EXPECT_STREQ compares only up to the first zero byte, so for Zero it checks that the
      // message begins with that byte.
      EXPECT_STREQ(e.what(), "") << name;
    }
  }
  try {
    in.CallFunction("Div", std::vector<Variant>{Variant(3LL)});
    ADD_FAILURE() << "no division error";
  } catch (const cscript::ScriptThrow&) {
    ADD_FAILURE() << "the interpreter's own error came as a script throw";
  } catch (const cscript::ScriptError& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

TEST(Calls, UndefinedNameGivesNull) {
  Interpreter in;
  // Before anything is compiled, a call returns Null rather than throwing.
  EXPECT_TRUE(in.CallFunction("anything").IsNull());  // nothing compiled
  ASSERT_TRUE(Load(in, "int f() { return 1; }"));
  EXPECT_TRUE(in.CallFunction("g").IsNull());
  EXPECT_TRUE(in.CallFunction("").IsNull());
  // UpperCase is a built-in; CallFunction finds only functions the script itself defines.
  EXPECT_TRUE(in.CallFunction("UpperCase", std::vector<Variant>{Variant("a")}).IsNull());  // built-in, not the script's
  // Lookup ignores letter case: "F" finds the script's f, which returns 1.
  EXPECT_EQ(in.CallFunction("F").RawInt(), 1);  // any letter case
}

TEST(Calls, ArgumentsFromTheHost) {
  Interpreter in;
  ASSERT_TRUE(Load(in, "variant f(int a, string b = \"d\", variant c = null) { return [a, b, c]; }\n"
                       "variant g(int a, variant c) { return [a, c]; }\n"
                       "void p() { }\n"
                       "int noReturn() { }"));
  // Missing arguments take the default or Empty; extra ones are ignored.
  std::vector<Variant> one{Variant("12")};
  // The single "12" converts to int 12 for a, b takes its default "d" and c its default null; g's
  // c has no default, so it gets Empty.
  EXPECT_EQ(cscript_test::Show(in.CallFunction("f", one)), "[12, \"d\", (null)]");
  EXPECT_EQ(cscript_test::Show(in.CallFunction("g", one)), "[12, (empty)]");
  std::vector<Variant> many{Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)};
  // Only the first three of five arguments are used: 1 stays int, 2 becomes the string "2" for b,
  // and 3 passes unchanged into the variant c.
  EXPECT_EQ(cscript_test::Show(in.CallFunction("f", many)), "[1, \"2\", 3]");
  EXPECT_TRUE(in.CallFunction("p", many).IsEmpty());
  // An int function that never returns yields Empty, not zero.
  EXPECT_TRUE(in.CallFunction("noReturn").IsEmpty());
  // A conversion error of an argument is a runtime error.
  std::vector<Variant> bad{Variant("abc")};
  // "abc" cannot become the int a, so the call throws and the conversion text is kept in
  // ErrorMessage.
  EXPECT_THROW(in.CallFunction("f", bad), cscript::ScriptError);
  EXPECT_EQ(in.ErrorMessage(), "Could not convert variant of type (String) into type (Integer)");
}

TEST(Calls, RuntimeErrorsThrowAndLeaveTheInterpreterUsable) {
  Interpreter in;
  ASSERT_TRUE(Load(in, "int f(int x) {\n  return 10 / x;\n}"));
  std::vector<Variant> zero{Variant(0)};
  try {
    in.CallFunction("f", zero);
    FAIL() << "no exception";
  } catch (const cscript::ScriptError& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  EXPECT_EQ(in.ErrorMessage(), "Division by zero");
  EXPECT_EQ(in.ErrorPosition(), "2:3");
  std::vector<Variant> two{Variant(2)};
  EXPECT_EQ(in.CallFunction("f", two).RawInt(), 5);
  // A successful call clears the message left by the failed one.
  EXPECT_EQ(in.ErrorMessage(), "");
}

TEST(Registration, HandlersGetCapitalNameAndConvertedArguments) {
  Interpreter in;
  std::string seenName;
  std::vector<Variant> seen;
  // The declaration is in Pascal form with semicolon-separated parameters; B and D have defaults,
  // and the double space after "function" is accepted.
  ASSERT_TRUE(in.AddMethod("function  Probe(S: string; N: integer; B: boolean = true; D: double = 1.5):integer",
                           [&](const std::string& name, std::span<Variant> args) {
                             seenName = name;
                             seen.assign(args.begin(), args.end());
                             return Variant(0);
                           },
                           "Cat", ""));
  // The script calls in lower case and passes an int for the string S and a string for the integer
  // N, so the handler receives converted values.
  ASSERT_TRUE(Load(in, "variant main() { return probe(3, \"4\"); }"));
  EXPECT_EQ(in.CallFunction("main").RawInt(), 0);
  // The handler's name argument is the registered name in capitals, whatever case the script used.
  EXPECT_EQ(seenName, "PROBE");
  ASSERT_EQ(seen.size(), 4u);
  // Show quotes strings, prints booleans as True and marks doubles with d; B and D arrive as their
  // defaults.
  EXPECT_EQ(cscript_test::Show(Variant::MakeArray(seen)), "[\"3\", 4, True, 1.5d]");
}

TEST(Registration, HandlerExceptionsPassThroughAndAreCatchable) {
  struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  Interpreter in;
  in.AddMethod("procedure Fail(Msg: string)", [](const std::string&, std::span<Variant> a) -> Variant {
    // a[0] is the Msg argument; the handler throws the host's own exception type.
    throw HostError(a[0].RawString());
  });
  ASSERT_TRUE(Load(in, "void raw() {\n  Fail(\"host\");\n}\n"
                       "variant caught() { try { Fail(\"x\"); } catch { return \"c:\" + ExceptionMessage(); } }"));
  // Uncaught in the script, the host exception reaches the C++ caller as its own type, yet
  // ErrorMessage and ErrorPosition still record its text and the calling statement.
  EXPECT_THROW(in.CallFunction("raw"), HostError);
  EXPECT_EQ(in.ErrorMessage(), "host");
  EXPECT_EQ(in.ErrorPosition(), "2:3");
  // Inside a script try/catch the host exception is caught and ExceptionMessage returns its text
  // "x".
  EXPECT_EQ(in.CallFunction("caught").RawString(), "c:x");
}

TEST(Registration, VariablesByNameAndType) {
  Interpreter in;
  // AddVariable takes the name, a Pascal type name and the initial value; it returns whether
  // registration succeeded.
  ASSERT_TRUE(in.AddVariable("Connected", "boolean", Variant(false)));
  ASSERT_TRUE(in.AddVariable("Caption", "string", Variant()));
  // Assignments convert to the declared type: 1 becomes true, 42 becomes "42"; counter is a script
  // global yet is reachable through GetVariable as well.
  ASSERT_TRUE(Load(in, "int counter = 5;\nvoid set() { Connected = 1; Caption = 42; counter++; }\n"
                       "variant get() { return [Connected, Caption, counter]; }"));
  in.CallFunction("set");
  // GetVariable ignores letter case for both registered and script variables.
  EXPECT_TRUE(in.GetVariable("CONNECTED").RawBool());
  EXPECT_EQ(in.GetVariable("caption").RawString(), "42");
  EXPECT_EQ(in.GetVariable("Counter").RawInt(), 6);
  EXPECT_TRUE(in.SetVariable("Caption", Variant(7)));
  EXPECT_TRUE(in.SetVariable("counter", Variant("9")));
  EXPECT_TRUE(in.SetVariable("Connected", Variant("false")));
  // SetVariable converts too: 7 to "7", "9" to 9 and "false" to False, and the script reads the
  // new values.
  EXPECT_EQ(cscript_test::Show(in.CallFunction("get")), "[False, \"7\", 9]");
  EXPECT_TRUE(in.GetVariable("missing").IsNull());
  EXPECT_FALSE(in.SetVariable("missing", Variant(1)));
  // A name with a space and an unknown type name are both refused.
  EXPECT_FALSE(in.AddVariable("bad name", "string", Variant()));
  EXPECT_FALSE(in.AddVariable("X", "widget", Variant()));
}

TEST(Parents, ChildSeesParentSymbolsButCallsOnlyItsOwn) {
  Interpreter parent, child;
  int parentCalls = 0;
  // The handler doubles its argument and counts calls so the test can check the child's call
  // reached the parent's handler exactly once.
  parent.AddMethod("function Host(A: integer): integer", [&](const std::string&, std::span<Variant> a) {
    ++parentCalls;
    return Variant(static_cast<long long>(a[0].RawInt() * 2));
  });
  parent.AddVariable("Shared", "string", Variant("s"));
  ASSERT_TRUE(Load(parent, "int pg = 3;\nint twice(int x) { return x * 2 + pg; }"));
  child.SetParent(&parent);
  EXPECT_EQ(child.Parent(), &parent);
  // The child uses the parent's script global pg, script function twice, host method Host and
  // variable Shared without declaring any of them.
  ASSERT_TRUE(Load(child, "variant main() { pg++; return [twice(1), Host(5), Shared]; }"));
  // pg++ runs first and raises the parent's pg from 3 to 4, so twice(1) is 1 * 2 + 4 = 6 and
  // Host(5) is 10.
  EXPECT_EQ(cscript_test::Show(child.CallFunction("main")), "[6, 10, \"s\"]");
  EXPECT_EQ(parentCalls, 1);
  EXPECT_EQ(parent.GetVariable("pg").RawInt(), 4);  // the parent's global itself
  // CallFunction finds only the child's own functions, so twice gives Null even though the child's
  // script can call it.
  EXPECT_TRUE(child.CallFunction("twice").IsNull());
  // The parent recompiles: the child keeps working on what it linked until it is compiled again.
  ASSERT_TRUE(Load(parent, "int twice(int x) { return x * 100; }\nint pg = 0;"));
  // The child still runs the twice and pg it linked: the old pg goes from 4 to 5, so twice(1) is 2
  // + 5 = 7.
  EXPECT_EQ(cscript_test::Show(child.CallFunction("main")), "[7, 10, \"s\"]");
  ASSERT_TRUE(child.Compile());
  // Recompiling links the new twice, which ignores pg: 1 * 100 = 100.
  EXPECT_EQ(cscript_test::Show(child.CallFunction("main")), "[100, 10, \"s\"]");
  // Back to the global unit.
  child.SetParent(nullptr);
  // Without a parent the child links against the global unit, which has no pg, so compiling fails
  // on that name.
  EXPECT_FALSE(child.Compile());
  EXPECT_EQ(child.ErrorMessage(), "Undeclared identifier: 'pg'");
  // A parent link that would make a cycle is refused.
  child.SetParent(&parent);
  // The child's parent is parent, so this link would close a cycle; it is refused and parent keeps
  // no parent.
  parent.SetParent(&child);
  EXPECT_EQ(parent.Parent(), nullptr);
}

TEST(Parents, OwnSymbolsHideParentSymbols) {
  Interpreter parent, child;
  parent.AddMethod("function Who(): string", [](const std::string&, std::span<Variant>) { return Variant("parent"); });
  child.AddMethod("function Who(): string", [](const std::string&, std::span<Variant>) { return Variant("child"); });
  ASSERT_TRUE(Load(parent, "string g = \"pg\";"));
  child.SetParent(&parent);
  ASSERT_TRUE(Load(child, "string g = \"cg\";\nvariant main() { return [Who(), g]; }"));
  // Both levels define Who and g; the child's own method and global are the ones used.
  EXPECT_EQ(cscript_test::Show(child.CallFunction("main")), "[\"child\", \"cg\"]");
}

TEST(ReEntrancy, NestedCallOnTheSameInterpreter) {
  Interpreter in;
  // The handler calls back into the same interpreter while it is running, passing X as the only
  // argument to the function named by Name.
  in.AddMethod("function Again(Name: string; X: integer): variant", [&in](const std::string&, std::span<Variant> a) {
    std::vector<Variant> args{a[1]};
    return in.CallFunction(a[0].RawString(), args);
  });
  ASSERT_TRUE(Load(in, "int depth = 0;\n"
                       "int inner(int x) { depth++; return x + 1; }\n"
                       "int outer(int x) { int local = 100; int r = Again(\"inner\", x); return r + local; }\n"
                       "int deep(int x) { if (x == 0) return 0; return 1 + Again(\"deep\", x - 1); }"));
  std::vector<Variant> five{Variant(5)};
  // outer's local survives the nested call: inner(5) is 6, plus 100 gives 106, and depth rises
  // once.
  EXPECT_EQ(in.CallFunction("outer", five).RawInt(), 106);
  EXPECT_EQ(in.GetVariable("depth").RawInt(), 1);
  std::vector<Variant> twenty{Variant(20)};
  // Each of the 20 levels passes through the host handler and back into the script, adding 1 per
  // level.
  EXPECT_EQ(in.CallFunction("deep", twenty).RawInt(), 20);
}

TEST(ReEntrancy, ClearAndLoadAreRefusedWhileRunning) {
  Interpreter in;
  bool clearResult = true, loadResult = true;
  std::string clearError;
  in.AddMethod("procedure Meddle()", [&](const std::string&, std::span<Variant>) {
    // Clear and LoadIL are both attempted from inside the running script; their results and the
    // message are saved for checking after the call.
    clearResult = in.Clear();
    clearError = in.ErrorMessage();
    std::vector<std::uint8_t> code;
    loadResult = in.LoadIL(code);
    return Variant(0);
  });
  ASSERT_TRUE(Load(in, "int main() { Meddle(); return 1; }"));
  // The refusals do not stop the script; main still returns 1.
  EXPECT_EQ(in.CallFunction("main").RawInt(), 1);
  EXPECT_FALSE(clearResult);
  EXPECT_EQ(clearError, "Script is running");
  EXPECT_FALSE(loadResult);
  // Once the outermost call has returned, Clear is allowed again.
  EXPECT_TRUE(in.Clear());
}

TEST(Limits, StackOverflowInsteadOfACrash) {
  Interpreter in;
  // r has no base case and never ends; depth recurses exactly n levels.
  ASSERT_TRUE(Load(in, "int r(int n) { return r(n + 1) + 1; }\nint depth(int n) { if (n == 0) return 0; return depth(n - 1) + 1; }"));
  // Endless recursion is stopped by the call-depth limit and reported as a ScriptError with the
  // text "Stack overflow".
  EXPECT_THROW(in.CallFunction("r", std::vector<Variant>{Variant(0)}), cscript::ScriptError);
  EXPECT_EQ(in.ErrorMessage(), "Stack overflow");
  EXPECT_EQ(in.CallFunction("depth", std::vector<Variant>{Variant(200)}).RawInt(), 200);
  // With the limit at 50, 60 levels fail while 40 still succeed.
  in.SetMaxCallDepth(50);
  EXPECT_THROW(in.CallFunction("depth", std::vector<Variant>{Variant(60)}), cscript::ScriptError);
  EXPECT_EQ(in.CallFunction("depth", std::vector<Variant>{Variant(40)}).RawInt(), 40);
}

TEST(Clearing, KeepsLinesParentAndHook) {
  Interpreter parent, in;
  in.SetParent(&parent);
  int hookCalls = 0;
  in.SetLineHook([&](Interpreter&, std::string_view) { ++hookCalls; });
  in.AddMethod("function H(): integer", Ret0);
  in.AddVariable("V", "integer", Variant(1));
  // The script depends on the registered H and V, which Clear removes.
  ASSERT_TRUE(Load(in, "int f() { return H() + V; }"));
  // Clear drops the compiled code and the registrations but keeps the lines, the parent and the
  // line hook.
  EXPECT_TRUE(in.Clear());
  EXPECT_FALSE(in.Compiled());
  EXPECT_EQ(in.Lines().size(), 1u);
  EXPECT_EQ(in.Parent(), &parent);
  EXPECT_TRUE(in.CallFunction("f").IsNull());
  // The same lines no longer compile because H was removed; the error names the first unknown
  // identifier.
  EXPECT_FALSE(in.Compile());  // H and V are gone
  EXPECT_EQ(in.ErrorMessage(), "Undeclared identifier: 'H'");
  in.Lines() = {"int f() { return 2; }"};
  ASSERT_TRUE(in.Compile());
  EXPECT_EQ(in.CallFunction("f").RawInt(), 2);
  // The hook set before Clear still fires while the new f runs.
  EXPECT_GT(hookCalls, 0);
  EXPECT_TRUE(in.Symbols().classes.empty());
  // The global unit refuses to be cleared.
  EXPECT_FALSE(Interpreter::GlobalUnit().Clear());
}

TEST(Compiling, ErrorsCarryGlobalLinePositions) {
  // Two modules one after the other: the error lies on line 3 of the second.
  Interpreter in;
  std::vector<std::string> lines;
  for (int k = 0; k < 10; ++k) lines.push_back("// module one, line " + std::to_string(k + 1));
  lines.push_back("int ok() { return 1; }");
  lines.push_back("");
  lines.push_back("int bad() { return missing; }");
  lines.push_back("{}");
  in.Lines() = lines;
  EXPECT_FALSE(in.Compile());
  EXPECT_EQ(in.ErrorMessage(), "Undeclared identifier: 'missing'");
  EXPECT_EQ(in.ErrorPosition(), "13:20");
  int col = 0, line = 0;
  // PositionToPoint parses "line:column" into its out parameters, column first and line second.
  ASSERT_TRUE(Interpreter::PositionToPoint(in.ErrorPosition(), col, line));
  EXPECT_EQ(line, 13);
  EXPECT_EQ(col, 20);
  for (const char* bad : {"", "x", "1:", ":2", "1:2:3", "a:1", "-1:2"})
    EXPECT_FALSE(Interpreter::PositionToPoint(bad, col, line)) << bad;
}

TEST(Compiling, OnlyTheDialectCompiles) {
  Interpreter in;
  in.SetSyntaxType("PascalScript");
  in.Lines() = {"int f() { return 1; }"};
  // The syntax type is checked when Compile runs; only "C++Script" is accepted, and the same lines
  // compile after switching.
  EXPECT_FALSE(in.Compile());
  EXPECT_EQ(in.ErrorMessage(), "Unsupported syntax type: 'PascalScript'");
  in.SetSyntaxType("C++Script");
  EXPECT_TRUE(in.Compile());
}

TEST(Compiling, InitialisersRunOnLoadNotOnCompileToIL) {
  Interpreter in;
  int sideEffects = 0;
  in.AddMethod("function Tick(): integer", [&](const std::string&, std::span<Variant>) {
    return Variant(++sideEffects);
  });
  // The global initialiser and the top-level block each call Tick once when they run.
  in.Lines() = SplitLines("int a = Tick();\n{ Tick(); }\nint get() { return a; }\n{}");
  std::vector<std::uint8_t> il;
  ASSERT_TRUE(in.CompileToIL(il));
  // CompileToIL produces bytes without running initialisers or blocks; LoadIL runs both, so Tick
  // has been called twice and a holds the first value, 1.
  EXPECT_EQ(sideEffects, 0);
  EXPECT_FALSE(il.empty());
  ASSERT_TRUE(in.LoadIL(il));
  EXPECT_EQ(sideEffects, 2);
  EXPECT_EQ(in.CallFunction("get").RawInt(), 1);
  // An initialiser that fails makes the load fail.
  in.Lines() = SplitLines("int a = 1;\nint b = a / 0;");
  EXPECT_FALSE(in.Compile());
  EXPECT_EQ(in.ErrorMessage(), "Division by zero");
  // Initialisers also run during Compile; the failure is placed at the start of b's declaration,
  // and the interpreter is left not compiled.
  EXPECT_EQ(in.ErrorPosition(), "2:1");
  EXPECT_FALSE(in.Compiled());
}

TEST(StoredCode, RoundTripBehavesTheSame) {
  const std::string src =
      "int g = 2;\n"
      "variant main(int n) {\n"
      "  string s = \"\\xB0C\";\n"
      "  double d = 1.25;\n"
      "  variant a = [n, -n, 0x7FFFFFFFFFFFFFFF];\n"
      "  try { throw \"t\"; } catch { s += ExceptionMessage(); }\n"
      "  return [a, s, d * g, Host(n)];\n"
      "}\n"
      "{}";
  auto setup = [](Interpreter& in) {
    // Both interpreters register Host, since stored code is linked against the loading
    // interpreter's registrations.
    in.AddMethod("function Host(X: integer): integer", [](const std::string&, std::span<Variant> a) {
      return Variant(static_cast<long long>(a[0].RawInt() + 1));
    });
  };
  Interpreter a, b;
  setup(a);
  setup(b);
  a.Lines() = SplitLines(src);
  std::vector<std::uint8_t> il;
  ASSERT_TRUE(a.CompileToIL(il)) << a.ErrorMessage();
  // CompileToIL does not make a callable, so a is also compiled from source for the comparison.
  ASSERT_TRUE(a.Compile());
  ASSERT_TRUE(b.LoadIL(il)) << b.ErrorMessage();
  EXPECT_TRUE(b.Lines().empty());  // the source is not needed
  std::vector<Variant> args{Variant(5)};
  EXPECT_EQ(cscript_test::Show(a.CallFunction("main", args)), cscript_test::Show(b.CallFunction("main", args)));
  EXPECT_EQ(cscript_test::Show(b.CallFunction("main", args)),
            "[[5, -5, 9223372036854775807], \"\xB0" "Ct\", 2.5d, 6]");
  // Errors from stored code keep their positions.
  Interpreter c;
  c.Lines() = SplitLines("int f(int x) {\n\n   return 1 / x;\n}");
  ASSERT_TRUE(c.CompileToIL(il));
  Interpreter d;
  ASSERT_TRUE(d.LoadIL(il));
  EXPECT_THROW(d.CallFunction("f", std::vector<Variant>{Variant(0)}), cscript::ScriptError);
  EXPECT_EQ(d.ErrorPosition(), "3:4");
}

TEST(StoredCode, LinksAgainstCurrentRegistrations) {
  Interpreter a;
  a.AddMethod("procedure Needed()", Ret0);
  a.Lines() = SplitLines("void f() {\n  Needed();\n}");
  std::vector<std::uint8_t> il;
  ASSERT_TRUE(a.CompileToIL(il));
  Interpreter b;  // Needed is not registered here
  // LoadIL resolves names when it loads, so code using an unregistered method fails with the
  // call's position.
  EXPECT_FALSE(b.LoadIL(il));
  EXPECT_EQ(b.ErrorMessage(), "Undeclared identifier: 'Needed'");
  EXPECT_EQ(b.ErrorPosition(), "2:3");
  b.AddMethod("procedure Needed()", Ret0);
  // After registering Needed, the same bytes load.
  EXPECT_TRUE(b.LoadIL(il));
}

TEST(StoredCode, DamagedOrForeignCodeFailsCleanly) {
  Interpreter a;
  a.Lines() = SplitLines("int f(int x) { return x * 2; }\nstring s = \"text\";\n{}");
  std::vector<std::uint8_t> il;
  ASSERT_TRUE(a.CompileToIL(il));
  // Every single flipped byte is refused.
  for (std::size_t k = 0; k < il.size(); ++k) {
    // Both the lowest and the highest bit of every byte are flipped, one at a time, and each copy
    // is loaded into a fresh interpreter.
    for (std::uint8_t mask : {0x01, 0x80}) {
      auto bad = il;
      bad[k] ^= mask;
      Interpreter b;
      EXPECT_FALSE(b.LoadIL(bad)) << "byte " << k;
      EXPECT_EQ(b.ErrorMessage(), "Invalid IL code");
      EXPECT_FALSE(b.Compiled());
    }
  }
  // Truncated, extended, empty and foreign code.
  for (std::size_t n = 0; n < il.size(); ++n) {
    Interpreter b;
    // Every proper prefix, the empty one included, is refused.
    EXPECT_FALSE(b.LoadIL(std::span<const std::uint8_t>(il.data(), n))) << n;
  }
  auto longer = il;
  // One extra trailing byte is refused as well.
  longer.push_back(0);
  Interpreter b;
  EXPECT_FALSE(b.LoadIL(longer));
  const std::string foreign = "TPF0\x0bTfsScriptIL\x00\x01\x02 some other interpreter's code";
  std::vector<std::uint8_t> f(foreign.begin(), foreign.end());
  EXPECT_FALSE(b.LoadIL(f));
  EXPECT_EQ(b.ErrorMessage(), "Invalid IL code");
  // After the refusals, b still loads the valid code and runs it: f(4) is 8.
  EXPECT_TRUE(b.LoadIL(il));
  EXPECT_EQ(b.CallFunction("f", std::vector<Variant>{Variant(4)}).RawInt(), 8);
}

TEST(StoredCode, WellFormedButNonsensicalCodeIsOnlyACompileError) {
  // A store with a valid checksum whose tokens make no program: it is compiled
  // like source, so it fails like source would.
  struct Spec {
    cscript::Tok kind;
    std::string text;
    std::int64_t i;
    int col;
  };
  // Builds a token list from the specs; the text goes in beside each token through push_back.
  auto make = [](const std::vector<Spec>& specs) {
    cscript::TokenList tokens;
    for (const Spec& s : specs) {
      cscript::Token t;
      t.kind = s.kind;
      t.i = s.i;
      t.col = s.col;
      tokens.push_back(t, s.text);
    }
    return tokens;
  };
  // A closing parenthesis at column 1, the integer 5 at column 3 and end of input at column 4.
  std::vector<Spec> specs{{cscript::Tok::Punct, std::string(1, ')'), 0, 1},
                          {cscript::Tok::Int, std::string(), 5, 3},
                          {cscript::Tok::Eof, std::string(), 0, 4}};
  auto il = cscript::WriteStoredCode(make(specs));
  Interpreter in;
  EXPECT_FALSE(in.LoadIL(il));
  // The stray parenthesis fails as a compile error at its own position, 1:1.
  EXPECT_EQ(in.ErrorMessage(), "Declaration expected");
  EXPECT_EQ(in.ErrorPosition(), "1:1");
  // Tokens the lexer could never make are refused outright.
  specs[0] = {cscript::Tok::Ident, std::string("not an identifier"), 0, 1};
  EXPECT_FALSE(in.LoadIL(cscript::WriteStoredCode(make(specs))));
  EXPECT_EQ(in.ErrorMessage(), "Invalid IL code");
}

TEST(Terminate, FromAnotherThreadEndsAnEndlessLoop) {
  Interpreter in;
  // spin counts n forever inside a try/catch; quick is used afterwards to check the flag's reset.
  ASSERT_TRUE(Load(in, "int n = 0;\nvariant spin() {\n  try {\n    while (true) { n++; }\n  } catch {\n    return \"caught\";\n  }\n}\n"
                       "int quick() { return 3; }"));
  std::thread stopper([&] {
    while (in.GetVariable("n").ToInt64() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    in.Terminate();
  });
  Variant r = in.CallFunction("spin");
  stopper.join();
  // Termination is not caught by the script's catch, so spin returns Empty instead of "caught".
  EXPECT_TRUE(r.IsEmpty());  // not caught by the script
  EXPECT_TRUE(in.Terminated());
  // The flag resets with the next outermost call.
  EXPECT_EQ(in.CallFunction("quick").RawInt(), 3);
  EXPECT_FALSE(in.Terminated());
}

TEST(Terminate, EndsACountingLoop) {
  Interpreter in;
  std::atomic<bool> running{false};
  in.AddMethod("procedure Started()", [&running](const std::string&, std::span<Variant>) {
    running = true;
    return Variant(0);
  });
  // The bound needs a long and makes the loop practically endless; Started signals once i is 10,
  // so termination comes after the loop has begun.
  ASSERT_TRUE(Load(in, "long n = 0;\nvoid count() { for (long i = 0; i < 9000000000000; i++) { if (i == 10) Started(); n++; } }"));
  std::thread stopper([&] {
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    in.Terminate();
  });
  EXPECT_TRUE(in.CallFunction("count").IsEmpty());
  stopper.join();
  EXPECT_TRUE(in.Terminated());
  // n above 10 shows the loop ran past Started before it was stopped.
  EXPECT_GT(in.GetVariable("n").ToInt64(), 10);
}

TEST(Terminate, AHostThatResetsItselfKeepsARequestMadeBeforeTheCall) {
  Interpreter in;
  ASSERT_TRUE(Load(in, "int n = 0;\nvoid spin() { while (true) { n++; } }\nint quick() { return 3; }"));
  // With reset-on-call off, calls leave the flag alone and only ResetTerminate clears it.
  in.SetResetTerminateOnCall(false);
  // A request that comes between the host's reset and the call still stops it.
  in.ResetTerminate();
  in.Terminate();
  EXPECT_TRUE(in.CallFunction("spin").IsEmpty());
  EXPECT_TRUE(in.Terminated());
  // Until the host drops the request, every call stops at once.
  EXPECT_TRUE(in.CallFunction("quick").IsEmpty());
  in.ResetTerminate();
  EXPECT_EQ(in.CallFunction("quick").RawInt(), 3);
  EXPECT_FALSE(in.Terminated());
}

TEST(Calls, ArgumentArrayAsTheEnginesPassIt) {
  Interpreter in;
  ASSERT_TRUE(Load(in, "variant f(int a = 1, string b = \"x\") { return [a, b]; }"));
  // An array carries the arguments; anything else means no arguments.
  EXPECT_EQ(cscript_test::Show(in.CallFunctionArray("f", Variant::MakeArray({Variant(5), Variant(6)}))),
            "[5, \"6\"]");
  // A non-array means no arguments, so both defaults apply; an unknown name gives Null.
  EXPECT_EQ(cscript_test::Show(in.CallFunctionArray("f", Variant(0))), "[1, \"x\"]");
  EXPECT_TRUE(in.CallFunctionArray("g", Variant(0)).IsNull());
}

TEST(Terminate, FromAHandlerStopsAtTheNextStatement) {
  Interpreter in;
  in.AddMethod("procedure Stop()", [&in](const std::string&, std::span<Variant>) {
    // Terminate is called from inside a handler while the script is running.
    in.Terminate();
    return Variant(0);
  });
  ASSERT_TRUE(Load(in, "int after = 0;\nvoid f() { Stop(); after = 1; }\nint r() { return 1; }\nint deeper() { f(); return 5; }"));
  EXPECT_TRUE(in.CallFunction("f").IsEmpty());
  EXPECT_TRUE(in.Terminated());
  // The statement after Stop() never runs, so after stays 0.
  EXPECT_EQ(in.GetVariable("after").RawInt(), 0);
  // deeper stops inside f as well and returns Empty, not 5.
  EXPECT_TRUE(in.CallFunction("deeper").IsEmpty());
  EXPECT_TRUE(in.Terminated());
  // The default reset on the next outermost call lets r run normally.
  EXPECT_EQ(in.CallFunction("r").RawInt(), 1);
}

TEST(Threads, OneInterpreterUsedByDifferentThreadsOverTime) {
  Interpreter in;
  ASSERT_TRUE(Load(in, "int total = 0;\nint add(int x) { total += x; return total; }"));
  for (int k = 1; k <= 4; ++k) {
    // Each thread is joined before the next starts, so the calls never overlap; total is 1 + 2 + 3
    // + 4 = 10.
    std::thread t([&in, k] { in.CallFunction("add", std::vector<Variant>{Variant(k)}); });
    t.join();
  }
  EXPECT_EQ(in.GetVariable("total").RawInt(), 10);
}

TEST(LineHook, SeesEachLineOnceInOrder) {
  Interpreter in;
  std::vector<std::string> seen;
  // The hook receives the "line:column" position of each line as it runs.
  in.SetLineHook([&](Interpreter&, std::string_view pos) { seen.emplace_back(pos); });
  ASSERT_TRUE(Load(in, "int f() {\n  int a = 1;\n  a++;\n\n  // comment\n  a = a * 2; a++;\n  return a;\n}\n"
                       "int loop() {\n  int s = 0;\n  for (int i = 0; i < 2; i++)\n    s += i;\n  return s;\n}"));
  seen.clear();
  EXPECT_EQ(in.CallFunction("f").RawInt(), 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"2:3", "3:3", "6:3", "7:3"}));
  seen.clear();
  in.CallFunction("loop");
  EXPECT_EQ(seen, (std::vector<std::string>{"10:3", "11:3", "12:5", "11:3", "12:5", "11:3", "13:3"}));
  // Removed from another thread: no more calls.
  std::thread([&] { in.SetLineHook(nullptr); }).join();
  seen.clear();
  in.CallFunction("f");
  EXPECT_TRUE(seen.empty());
}

TEST(LineHook, WorksForStoredCode) {
  Interpreter a, b;
  a.Lines() = SplitLines("int f() {\n  int x = 1;\n  return x;\n}");
  std::vector<std::uint8_t> il;
  ASSERT_TRUE(a.CompileToIL(il));
  ASSERT_TRUE(b.LoadIL(il));
  std::vector<std::string> seen;
  b.SetLineHook([&](Interpreter&, std::string_view pos) { seen.emplace_back(pos); });
  b.CallFunction("f");
  // Stored code keeps line positions, so the hook sees the same positions with no source lines
  // present.
  EXPECT_EQ(seen, (std::vector<std::string>{"2:3", "3:3"}));
}

TEST(Evaluate, SeesTheHeldFrameLocals) {
  Interpreter in;
  std::string value, error;
  in.SetLineHook([&](Interpreter& self, std::string_view pos) {
    // At the return line a is 41, s is "xy" and g is 100, so the expression gives 41 + 1 + 100 + 2
    // = 144.
    if (pos == "4:3") value = self.Evaluate("a + 1 + g + Length(s)", error).ToString();
  });
  ASSERT_TRUE(Load(in, "int g = 100;\nint f(int a) {\n  string s = \"xy\";\n  return a;\n}"));
  in.CallFunction("f", std::vector<Variant>{Variant(41)});
  EXPECT_EQ(error, "");
  EXPECT_EQ(value, "144");
}

// A name declared again in an inner scope shows the inner local while that
// scope runs and the outer one again after it; locals of ended scopes are gone.
TEST(Evaluate, ShadowedLocalsShowTheInnermost) {
  Interpreter in;
  std::map<std::string, std::string> seen;
  in.SetLineHook([&](Interpreter& self, std::string_view pos) {
    // error is new for each hook call, so each entry reflects only that line's evaluations.
    std::string error;
    const Variant x = self.Evaluate("x", error);
    const Variant y = self.Evaluate("y", error);
    // The y part is replaced by the error text when y cannot be evaluated at that line.
    seen[std::string(pos)] = x.ToString() + " " + (error.empty() ? y.ToString() : error);
  });
  ASSERT_TRUE(Load(in, "int f() {\n  int x = 1;\n  { int x = 2; int y = 3;\n    x = x + y;\n    y = 0; }\n  return x;\n}"));
  in.CallFunction("f");
  // The hook fires before the line runs, so the inner x is still 2 and y is 3.
  EXPECT_EQ(seen["4:5"], "2 3");
  // After the inner block ends, x is the outer 1 again and y no longer exists.
  EXPECT_EQ(seen["6:3"], "1 Undeclared identifier: 'y'");
}

TEST(Evaluate, FromAnotherThreadWhileAScriptIsHeld) {
  // The debugger's case: a script runs on a worker thread and waits in the
  // line hook; the main thread evaluates without touching the script's lock.
  Interpreter in;
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, released = false;
  in.SetLineHook([&](Interpreter&, std::string_view pos) {
    // Only the loop body is held; once released is set, later arrivals pass straight through
    // because the wait's predicate already holds.
    if (pos != "4:5") return;
    std::unique_lock<std::mutex> lock(mu);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  ASSERT_TRUE(Load(in, "int f() {\n  int total = 0;\n  for (int i = 0; i < 3; i++) {\n    total += i * 10;\n  }\n  return total;\n}"));
  Variant result;
  std::thread worker([&] { result = in.CallFunction("f"); });
  {
    std::unique_lock<std::mutex> lock(mu);
    // The wait is bounded so the test fails instead of hanging if the hook never holds.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
  }
  std::string error;
  // The worker is held on its first pass through the body, so i is 0.
  EXPECT_EQ(in.Evaluate("[i, total]", error).Items()[0].RawInt(), 0);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(in.Evaluate("undefinedName", error).IsEmpty());
  EXPECT_EQ(error, "Undeclared identifier: 'undefinedName'");
  {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  cv.notify_all();
  worker.join();
  // After release the loop finishes: 0 + 10 + 20 = 30.
  EXPECT_EQ(result.RawInt(), 30);
}

TEST(Evaluate, WithoutAHeldFrame) {
  Interpreter in;
  ASSERT_TRUE(Load(in, "int g = 4;\nint sq(int x) { return x * x; }"));
  std::string error;
  // With no frame held, Evaluate sees the script's globals and functions: sq(4) + 1 = 17.
  EXPECT_EQ(in.Evaluate("sq(g) + 1", error).RawInt(), 17);
  EXPECT_EQ(error, "");
  // Parse errors, runtime errors and more than one expression all give Empty with the message in
  // error.
  EXPECT_TRUE(in.Evaluate("1 +", error).IsEmpty());
  EXPECT_EQ(error, "Unexpected end of file");
  EXPECT_TRUE(in.Evaluate("1 / 0", error).IsEmpty());
  EXPECT_EQ(error, "Division by zero");
  EXPECT_TRUE(in.Evaluate("1; 2", error).IsEmpty());
  EXPECT_EQ(error, "Syntax error");
}

TEST(SymbolListing, FunctionsByCategoryAndVariables) {
  Interpreter in;
  in.AddMethod("procedure ShowMessage(Msg: string='')", Ret0, "Orlix - Forms", "");
  in.AddMethod("function  Call(CmdLine: string; ThreadIndex: integer = 0):boolean", Ret0, "Orlix - System", "");
  in.AddVariable("HWSN", "string", Variant());
  ASSERT_TRUE(Load(in, "int count = 0;\nint f(int a, string b = \"x\") { return a; }\nvoid g() {}"));
  auto s = in.Symbols();
  EXPECT_TRUE(s.classes.empty());
  // Registered methods come first in registration order, then the script's functions.
  ASSERT_EQ(s.functions.size(), 4u);
  EXPECT_EQ(s.functions[0].category, "Orlix - Forms");
  // Registered declarations are kept exactly as given, double space included.
  EXPECT_EQ(s.functions[0].declaration, "procedure ShowMessage(Msg: string='')");
  EXPECT_EQ(s.functions[1].declaration, "function  Call(CmdLine: string; ThreadIndex: integer = 0):boolean");
  // Script functions are listed by their head with defaults, without the body.
  EXPECT_EQ(s.functions[2].declaration, "int f(int a, string b = \"x\")");
  EXPECT_EQ(s.functions[3].declaration, "void g()");
  ASSERT_EQ(s.variables.size(), 2u);
  EXPECT_EQ(s.variables[0].name, "HWSN");
  EXPECT_EQ(s.variables[0].typeName, "string");
  // Script globals follow the registered variables and keep the script's type name "int".
  EXPECT_EQ(s.variables[1].name, "count");
  EXPECT_EQ(s.variables[1].typeName, "int");
  // The built-ins are listed by the global unit, under "Standard".
  auto g = Interpreter::GlobalUnit().Symbols();
  bool found = false;
  for (auto& f : g.functions)
    if (f.declaration.find("Copy(") != std::string::npos) found = f.category == "Standard";
  EXPECT_TRUE(found);
}

}  // namespace
