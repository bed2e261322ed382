// A script held by the debugger never freezes or crashes the program: the
// main thread's requests on the held chain are refused at once (also when
// they re-enter a script held on the main thread), the actions that need the
// chain are disabled while it is held, Evaluate runs on the held script's
// thread, a frame destroyed during a hold on the main thread lets its
// engine live until the held call has returned, and resetting or ending an
// engine whose timer pass waits for the held chain ends that wait.
#include "modules/ScriptText.h"
#include "modules/ScriptVar.h"
#include "views/FrameEditScripts.h"

#include "modules/ScriptList.h"
#include "modules/ThreadedScript.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/SyntaxMemo.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<std::string> kModule = {
    "int Hits = 0;",                       // 1
    "int Last = 0;",                       // 2
    "void Mark(int v) {",                  // 3
    "  Hits = Hits + 1;",                  // 4
    "  Last = v;",                         // 5
    "}",                                   // 6
    "void Loop(int n) {",                  // 7
    "  for (int i = 0; i < n; i++) {",     // 8
    "    Mark(i);",                        // 9
    "  }",                                 // 10
    "}",                                   // 11
    "void Say(string s) {",                // 12
    "  LogLine(s);",                       // 13
    "}",                                   // 14
};
constexpr int kLoopLine = 9;
constexpr int kMarkLine = 4;

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string Bytes(const TDbVar* var)
{
    if (!var || var->Undefined())
        return std::string();
    return std::string(reinterpret_cast<const char*>(var->Data()), static_cast<std::size_t>(var->Size()));
}

// Runs `body` once the engine is held, inside the event loop of a script
// held on the main thread, then lets the script go on.
class THeldOnMain {
public:
    THeldOnMain(TScriptEngine* engine, std::function<void()> body)
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this, engine, body] {
            if (!engine->DebugHeld())
                return;
            FTimer.stop();
            body();
            Ran = true;
            engine->DebugPaused = false;
        });
        FTimer.start();
    }
    bool Ran = false;

private:
    QTimer FTimer;
};

class FrameEditScriptsHoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GlobalThreadSafe) {
            GlobalThreadSafe = new TThreadSafe;
            FOwnThreadSafe = true;
        }
        Var = AddScript(Node, "A", Join(kModule));
        Engine = new TThreadedScript;
        ASSERT_TRUE(List.Add(Engine, -1));
        ASSERT_TRUE(Engine->LoadFromNode(&Node));
        ASSERT_TRUE(Engine->Compile()) << TScriptEngine::GetLastError();
        Frame = std::make_unique<TFrameEditScripts>();
        Frame->resize(900, 520);
        Frame->show();
        Frame->SetScriptEngine(Engine);
        Frame->LoadScripts(false);
    }

    void TearDown() override
    {
        Engine->DebugPaused = false;
        Frame.reset();
        List.Clear();
        if (FOwnThreadSafe) {
            delete GlobalThreadSafe;
            GlobalThreadSafe = nullptr;
        }
    }

    bool WaitHeld() { return SpinUntil([&] { return Engine->DebugHeld(); }); }
    bool WaitIdle() { return SpinUntil([&] { return !Engine->Running.load() && Engine->TimerCount() == 0; }); }
    void RunOnTimer(const std::string& command) { ASSERT_GE(Engine->NewTimer(command, 0, 1, false), 0); }
    // Runs work that must not wait for the held script. Should it hang, a
    // watchdog releases the hold after 10 s so that the test fails instead of
    // hanging the suite; the answer is whether the watchdog had to.
    bool NeededRescue(const std::function<void()>& work)
    {
        std::atomic<bool> ended{false};
        std::atomic<bool> rescued{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 1000 && !ended.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ended.load()) {
                rescued = true;
                Engine->DebugPaused = false;
                Engine->Terminate(true);
            }
        });
        work();
        ended = true;
        watchdog.join();
        return rescued.load();
    }
    // The main thread's variable access is refused while the chain is held:
    // then the held script's own thread reads it.
    int Hits()
    {
        if (!Engine->DebugHeld())
            return Engine->GetVariable("Hits").ToInt32();
        std::string text;
        std::string error;
        return Frame->Evaluate("Hits", text, error) && error.empty() ? std::stoi(text) : -1;
    }

    TDialogRecorder Dialogs;
    TDbNode Node{"SCRIPTS"};
    TDbVar* Var = nullptr;
    TScriptList List;
    TThreadedScript* Engine = nullptr;
    std::unique_ptr<TFrameEditScripts> Frame;

private:
    bool FOwnThreadSafe = false;
};

} // namespace

// Every request of the main thread on a chain held on a timer thread fails
// at once; the script, held again at each turn of its loop, never hangs it.
TEST_F(FrameEditScriptsHoldTest, MainThreadRequestsOnAChainHeldElsewhereFailAtOnce)
{
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 3");
    ASSERT_TRUE(WaitHeld());

    struct TCase {
        const char* Name;
        std::function<bool()> Request; // true when it was carried out
    };
    const std::vector<TCase> cases = {
        {"Run", [&] { return Engine->Run("Mark 50"); }},
        {"Compile", [&] { return Engine->Compile(); }},
        {"SetModuleText", [&] { return Engine->SetModuleText(0, kModule); }},
        {"SaveILCode", [&] { return Engine->SaveILCode(); }},
        {"LoadFromNode", [&] { return Engine->LoadFromNode(&Node); }},
        {"Reset", [&] { Engine->Reset(); return Engine->ModuleCount() == 0; }},
        {"ScriptList", [&] {
             cscript::Variant result;
             const bool done = List.Call(0, "Mark 50", result);
             EXPECT_EQ(List.ErrorText, TScriptEngine::kHeldError);
             return done;
         }},
    };
    for (int turn = 0; turn < 2; ++turn) {
        for (const TCase& c : cases) {
            TScriptEngine::SetLastError("");
            EXPECT_FALSE(c.Request()) << c.Name;
            EXPECT_EQ(TScriptEngine::GetLastError(), TScriptEngine::kHeldError) << c.Name;
        }
        EXPECT_EQ(Engine->ModuleCount(), 1);
        // Continue: the loop comes back to the line and is held again.
        Frame->ActionRunExecute();
        ASSERT_TRUE(SpinUntil([&] { return Engine->DebugHeld() && Hits() == turn + 1; }));
    }
    Frame->ActionDeleteBreakPointExecute();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Hits(), 3);
    // Free again: the same requests are carried out.
    EXPECT_TRUE(Engine->Run("Mark 50"));
    EXPECT_EQ(Hits(), 4);
}

// A held child holds its whole chain: the main thread's requests on its
// parent fail at once as well, instead of waiting for the held script.
TEST_F(FrameEditScriptsHoldTest, RequestsOnTheParentOfAHeldChildFailAtOnce)
{
    auto* parent = new TThreadedScript;
    ASSERT_TRUE(List.Add(parent, -1));
    ASSERT_TRUE(Load(*parent, "int Seen = 0;\nvoid Note(int v) { Seen = v; }")) << TScriptEngine::GetLastError();
    TScriptEngine::SetParent(Engine, parent);
    ASSERT_EQ(Engine->Parent(), parent);
    ASSERT_TRUE(Engine->Compiled.load()) << TScriptEngine::GetLastError();

    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 1");
    ASSERT_TRUE(WaitHeld());

    struct TCase {
        const char* Name;
        std::function<bool()> Request; // true when it was carried out
    };
    const std::vector<TCase> cases = {
        {"Run", [&] { return parent->Run("Note 5"); }},
        {"Reset", [&] { parent->Reset(); return parent->ModuleCount() == 0; }},
        {"Compile", [&] { return parent->Compile(); }},
        {"ScriptList", [&] {
             cscript::Variant result;
             return List.Call(1, "Note 5", result);
         }},
    };
    const bool rescued = NeededRescue([&] {
        for (const TCase& c : cases) {
            TScriptEngine::SetLastError("");
            EXPECT_FALSE(c.Request()) << c.Name;
            EXPECT_EQ(TScriptEngine::GetLastError(), TScriptEngine::kHeldError) << c.Name;
        }
    });
    ASSERT_FALSE(rescued) << "a request on the parent waited for the held child";
    EXPECT_EQ(parent->ModuleCount(), 1);

    Frame->ActionDeleteBreakPointExecute();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Hits(), 1);
    EXPECT_EQ(parent->GetVariable("Seen").ToInt32(), 0);
    // Free again: the parent answers.
    EXPECT_TRUE(parent->Run("Note 5"));
    EXPECT_EQ(parent->GetVariable("Seen").ToInt32(), 5);
}

// Another thread waits for the held chain, as a timer of another engine does.
TEST_F(FrameEditScriptsHoldTest, OtherThreadsWaitForTheHeldChain)
{
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 1");
    ASSERT_TRUE(WaitHeld());
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::thread caller([&] {
        ok = Engine->Run("Mark 7");
        done = true;
    });
    // Still waiting while the script is held (the hold lasts until released).
    SpinUntil([&] { return done.load(); }, 200);
    EXPECT_FALSE(done.load());
    Frame->ActionDeleteBreakPointExecute();
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(Hits(), 2);
}

TEST_F(FrameEditScriptsHoldTest, ActionsThatNeedTheChainAreDisabledWhileHeld)
{
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 1");
    ASSERT_TRUE(WaitHeld());
    ASSERT_TRUE(SpinUntil([&] { return !Frame->ActionExecute->isEnabled(); }));
    for (QAction* action : {Frame->ActionCompile, Frame->ActionExecute, Frame->ActionInsert, Frame->ActionDelete,
                            Frame->ActionRename, Frame->ActionMove})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    for (QAction* action : {Frame->ActionRun, Frame->ActionSingleStep, Frame->ActionStepOver,
                            Frame->ActionSetBreakPoint, Frame->ActionDeleteBreakPoint, Frame->ActionEvaluate})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    // Enter in the command box (and F9) do not run while held.
    Frame->CommandBox()->setText("Mark 9");
    EXPECT_TRUE(Frame->EditCmdKeyPress(Qt::Key_Return));
    Frame->ActionExecuteExecute();
    EXPECT_EQ(Dialogs.Count(), 0);

    Frame->ActionRunExecute();
    ASSERT_TRUE(WaitIdle());
    Frame->TimerTimer();
    EXPECT_TRUE(Frame->ActionExecute->isEnabled());
    EXPECT_TRUE(Frame->ActionCompile->isEnabled());
    EXPECT_EQ(Hits(), 1);
}

TEST_F(FrameEditScriptsHoldTest, EnterInTheCommandBoxRunsTheCommand)
{
    Frame->CommandBox()->setText("Mark 4");
    EXPECT_FALSE(Frame->EditCmdKeyPress(Qt::Key_A));
    EXPECT_EQ(Hits(), 0);
    EXPECT_TRUE(Frame->EditCmdKeyPress(Qt::Key_Return));
    EXPECT_EQ(Hits(), 1);
    EXPECT_TRUE(Frame->EditCmdKeyPress(Qt::Key_Enter));
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 4);
    EXPECT_EQ(Hits(), 2);
}

// While a script is held on the main thread, events handled in its wait must
// not re-enter the held interpreter through the recursive chain lock.
TEST_F(FrameEditScriptsHoldTest, ReentryDuringAHoldOnTheMainThreadIsRefused)
{
    Frame->SetBreakPoint(0, kMarkLine);
    bool runRefused = false;
    bool listRefused = false;
    bool resetRefused = false;
    std::string error;
    THeldOnMain held(Engine, [&] {
        runRefused = !Engine->Run("Mark 9");
        error = TScriptEngine::GetLastError();
        cscript::Variant result;
        listRefused = !List.Call(0, "Mark 9", result);
        Engine->Reset();
        resetRefused = Engine->ModuleCount() == 1 && Engine->Compiled.load();
        Frame->ActionDeleteBreakPointExecute();
    });
    Frame->CommandBox()->setText("Mark 1");
    Frame->ActionExecuteExecute();
    EXPECT_TRUE(held.Ran);
    EXPECT_TRUE(runRefused);
    EXPECT_TRUE(listRefused);
    EXPECT_TRUE(resetRefused);
    EXPECT_EQ(error, TScriptEngine::kHeldError);
    // The actions are back as soon as the hold is over.
    EXPECT_TRUE(Frame->ActionExecute->isEnabled());
    // Only the held call itself ran.
    EXPECT_EQ(Hits(), 1);
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 1);
    EXPECT_FALSE(Engine->DebugHeld());
}

// Evaluate while held runs on the held script's thread, in its frame.
TEST_F(FrameEditScriptsHoldTest, EvaluateRunsOnTheHeldScriptsThread)
{
    // The hook holds what it counts by shared ownership: the engine and its
    // timer thread outlive this test's locals.
    struct TSeen {
        std::atomic<bool> OnMain{true};
        std::atomic<int> Lines{0};
    };
    const auto seen = std::make_shared<TSeen>();
    Engine->OnLog = [seen](const std::string&) {
        seen->OnMain = IsMainThread();
        ++seen->Lines;
    };
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 2");
    ASSERT_TRUE(WaitHeld());
    seen->Lines = 0;
    std::string text;
    std::string error;
    ASSERT_TRUE(Frame->Evaluate("LogLine(\"probe\")", text, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(seen->Lines.load(), 1);
    EXPECT_FALSE(seen->OnMain.load());
    ASSERT_TRUE(Frame->Evaluate("i * 10 + n", text, error));
    EXPECT_EQ(text, "2");
    // Through the action: the value is shown on the main thread.
    Dialogs.Enter("n + 1");
    Frame->ActionEvaluateExecute();
    EXPECT_EQ(Dialogs.Last().Text.toStdString(), "3");
    Frame->ActionRunExecute();
    ASSERT_TRUE(SpinUntil([&] { return Engine->DebugHeld() && Hits() == 1; }));
    ASSERT_TRUE(Frame->Evaluate("i * 10 + n", text, error));
    EXPECT_EQ(text, "12");

    // Nothing held: it runs in the idle interpreter on the main thread.
    Frame->ActionDeleteBreakPointExecute();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Frame->Evaluate("LogLine(\"idle\")", text, error));
    EXPECT_TRUE(seen->OnMain.load());
    Engine->OnLog = nullptr;
}

// Rebinding saves the edits first (the engine still has its node).
TEST_F(FrameEditScriptsHoldTest, RebindingSavesPendingEdits)
{
    Frame->Editor(0)->SetCaretPos(1, 1);
    Frame->Editor(0)->insert("// kept\n");
    ASSERT_TRUE(Frame->Modified());
    Frame->SetScriptEngine(nullptr);
    EXPECT_EQ(Bytes(Var).rfind("// kept\r\nint Hits = 0;\r\n", 0), 0u) << Bytes(Var);
    EXPECT_FALSE(Frame->Modified());

    // Also while a script of the engine is held: it is released first.
    Frame->SetScriptEngine(Engine);
    Frame->LoadScripts(false);
    ASSERT_TRUE(Engine->Compile()) << TScriptEngine::GetLastError();
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 2");
    ASSERT_TRUE(WaitHeld());
    Frame->Editor(0)->SetCaretPos(1, 1);
    Frame->Editor(0)->insert("// also\n");
    Frame->SetScriptEngine(nullptr);
    EXPECT_EQ(Bytes(Var).rfind("// also\r\n// kept\r\n", 0), 0u) << Bytes(Var);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Engine->DebugHeld());
}

// Destroying the frame lets a script held on a timer thread go on, with no
// breakpoint, pause or step request left behind to hold it again.
TEST_F(FrameEditScriptsHoldTest, DestroyingTheFrameReleasesAScriptHeldElsewhere)
{
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 3");
    ASSERT_TRUE(WaitHeld());
    // Stepped once: held again at the next line, with a request consumed.
    Frame->ActionSingleStepExecute();
    ASSERT_TRUE(SpinUntil([&] { return Engine->DebugHeld() && Frame->BreakPointLine() != kLoopLine; }));
    Frame->ActionStepOverExecute();
    ASSERT_TRUE(SpinUntil([&] { return Engine->DebugHeld(); }));
    Frame.reset();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Engine->DebugPaused.load());
    EXPECT_FALSE(Engine->DebugHeld());
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 3);
    // No hook is left in the interpreter: the same loop runs through.
    RunOnTimer("Loop 2");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 5);
}

// The frame's own engine runs the held call below the event that destroys
// the frame: it must outlive that call.
TEST(FrameEditScriptsOwnEngine, DestroyedDuringAHoldOnTheMainThread)
{
    TDialogRecorder dialogs;
    TDbNode node("SCRIPTS");
    AddScript(node, "A", Join(kModule));
    for (const bool deferred : {false, true}) {
        auto* frame = new TFrameEditScripts;
        TThreadedScript* own = frame->OwnEngine();
        ASSERT_TRUE(own->LoadFromNode(&node));
        ASSERT_TRUE(own->Compile()) << TScriptEngine::GetLastError();
        frame->LoadScripts(false);
        frame->show();
        frame->SetBreakPoint(0, kMarkLine);
        QPointer<TFrameEditScripts> alive(frame);
        bool aliveAfterDelete = false;
        THeldOnMain held(own, [&] {
            if (deferred) {
                frame->DeleteWhenFree();
                aliveAfterDelete = !alive.isNull();
            } else {
                delete frame;
            }
        });
        frame->CommandBox()->setText("Loop 3");
        frame->ActionExecuteExecute();
        EXPECT_TRUE(held.Ran) << dialogs.Last().Text.toStdString();
        if (deferred)
            EXPECT_TRUE(aliveAfterDelete);
        // Gone once the call has returned (and its engine with it; the leak
        // check of the sanitizer build sees an engine left behind).
        EXPECT_TRUE(SpinUntil([&] { return alive.isNull(); }));
        SpinUntil([] { return false; }, 50);
    }
}

// A timer pass of another engine that calls into the held module waits for
// it; resetting or ending that engine on the main thread stops the pass
// instead of waiting for a hold that only the main thread can release.
TEST_F(FrameEditScriptsHoldTest, EndingAnEngineWhoseTimerWaitsForTheHeldChain)
{
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 1");
    ASSERT_TRUE(WaitHeld());

    struct TCase {
        const char* Name;
        std::function<void(std::unique_ptr<TThreadedScript>&)> End;
    };
    const std::vector<TCase> cases = {
        {"Reset", [](std::unique_ptr<TThreadedScript>& e) { e->Reset(); }},
        {"Destroy", [](std::unique_ptr<TThreadedScript>& e) { e.reset(); }},
    };
    TDbNode callerNode{"SCRIPTS"};
    AddScript(callerNode, "B", Join({"void Poke() {", "  Call(\"Mark 40\");", "}"}));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the engine whose timer thread sets them.
        std::atomic<bool> calling{false};
        std::atomic<bool> answered{false};
        std::atomic<bool> result{true};
        auto caller = std::make_unique<TThreadedScript>();
        ASSERT_TRUE(caller->LoadFromNode(&callerNode));
        ASSERT_TRUE(caller->Compile()) << TScriptEngine::GetLastError();
        caller->CallAccess = [&](int, const std::string& command) {
            calling = true;
            result = Engine->Run(command);
            answered = true;
            return result.load();
        };
        ASSERT_GE(caller->NewTimer("Poke", 0, 1, false), 0);
        ASSERT_TRUE(SpinUntil([&] { return calling.load(); }));
        // Waiting for the held chain, as other threads do.
        SpinUntil([&] { return answered.load(); }, 100);
        EXPECT_FALSE(answered.load());

        ASSERT_FALSE(NeededRescue([&] { c.End(caller); })) << "ending the engine waited for the held script";
        // The waiting call was given up, not run.
        EXPECT_TRUE(answered.load());
        EXPECT_FALSE(result.load());
        EXPECT_TRUE(Engine->DebugHeld());
        caller.reset();
    }
    // The module's script goes on when released; the given-up calls never ran.
    Frame->ActionDeleteBreakPointExecute();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Hits(), 1);
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 0);
}

// Two timer passes in a row: the middle engine's pass waits for the held
// module, the outer one waits for the middle engine, busy but not held.
// Resetting the outer engine, then the middle one, ends both waits.
TEST_F(FrameEditScriptsHoldTest, NestedWaitsForTheHeldChainEndWithTheirEngines)
{
    Frame->SetBreakPoint(0, kLoopLine);
    RunOnTimer("Loop 1");
    ASSERT_TRUE(WaitHeld());

    // Declared before the engines whose timer threads set them.
    std::atomic<int> calls{0};
    std::atomic<int> answers{0};
    std::atomic<bool> middleResult{true};
    std::atomic<bool> outerResult{true};
    std::string outerError;
    TDbNode node{"SCRIPTS"};
    AddScript(node, "C", Join({"void Poke() {", "  Call(\"Mark 40\");", "}"}));
    auto middle = std::make_unique<TThreadedScript>();
    auto outer = std::make_unique<TThreadedScript>();
    for (TThreadedScript* e : {middle.get(), outer.get()}) {
        ASSERT_TRUE(e->LoadFromNode(&node));
        ASSERT_TRUE(e->Compile()) << TScriptEngine::GetLastError();
    }
    middle->CallAccess = [&](int, const std::string& command) {
        ++calls;
        middleResult = Engine->Run(command);
        ++answers;
        return middleResult.load();
    };
    outer->CallAccess = [&](int, const std::string& command) {
        ++calls;
        outerResult = middle->Run(command);
        outerError = TScriptEngine::GetLastError();
        ++answers;
        return outerResult.load();
    };
    ASSERT_GE(middle->NewTimer("Poke", 0, 1, false), 0);
    ASSERT_TRUE(SpinUntil([&] { return calls.load() == 1; }));
    ASSERT_GE(outer->NewTimer("Poke", 0, 1, false), 0);
    ASSERT_TRUE(SpinUntil([&] { return calls.load() == 2; }));
    SpinUntil([&] { return answers.load() > 0; }, 100);
    EXPECT_EQ(answers.load(), 0);

    int answeredAfterOuter = -1;
    ASSERT_FALSE(NeededRescue([&] {
        outer->Reset();
        answeredAfterOuter = answers.load();
        middle->Reset();
    })) << "resetting an engine waited for the held script";
    // The outer pass gave up on the busy middle engine, which still waited.
    EXPECT_EQ(answeredAfterOuter, 1);
    EXPECT_FALSE(outerResult.load());
    EXPECT_EQ(outerError, "Script stopped.");
    EXPECT_EQ(answers.load(), 2);
    EXPECT_FALSE(middleResult.load());
    EXPECT_TRUE(Engine->DebugHeld());

    Frame->ActionDeleteBreakPointExecute();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Hits(), 1);
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 0);
}
