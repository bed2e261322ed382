// The script engine: command parsing, compiling with error positions, calls,
// the chain of parent and child, stored code, log lines, the per-thread last
// error and terminating a script from another thread.
#include "modules/ScriptEngine.h"
#include "ScriptText.h"

#include "tree/DbNumbers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using cscript::Variant;

namespace {

// Loads modules (name, text) and the closing "{}" line, then compiles.
bool Load(TScriptEngine& engine, const std::vector<std::pair<std::string, std::string>>& modules)
{
    // Reset clears anything loaded before. Each module is added as its own lines, and the closing
    // "{}" line is appended after all of them, belonging to no module. The result is that of
    // Compile.
    engine.Reset();
    for (const auto& [name, text] : modules)
        engine.AddModule(name, Lines(text));
    engine.GetScript()->Lines().push_back("{}");
    return engine.Compile();
}

// Polls every 2 ms until done() is true and returns false once the deadline (60 s by default)
// passes. done() is checked before the deadline, so a condition that is already true returns at
// once.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- Command parser -------------------------------------------------------------

struct TParseCase {
    const char* Command;
    const char* Name;
    // Compared element by element, type and text, against the parsed arguments.
    std::vector<Variant> Args; // empty: no arguments (the integer 0)
};

// Strings are shown in quotes, so the string "0" and the integer 0 do not compare equal.
std::string Show(const Variant& v)
{
    if (v.IsString())
        return "\"" + v.RawString() + "\"";
    return v.ToString();
}

TEST(ScriptEngineParse, CommandTexts)
{
    std::string many = "F";
    std::vector<Variant> first25;
    // Builds "F 1 2 ... 27" but expects only 1 to 25: the parser keeps at most 25 arguments.
    for (int i = 1; i <= 27; ++i) {
        many += " " + std::to_string(i);
        if (i <= 25)
            first25.emplace_back(i);
    }
    // In the parenthesised form, commas, semicolons and parentheses inside quotes become spaces;
    // the blank form keeps "a,b". A word that is no number ("12ab", "x") gives the integer 0. An
    // unclosed quote takes the rest of the text. "" is kept as an empty string, and a quoted name
    // may hold blanks.
    const std::vector<TParseCase> cases = {
        {"Foo(1, \"a,b\", -5)", "Foo", {Variant(1), Variant("a b"), Variant(-5)}},
        {"Foo 1 \"a,b\" -5", "Foo", {Variant(1), Variant("a,b"), Variant(-5)}},
        {"Foo 12ab -7", "Foo", {Variant(0), Variant(-7)}},
        {"Foo \"open rest", "Foo", {Variant("open rest")}},
        {"Foo \"two  words\"   \"\" x", "Foo", {Variant("two  words"), Variant(""), Variant(0)}},
        {"Foo()", "Foo", {}},
        {"  \t Download \r\n", "Download", {}},
        {"\"Quoted Name\" 3", "Quoted Name", {Variant(3)}},
        {"Set(\"a;b(c)\")", "Set", {Variant("a b c ")}},
        {"", "", {}},
        {many.c_str(), "F", first25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        // The sentinel shows that the name is always overwritten, even by an empty command.
        std::string name = "unchanged";
        Variant args;
        TScriptEngine::ParseCommand(c.Command, name, args);
        EXPECT_EQ(name, c.Name);
        // No arguments give the integer 0, not an empty array.
        if (c.Args.empty()) {
            ASSERT_TRUE(args.IsInteger());
            EXPECT_EQ(args.RawInt(), 0);
            continue;
        }
        ASSERT_TRUE(args.IsArray());
        ASSERT_EQ(args.Count(), static_cast<std::int64_t>(c.Args.size()));
        // Argument arrays always start at index 0.
        EXPECT_EQ(args.LowBound(), 0);
        for (std::size_t i = 0; i < c.Args.size(); ++i) {
            EXPECT_EQ(args.At(static_cast<std::int64_t>(i)).Type(), c.Args[i].Type()) << i;
            EXPECT_EQ(Show(args.At(static_cast<std::int64_t>(i))), Show(c.Args[i])) << i;
        }
    }
}

// ---- Calls --------------------------------------------------------------------

TEST(ScriptEngineCall, NotCompiledFailsAndReportsToOnError)
{
    TScriptEngine engine;
    std::vector<std::string> errors;
    engine.OnError = [&](const std::string& text) { errors.push_back(text); };
    Variant result;
    // An engine that was never compiled refuses every call, and its message goes both to the last
    // error and to OnError.
    EXPECT_FALSE(engine.Call("Download", result));
    EXPECT_EQ(TScriptEngine::GetLastError(), "Script not compiled.");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Script not compiled.");
}

TEST(ScriptEngineCall, BlankAndParenthesisedFormsGiveTheSameCall)
{
    TScriptEngine engine;
    ASSERT_TRUE(Load(engine, {{"Main", "string Join(int a, string b, int c) { return IntToStr(a) + \"|\" + b + \"|\" + "
                                        "IntToStr(c); }\nint Answer() { return 42; }"}}))
        << TScriptEngine::GetLastError();
    Variant r1, r2;
    ASSERT_TRUE(engine.Call("Join 7 \"x y\" -3", r1));
    ASSERT_TRUE(engine.Call("Join(7, \"x y\", -3)", r2));
    EXPECT_EQ(r1.ToString(), "7|x y|-3");
    EXPECT_EQ(r2.ToString(), "7|x y|-3");

    Variant r;
    // "answer" finds Answer: function names are matched without regard to case.
    ASSERT_TRUE(engine.Call("answer", r));
    EXPECT_EQ(r.ToInt32(), 42);
    // An empty command names no function: a null result, and the call succeeds.
    Variant empty = Variant(5);
    EXPECT_TRUE(engine.Call("", empty));
    EXPECT_TRUE(empty.IsNull());
    // After a call, RunTime holds a non-negative time and Running is false again.
    EXPECT_GE(engine.RunTime.load(), 0);
    EXPECT_FALSE(engine.Running.load());
}

TEST(ScriptEngineCall, RuntimeErrorBecomesLastErrorAndEngineStaysUsable)
{
    TScriptEngine engine;
    ASSERT_TRUE(Load(engine, {{"Main", "int Div(int x) { return 10 / x; }"}}));
    std::string reported;
    engine.OnError = [&](const std::string& t) { reported = t; };
    Variant r;
    EXPECT_FALSE(engine.Call("Div 0", r));
    EXPECT_EQ(TScriptEngine::GetLastError(), "Division by zero");
    EXPECT_EQ(reported, "Division by zero");
    // The runtime error leaves the engine compiled, and the next call succeeds.
    ASSERT_TRUE(engine.Call("Div 5", r));
    EXPECT_EQ(r.ToInt32(), 2);
}

TEST(ScriptEngineCall, ThrownTextBecomesLastErrorWithEveryByte)
{
    TScriptEngine engine;
    // The thrown script string contains an embedded NUL byte.
    ASSERT_TRUE(Load(engine, {{"Main", "void Fail() { throw \"a\\0b\"; }"}}));
    std::string reported;
    engine.OnError = [&](const std::string& t) { reported = t; };
    Variant r;
    EXPECT_FALSE(engine.Call("Fail", r));
    // The comparison uses an explicit length of 3, so the message must not be cut at the NUL.
    EXPECT_EQ(TScriptEngine::GetLastError(), std::string("a\0b", 3));
    EXPECT_EQ(reported, std::string("a\0b", 3));
}

// An after-run hook that fails: the call fails with its message and the chain
// lock is released (another thread can still call).
class TFailingAfterRun : public TScriptEngine {
public:
    // Runs the base hook first and then throws while Fail is true, which makes the call fail after
    // the script itself succeeded.
    void AfterRun() override
    {
        TScriptEngine::AfterRun();
        if (Fail)
            throw std::runtime_error("conversion failed");
    }
    bool Fail = true;
};

TEST(ScriptEngineCall, FailingAfterRunFailsTheCallAndReleasesTheLock)
{
    TFailingAfterRun engine;
    ASSERT_TRUE(Load(engine, {{"Main", "int One() { return 1; }"}}));
    Variant r;
    // The exception from AfterRun turns into a false call whose last error is the exception's
    // message.
    EXPECT_FALSE(engine.Call("One", r));
    EXPECT_EQ(TScriptEngine::GetLastError(), "conversion failed");
    engine.Fail = false;
    bool ok = false;
    // The second call runs on another thread: the locks are recursive, so only another thread
    // would block on a chain lock the failed call kept.
    std::thread other([&] {
        Variant x;
        ok = engine.Call("One", x) && x.ToInt32() == 1;
    });
    other.join();
    EXPECT_TRUE(ok);
}

// ---- Compiling ----------------------------------------------------------------

TEST(ScriptEngineCompile, ErrorIsReportedWithModuleLineAndColumn)
{
    TScriptEngine engine;
    std::string a;
    // Module A has ten lines, one function each, so B's lines follow A's in the combined script.
    for (int i = 0; i < 10; ++i)
        a += "int A" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n";
    EXPECT_FALSE(Load(engine, {{"A", a}, {"B", "int B1() { return 1; }\n\nint B2() { return 2 +; }\n"}}));
    EXPECT_EQ(engine.ModuleLines(0), 10);
    // ErrorModule is the zero-based module index, and ErrorLine is counted within that module (3,
    // not 13).
    EXPECT_EQ(engine.ErrorModule, 1);
    EXPECT_EQ(engine.ErrorLine, 3);
    EXPECT_GT(engine.ErrorColumn, 0);
    const std::string error = TScriptEngine::GetLastError();
    // The message ends with " [module:line:column]" using the module's name.
    const std::string suffix = " [B:3:" + std::to_string(engine.ErrorColumn) + "]";
    ASSERT_GE(error.size(), suffix.size());
    EXPECT_EQ(error.substr(error.size() - suffix.size()), suffix) << error;
    // A failed compile leaves Compiled false and no IL code.
    EXPECT_FALSE(engine.Compiled.load());
    EXPECT_TRUE(engine.ILCode().empty());
}

TEST(ScriptEngineCompile, ErrorPastTheLastModuleIsReportedInTheLastModule)
{
    TScriptEngine engine;
    // The unclosed brace in the last module is detected beyond its lines, at the closing "{}"
    // line, yet the error is still placed in that last module.
    EXPECT_FALSE(Load(engine, {{"A", "int A() { return 1; }"}, {"Last", "void F() {\n  int x = 1;\n"}}));
    EXPECT_EQ(engine.ErrorModule, 1);
    EXPECT_GE(engine.ErrorLine, 2);
    EXPECT_NE(TScriptEngine::GetLastError().find(" [Last:"), std::string::npos) << TScriptEngine::GetLastError();

    // Without modules there is no name to give: no brackets.
    TScriptEngine bare;
    // Lines are set directly, without AddModule, so the engine has no modules.
    bare.GetScript()->Lines() = {"int F( {"};
    EXPECT_FALSE(bare.Compile());
    // With no module, ErrorModule is -1 and the message carries no bracketed position.
    EXPECT_EQ(bare.ErrorModule, -1);
    EXPECT_EQ(TScriptEngine::GetLastError().find('['), std::string::npos);
}

TEST(ScriptEngineCompile, CompilingACompiledEngineDoesNothing)
{
    TScriptEngine engine;
    ASSERT_TRUE(Load(engine, {{"Main", "int F() { return 1; }"}}));
    const std::vector<std::uint8_t> code = engine.ILCode();
    EXPECT_FALSE(code.empty());
    // Compiling an engine that is already compiled returns true without work: CompileTime is 0 and
    // the IL code is unchanged.
    EXPECT_TRUE(engine.Compile());
    EXPECT_EQ(engine.CompileTime.load(), 0);
    EXPECT_EQ(engine.ILCode(), code);
    // A module added afterwards asks for a new compile.
    engine.AddModule("More", {"int G() { return 2; }"});
    EXPECT_FALSE(engine.Compiled.load());
}

TEST(ScriptEngineCompile, StoredCodeIsLoadedInsteadOfTheSource)
{
    TScriptEngine maker;
    ASSERT_TRUE(Load(maker, {{"Main", "int F() { return 7; }"}}));
    const std::vector<std::uint8_t> code = maker.ILCode();

    TScriptEngine engine;
    // The source is not a valid script, so the call can only succeed if Compile uses the stored IL
    // code instead.
    engine.AddModule("Main", {"this is not a script"});
    engine.ILCode() = code;
    ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();
    Variant r;
    ASSERT_TRUE(engine.Call("F", r));
    EXPECT_EQ(r.ToInt32(), 7);

    TScriptEngine broken;
    // Bytes that are no valid IL code make Compile fail, and the last error ends with the IL error
    // line.
    broken.ILCode() = {1, 2, 3, 4, 5};
    EXPECT_FALSE(broken.Compile());
    EXPECT_EQ(TScriptEngine::GetLastError(), "The ILCode was loaded correctly.\nError: Invalid IL code");

    TScriptEngine empty;
    // Loading with no stored IL code fails with its own message.
    EXPECT_FALSE(empty.LoadILCode());
    EXPECT_EQ(TScriptEngine::GetLastError(), "ILCode not available");
}

// ---- Chain --------------------------------------------------------------------

TEST(ScriptEngineChain, ChildSeesParentAndIsRecompiledWithIt)
{
    TScriptEngine parent;
    TScriptEngine child;
    ASSERT_TRUE(Load(parent, {{"P", "int Base() { return 10; }"}}));
    // SetParent links both engines: the child knows its parent, and the parent knows its child.
    TScriptEngine::SetParent(&child, &parent);
    EXPECT_EQ(child.Parent(), &parent);
    EXPECT_EQ(parent.Child(), &child);
    // The child is compiled after linking, so its script can call the parent's Base.
    ASSERT_TRUE(Load(child, {{"C", "int Twice() { return Base() * 2; }"}})) << TScriptEngine::GetLastError();
    Variant r;
    ASSERT_TRUE(child.Call("Twice", r));
    EXPECT_EQ(r.ToInt32(), 20);

    // The parent compiles again: the compiled child is compiled again with it.
    parent.Compiled = false;
    ASSERT_TRUE(parent.Compile());
    EXPECT_TRUE(child.Compiled.load());
    ASSERT_TRUE(child.Call("Twice", r));
    EXPECT_EQ(r.ToInt32(), 20);

    // Both engines log the command, the child first.
    std::vector<std::string> lines;
    // The engine names appear in the log lines as "Exec:\tName::Command".
    child.Name = "Db";
    parent.Name = "Cfg";
    child.OnLog = [&](const std::string& l) { lines.push_back(l); };
    parent.OnLog = [&](const std::string& l) { lines.push_back(l); };
    // Run on the child logs in the child first and then in the parent.
    ASSERT_TRUE(child.Run("Twice"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Exec:\tDb::Twice"), std::string::npos);
    EXPECT_NE(lines[1].find("Exec:\tCfg::Twice"), std::string::npos);
}

TEST(ScriptEngineChain, ChildOutlivingItsParentIsNotLeftWithItsCode)
{
    // The parent is held in a unique_ptr so it can be destroyed while the child lives on.
    auto parent = std::make_unique<TScriptEngine>();
    TScriptEngine child;
    ASSERT_TRUE(Load(*parent, {{"P", "int Base() { return 10; }"}}));
    TScriptEngine::SetParent(&child, parent.get());
    ASSERT_TRUE(Load(child, {{"C", "int Twice() { return Base() * 2; }"}}));
    // Destroying the parent clears the child's parent link and its compiled state, since the
    // child's code called the parent's function.
    parent.reset();
    EXPECT_EQ(child.Parent(), nullptr);
    // Its code referred to the parent's function: it no longer compiles.
    EXPECT_FALSE(child.Compiled.load());
    Variant r;
    EXPECT_FALSE(child.Call("Twice", r));
    EXPECT_EQ(TScriptEngine::GetLastError(), "Script not compiled.");
}

TEST(ScriptEngineChain, ChainLockCoversRootToEnd)
{
    TScriptEngine parent;
    TScriptEngine child;
    TScriptEngine::SetParent(&child, &parent);
    {
        // Lock(true) taken on the child covers the whole chain from the root to the end, two
        // engines.
        TChainLock all = child.Lock(true);
        EXPECT_EQ(all.Count(), 2);
        // On the root, Lock(false) covers only the root; the same thread may take it while it
        // already holds the chain.
        TChainLock up = parent.Lock(false);
        EXPECT_EQ(up.Count(), 1);
    }
    // Another thread gets the chain once it is released.
    std::atomic<bool> got{false};
    // Runs only after the scope above has released both locks, so it must get the chain without
    // waiting.
    std::thread t([&] {
        TChainLock l = parent.Lock(true);
        got = true;
    });
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(ScriptEngineChain, TryLockGivesUpWhileAnotherThreadHoldsAnEngineOfTheChain)
{
    TScriptEngine parent;
    TScriptEngine child;
    TScriptEngine::SetParent(&child, &parent);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread t([&] {
        // The other thread holds only the root, yet that is enough to make a whole-chain TryLock
        // fail.
        TChainLock l = parent.Lock(false); // the root only
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TChainLock lock;
    // A failed TryLock leaves the lock empty rather than holding part of the chain.
    EXPECT_FALSE(child.TryLock(lock, true));
    EXPECT_EQ(lock.Count(), 0);
    release = true;
    t.join();
    // Once the root is free, TryLock takes both engines.
    ASSERT_TRUE(child.TryLock(lock, true));
    EXPECT_EQ(lock.Count(), 2);
    // The same thread may take it again (the locks are recursive).
    TChainLock again;
    EXPECT_TRUE(parent.TryLock(again, false));
    EXPECT_EQ(again.Count(), 1);
}

// ---- Log ----------------------------------------------------------------------

std::atomic<int> ClockCalls{0};
// Counts its calls and always gives 09:05:07.042, so log lines are predictable.
void FixedClock(int& h, int& m, int& s, int& ms)
{
    ++ClockCalls;
    h = 9;
    m = 5;
    s = 7;
    ms = 42;
}

TEST(ScriptEngineLog, LineFormatAndNothingWithoutHook)
{
    TScriptEngine::SetLogClock(&FixedClock);
    // The decimal separator is saved here and restored before the test ends.
    const char separator = DecimalSeparator();
    SetDecimalSeparator('.');
    TScriptEngine engine;
    engine.Name = "ECU[0] Cfg";
    ASSERT_TRUE(Load(engine, {{"Main", "bool Download() { return true; }"}}));

    // Without an OnLog handler, neither Run nor Log consults the clock.
    ClockCalls = 0;
    ASSERT_TRUE(engine.Run("Download"));
    engine.Log("text");
    EXPECT_EQ(ClockCalls.load(), 0);

    std::vector<std::string> lines;
    engine.OnLog = [&](const std::string& l) { lines.push_back(l); };
    ASSERT_TRUE(engine.Run("Download"));
    ASSERT_EQ(lines.size(), 1u);
    // The format is hour "h" minutes ":" seconds, the decimal separator, three-digit milliseconds
    // "s > ", then the text.
    EXPECT_EQ(lines[0], "09h05:07.042s > Exec:\tECU[0] Cfg::Download");
    EXPECT_TRUE(QRegularExpression(R"(^\d\dh\d\d:\d\d[.,]\d{3}s > Exec:\tECU\[0\] Cfg::Download$)")
                    .match(QString::fromStdString(lines[0]))
                    .hasMatch());

    // The separator is read as each line is written, so the change shows at once.
    SetDecimalSeparator(',');
    engine.Log("x");
    EXPECT_EQ(lines.back(), "09h05:07,042s > x");

    SetDecimalSeparator(separator);
    // A null clock goes back to the real time, so only the pattern is checked.
    TScriptEngine::SetLogClock(nullptr);
    engine.Log("now");
    EXPECT_TRUE(QRegularExpression(R"(^\d\dh\d\d:\d\d[.,]\d{3}s > now$)")
                    .match(QString::fromStdString(lines.back()))
                    .hasMatch())
        << lines.back();
}

// ---- Threads ------------------------------------------------------------------

TEST(ScriptEngineThreads, LastErrorIsPerThread)
{
    TScriptEngine engine;
    ASSERT_TRUE(Load(engine, {{"Main", "int Div(int x) { return 10 / x; }"}}));
    std::atomic<int> wrong{0};
    // Thread a sets the last error by failing calls, and thread b sets it directly. Each checks,
    // on every pass, that it sees only its own text.
    auto worker = [&](const std::string& own, bool runScript) {
        for (int i = 0; i < 1000; ++i) {
            if (runScript) {
                Variant r;
                engine.Call("Div 0", r); // "Division by zero"
            } else {
                TScriptEngine::SetLastError(own);
            }
            const std::string seen = TScriptEngine::GetLastError();
            if (seen != own)
                ++wrong;
        }
    };
    std::thread a(worker, std::string("Division by zero"), true);
    std::thread b(worker, std::string("other thread's text"), false);
    a.join();
    b.join();
    // Not one pass saw the other thread's text.
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ScriptEngineThreads, TerminateFromAnotherThreadStopsTheCall)
{
    TScriptEngine engine;
    ASSERT_TRUE(Load(engine, {{"Main", "void Spin() { while (true) { } }\nint One() { return 1; }"}}));
    std::atomic<bool> done{false};
    bool ok = true;
    Variant result;
    std::thread worker([&] {
        // Spin never returns on its own.
        ok = engine.Call("Spin", result);
        done = true;
    });
    // Terminate is sent only once the script is running, so it stops a call in progress.
    ASSERT_TRUE(WaitFor([&] { return engine.Running.load(); }));
    engine.Terminate(true);
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(ok);
    // A terminated call leaves the boolean false in the result.
    ASSERT_TRUE(result.IsBoolean());
    EXPECT_FALSE(result.RawBool());
    // The engine answers the next call.
    Variant r;
    // After the termination the engine still answers calls.
    ASSERT_TRUE(engine.Call("One", r));
    EXPECT_EQ(r.ToInt32(), 1);
}

TEST(ScriptEngineThreads, TerminateStopsTheWholeChain)
{
    TScriptEngine parent;
    TScriptEngine child;
    TScriptEngine::SetParent(&child, &parent);
    // Terminate on the child marks both engines of the chain as stopped.
    child.Terminate(true);
    EXPECT_TRUE(parent.Stopped());
    EXPECT_TRUE(child.Stopped());
    // Terminate(false) on the parent clears the stop on both engines.
    parent.Terminate(false);
    EXPECT_FALSE(parent.Stopped());
    EXPECT_FALSE(child.Stopped());
}

} // namespace
