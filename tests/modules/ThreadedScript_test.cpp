// The threaded engine: its System and Forms functions, timers run by scripts,
// dialogs answered through the recorder from the timer thread and from the
// main thread, the shared progress window, and resetting an engine whose
// timer waits for the main thread.
#include "modules/FormProgress.h"
#include "ScriptText.h"
#include "modules/ThreadedScript.h"

#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "tree/ThreadSafe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

using cscript::Variant;

namespace {

// Runs a command on a thread of its own while the main thread turns its queue.
bool RunOffMain(TScriptEngine& engine, const std::string& command, Variant* result = nullptr,
                std::string* error = nullptr)
{
    // Call runs on the worker thread. Meanwhile the main thread sits in SpinUntil, which serves
    // the queue, so dialogs sent to it get answered. The result and the last error are taken on
    // the worker right after the call.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread t([&] {
        Variant r;
        ok = engine.Call(command, r);
        if (result)
            *result = r;
        if (error)
            *error = TScriptEngine::GetLastError();
        done = true;
    });
    // Waits up to a long limit. The thread is joined either way before the outcome is checked.
    const bool finished = SpinUntil([&] { return done.load(); }, 120000);
    t.join();
    EXPECT_TRUE(finished);
    return ok;
}

// Each test gets its own global thread-safe object. Recorder, a member, answers the dialogs the
// scripts raise.
class ThreadedScriptTest : public ::testing::Test {
protected:
    void SetUp() override { GlobalThreadSafe = new TThreadSafe; }
    void TearDown() override
    {
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
    }
    TDialogRecorder Recorder;
};

// A new engine registers 16 functions in a fixed order. Each has its declaration, one of two
// categories, and an empty description.
TEST_F(ThreadedScriptTest, FunctionsAreRegisteredWithTheirDeclarations)
{
    TCppScript engine;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"procedure Terminate(ErrorMessage: string)", "Orlix - System"},
        {"procedure Sleep(Delay: integer)", "Orlix - System"},
        {"function  NewTimer(Cmd: string; Delay: integer; FineAdjust: boolean=true):integer", "Orlix - System"},
        {"function  NewTimer2(Cmd: string; Delay: integer; Count: integer; FineAdjust: boolean=true):integer",
         "Orlix - System"},
        {"procedure DeleteTimer(Handle: integer)", "Orlix - System"},
        {"procedure DeleteTimers()", "Orlix - System"},
        {"function  Call(CmdLine: string; ThreadIndex: integer = 0):boolean", "Orlix - System"},
        {"procedure LogLine(Line: string)", "Orlix - System"},
        {"function Floor(e: extended):integer", "Orlix - System"},
        {"procedure InitProgress(From: integer; To: integer; Title: string=''; Msg: string='')", "Orlix - Forms"},
        {"procedure Progress(Percent: integer; Msg: string='')", "Orlix - Forms"},
        {"procedure ShowMessage(Msg: string='')", "Orlix - Forms"},
        {"function  ShowYesNo(Prompt: string):boolean", "Orlix - Forms"},
        {"function  ShowOkCancel(Prompt: string):boolean", "Orlix - Forms"},
        {"function  ShowInputBox(Caption: string; Prompt: string; Default: string)", "Orlix - Forms"},
        {"procedure SetProperty(Name: string; Value: string)", "Orlix - Forms"},
    };
    const cscript::SymbolList symbols = engine.GetScript()->Symbols();
    ASSERT_EQ(symbols.functions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(symbols.functions[i].declaration, expected[i].first);
        EXPECT_EQ(symbols.functions[i].category, expected[i].second);
        EXPECT_EQ(symbols.functions[i].description, "");
    }
    // The registration survives a reset and a compile.
    ASSERT_TRUE(Load(engine, "int F() { return Floor(1.5); }"));
    EXPECT_EQ(engine.GetScript()->Symbols().functions.size(), expected.size() + 1);
}

TEST_F(ThreadedScriptTest, FloorAndProceduresReturnZero)
{
    TCppScript engine;
    // Floor rounds toward negative infinity: -1.5 gives -2, 2.7 gives 2, -3.0 stays -3.
    ASSERT_TRUE(Load(engine, "variant F(double x) { return Floor(x); }\n"
                             "variant L() { return LogLine(\"x\"); }"))
        << TScriptEngine::GetLastError();
    const std::vector<std::pair<double, int>> cases = {{-1.5, -2}, {2.0, 2}, {2.7, 2}, {-0.0, 0}, {-3.0, -3}};
    for (const auto& [x, expected] : cases) {
        // Command arguments are integers or texts: hand the double in directly.
        const Variant value = engine.GetScript()->CallFunction("F", std::vector<Variant>{Variant(x)});
        EXPECT_EQ(value.ToInt32(), expected) << x;
    }
    // LogLine is a procedure, but used as a value it yields the integer 0.
    Variant r;
    ASSERT_TRUE(engine.Call("L", r));
    ASSERT_TRUE(r.IsInteger());
    EXPECT_EQ(r.RawInt(), 0);
}

// NewTimer2's third argument is a run count. Bump runs three times, then the timer goes by itself
// and the count returns to 0. The first handle given is 0.
TEST_F(ThreadedScriptTest, CountedScriptTimerRunsThreeTimes)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "int Bumps = 0;\nint Handle = -2;\n"
                             "void Bump() { Bumps = Bumps + 1; }\n"
                             "void Start() { Handle = NewTimer2(\"Bump\", 10, 3); }\n"
                             "int Fill() { int n = 0; while (NewTimer(\"Nothing\", 100000) >= 0) n = n + 1; return n; }"))
        << TScriptEngine::GetLastError();
    ASSERT_TRUE(engine.Run("Start"));
    EXPECT_EQ(engine.GetVariable("Handle").ToInt32(), 0);
    ASSERT_TRUE(SpinUntil([&] { return engine.TimerCount() == 0; }, 60000));
    EXPECT_EQ(engine.GetVariable("Bumps").ToInt32(), 3);

    // All 64 slots taken: the next NewTimer answers -1.
    Variant n;
    ASSERT_TRUE(engine.Call("Fill", n));
    EXPECT_EQ(n.ToInt32(), 64);
    EXPECT_EQ(engine.TimerCount(), 64);
    engine.DeleteTimers();
    EXPECT_EQ(engine.TimerCount(), 0);
}

// Terminate with a text fails the call, makes that text the last error and leaves a false boolean
// result. With an empty text the earlier error stays and is what OnError receives. The engine
// still runs later calls.
TEST_F(ThreadedScriptTest, TerminateSetsOrKeepsTheError)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "bool Boom() { Terminate(\"boom\"); return true; }\n"
                             "bool Quiet() { Terminate(\"\"); return true; }\n"
                             "int After() { return 5; }"));
    Variant r;
    EXPECT_FALSE(engine.Call("Boom", r));
    EXPECT_EQ(TScriptEngine::GetLastError(), "boom");
    ASSERT_TRUE(r.IsBoolean());
    EXPECT_FALSE(r.RawBool());

    TScriptEngine::SetLastError("earlier text");
    std::string reported;
    engine.OnError = [&](const std::string& t) { reported = t; };
    EXPECT_FALSE(engine.Call("Quiet", r));
    EXPECT_EQ(TScriptEngine::GetLastError(), "earlier text");
    EXPECT_EQ(reported, "earlier text");
    ASSERT_TRUE(engine.Call("After", r));
    EXPECT_EQ(r.ToInt32(), 5);
}

// Sleep(-1) never ends by itself. Terminate(true) from the main thread ends it, and Run reports
// failure. The 50 ms wait gives the script time to reach Sleep after Running turns true.
TEST_F(ThreadedScriptTest, SleepIsEndedByTerminate)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "bool Forever() { Sleep(-1); return true; }"));
    std::atomic<bool> done{false};
    bool ok = true;
    std::thread t([&] {
        ok = engine.Run("Forever");
        done = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return engine.Running.load(); }, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine.Terminate(true);
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }, 60000));
    t.join();
    EXPECT_FALSE(ok);
}

// Without CallAccess, Call answers false and leaves the last error as it was. Without WriteAccess,
// SetProperty is dropped and the run still succeeds.
TEST_F(ThreadedScriptTest, CallAndSetPropertyNeedTheirAccess)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "bool C() { return Call(\"Read 1\", 2); }\n"
                             "void P() { SetProperty(\"Caption\", \"Pump\"); }"));
    TScriptEngine::SetLastError("untouched");
    Variant r;
    ASSERT_TRUE(engine.Call("C", r));
    EXPECT_FALSE(r.ToBool());
    EXPECT_EQ(TScriptEngine::GetLastError(), "untouched");
    ASSERT_TRUE(engine.Run("P")); // nothing to write to: nothing happens

    std::vector<std::pair<int, std::string>> calls;
    // With the accesses set, Call hands over its command text and thread index. A written property
    // can then be read back through ReadProperty.
    engine.CallAccess = [&](int index, const std::string& command) {
        calls.emplace_back(index, command);
        return true;
    };
    std::map<std::string, std::string> shared;
    engine.WriteAccess = [&](const std::string& n, const std::string& v) { shared[n] = v; };
    engine.ReadAccess = [&](const std::string& n) { return shared.count(n) ? shared[n] : std::string(); };
    ASSERT_TRUE(engine.Call("C", r));
    EXPECT_TRUE(r.ToBool());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 2);
    EXPECT_EQ(calls[0].second, "Read 1");
    ASSERT_TRUE(engine.Run("P"));
    EXPECT_EQ(engine.ReadProperty("Caption"), "Pump");
}

// Each call runs on a worker, so its dialog goes to the main thread, where the recorder answers
// it. A cancelled input box yields "__Cancel"; an empty entry yields an empty text.
TEST_F(ThreadedScriptTest, DialogsFromAnotherThreadAreAnsweredOnTheMainThread)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "string In() { return ShowInputBox(\"C\", \"P\", \"D\"); }\n"
                             "bool Yes() { return ShowYesNo(\"Go on?\"); }\n"
                             "bool Ok() { return ShowOkCancel(\"Sure?\"); }\n"
                             "void Msg() { ShowMessage(\"Done\"); }"));
    Variant r;
    Recorder.Cancel();
    ASSERT_TRUE(RunOffMain(engine, "In", &r));
    EXPECT_EQ(r.ToString(), "__Cancel");
    Recorder.Enter("");
    ASSERT_TRUE(RunOffMain(engine, "In", &r));
    EXPECT_EQ(r.ToString(), "");
    Recorder.Enter("Caf\xC3\xA9");
    ASSERT_TRUE(RunOffMain(engine, "In", &r));
    EXPECT_EQ(r.ToString(), "Caf\xE9"); // Windows-1252 on the script side
    // The recorder keeps the last request; for an input box, that is its caption, prompt and
    // default text.
    auto input = Recorder.Last();
    EXPECT_TRUE(input.IsInput);
    EXPECT_EQ(input.Caption, "C");
    EXPECT_EQ(input.Prompt, "P");
    EXPECT_EQ(input.Text, "D");

    // A yes/no question shows with the caption "Warning" and Yes and No buttons, and pressing No
    // gives false. The ok/cancel question gets Ok and Cancel buttons.
    Recorder.Press(QMessageBox::No);
    ASSERT_TRUE(RunOffMain(engine, "Yes", &r));
    EXPECT_FALSE(r.ToBool());
    EXPECT_EQ(Recorder.Last().Caption, "Warning");
    EXPECT_EQ(Recorder.Last().Text, "Go on?");
    EXPECT_EQ(Recorder.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
    Recorder.Press(QMessageBox::Ok);
    ASSERT_TRUE(RunOffMain(engine, "Ok", &r));
    EXPECT_TRUE(r.ToBool());
    EXPECT_EQ(Recorder.Last().Buttons, QMessageBox::Ok | QMessageBox::Cancel);

    // Not awaited: the call returns before the box shows; the queue shows it later.
    const int before = Recorder.Count();
    ASSERT_TRUE(RunOffMain(engine, "Msg"));
    ASSERT_TRUE(SpinUntil([&] { return Recorder.Count() == before + 1; }));
    EXPECT_EQ(Recorder.Last().Text, "Done");

    // From the main thread every box runs at once.
    Recorder.Cancel();
    ASSERT_TRUE(engine.Call("In", r));
    EXPECT_EQ(r.ToString(), "__Cancel");
    ASSERT_TRUE(engine.Run("Msg"));
    EXPECT_EQ(Recorder.Last().Text, "Done");
    // Cancel gives the same answer on the main thread. Unused of 0 shows every prepared answer was
    // taken.
    EXPECT_EQ(Recorder.Unused(), 0);
}

// Looks at the progress window while the script waits for a question that
// comes after its progress calls in the queue.
class TProgressProbe : public TDialogRecorder {
public:
    // Runs when the script's question is asked. The progress calls were queued before it, so the
    // window already shows their effect. It notes the shared window's title, position, message and
    // visibility, saves a picture when a path is set, then answers as the plain recorder.
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        if (TFormProgress* w = TThreadedScript::ProgressWindow()) {
            Seen = true;
            Title = w->windowTitle();
            Value = w->Position();
            Text = w->Message();
            Visible = w->isVisible();
            if (!ShotPath.isEmpty())
                w->grab().save(ShotPath);
        }
        return TDialogRecorder::Message(request);
    }
    bool Seen = false;
    bool Visible = false;
    QString Title;
    int Value = -1;
    std::string Text;
    QString ShotPath;
};

// Uses no fixture, so it makes its own global object. The inner block destroys the probe and
// engine before that object is deleted.
TEST(ThreadedScriptProgress, WindowLivesDuringTheCallOnly)
{
    GlobalThreadSafe = new TThreadSafe;
    {
        TProgressProbe probe;
        // An optional directory from the environment receives a picture of the window.
        const QByteArray shots = qgetenv("KESTRUNE_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            probe.ShotPath = QDir(QString::fromLocal8Bit(shots)).filePath("progress.png");
        TCppScript engine;
        ASSERT_TRUE(Load(engine, "bool Flash() {\n"
                                 "  InitProgress(0, 100, \"Flash\", \"\");\n"
                                 "  Progress(50, \"Erasing\");\n"
                                 "  return ShowOkCancel(\"Erase?\");\n"
                                 "}"));
        probe.Press(QMessageBox::Ok);
        Variant r;
        // Started on a worker, the call sends its progress steps and then its question to the main
        // thread. The probe answers Ok, so the result is true.
        ASSERT_TRUE(RunOffMain(engine, "Flash", &r));
        EXPECT_TRUE(r.ToBool());
        EXPECT_TRUE(probe.Seen);
        EXPECT_TRUE(probe.Visible);
        EXPECT_EQ(probe.Title, "Flash");
        EXPECT_EQ(probe.Value, 50);
        EXPECT_EQ(probe.Text, "Erasing");
        // The close queued after the call.
        ASSERT_TRUE(SpinUntil([] { return TThreadedScript::ProgressWindow() == nullptr; }));
        EXPECT_FALSE(engine.ProgressUser());

        // Without waiting for anything the window still closes after the call.
        ASSERT_TRUE(Load(engine, "void Quick() { InitProgress(0, 10, \"Q\"); Progress(5); }"));
        ASSERT_TRUE(RunOffMain(engine, "Quick"));
        // Once the queue is empty, the window is gone and no engine uses it.
        ASSERT_TRUE(SpinUntil([] { return GlobalThreadSafe->QueueCount() == 0; }));
        EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);
        EXPECT_EQ(TThreadedScript::ProgressUsers(), 0);
    }
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
}

// A service run on the main thread keeps its progress window up to its own
// end, while other calls on the same engine run and end meanwhile (a view's
// refresh that the window's event processing lets through, a timer's pass):
// only the end of the call that opened the window closes it.
TEST(ThreadedScriptProgress, OtherCallsEndingDuringAServiceLeaveItsWindow)
{
    GlobalThreadSafe = new TThreadSafe;
    {
        TProgressProbe probe;
        TCppScript engine;
        ASSERT_TRUE(Load(engine, "int Others = 0;\n"
                                 "void Other() { Others = Others + 1; }\n"
                                 "void Tick() { Others = Others + 1; }\n"
                                 "bool Update() {\n"
                                 "  NewTimer(\"Tick\", 1);\n"
                                 "  InitProgress(0, 100, \"Firmware update\", \"Sending\");\n"
                                 "  for (int i = 1; i <= 100; i = i + 1) {\n"
                                 "    Progress(i, IntToStr(i));\n"
                                 "    Sleep(2);\n"
                                 "  }\n"
                                 "  ShowMessage(\"The update has ended\");\n"
                                 "  return true;\n"
                                 "}"))
            << TScriptEngine::GetLastError();
        // Between two steps of the bar, a view's refresh calls the engine.
        int refreshes = 0;
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, [&] {
            // Stopped first, so this handler runs once even if the engine's call lets events
            // through again.
            refresh.stop();
            if (engine.Run("Other"))
                ++refreshes;
        });
        refresh.start(0);
        ASSERT_TRUE(engine.Run("Update")) << TScriptEngine::GetLastError();
        EXPECT_EQ(refreshes, 1);
        EXPECT_TRUE(probe.Seen);
        EXPECT_TRUE(probe.Visible);
        EXPECT_EQ(probe.Title, "Firmware update");
        EXPECT_EQ(probe.Value, 100);
        // The service's own end closed it.
        EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);
        EXPECT_FALSE(engine.ProgressUser());
        // The Tick timer keeps running after Update. Deleting it and draining the queue shows that
        // nothing reopens the window.
        engine.DeleteTimers();
        ASSERT_TRUE(SpinUntil([] { return GlobalThreadSafe->QueueCount() == 0; }));
        EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);
        EXPECT_EQ(TThreadedScript::ProgressUsers(), 0);
    }
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
}

// The first InitProgress opens the window, and the second joins it while keeping the first title.
// An empty message shows as a blank. DoInitProgress with -1, -1 gives up an engine's use, counted
// once per engine, and the window closes when the last user leaves.
TEST(ThreadedScriptProgress, TwoEnginesShareOneWindow)
{
    TCppScript a;
    TCppScript b;
    a.DoInitProgress(0, 100, QByteArray("Update"), QByteArray("Erasing"));
    TFormProgress* window = TThreadedScript::ProgressWindow();
    ASSERT_NE(window, nullptr);
    b.DoInitProgress(0, 100, QByteArray(""), QByteArray(""));
    EXPECT_EQ(TThreadedScript::ProgressWindow(), window);
    EXPECT_EQ(TThreadedScript::ProgressUsers(), 2);
    EXPECT_EQ(window->windowTitle(), "Update");
    EXPECT_EQ(window->Message(), " "); // an empty message shows a blank
    a.DoProgress(40, QByteArray("Writing"));
    EXPECT_EQ(window->Position(), 40);

    // After a's first release the window stays for b. A repeat release by a leaves the count at 1.
    a.DoInitProgress(-1, -1, QByteArray(""), QByteArray(""));
    EXPECT_EQ(TThreadedScript::ProgressWindow(), window);
    a.DoInitProgress(-1, -1, QByteArray(""), QByteArray("")); // a second close changes nothing
    EXPECT_EQ(TThreadedScript::ProgressUsers(), 1);
    b.DoInitProgress(-1, -1, QByteArray(""), QByteArray(""));
    EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);
    // Progress without a window does nothing.
    b.DoProgress(10, QByteArray("x"));
    EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);

    // A destroyed engine gives up its use.
    {
        // When c goes out of scope it gives up its use, closing the window it alone held.
        TCppScript c;
        c.DoInitProgress(0, 100, QByteArray("C"), QByteArray(""));
        ASSERT_NE(TThreadedScript::ProgressWindow(), nullptr);
    }
    EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);
    EXPECT_EQ(TThreadedScript::ProgressUsers(), 0);

    // A reset engine closes its window too.
    a.DoInitProgress(0, 100, QByteArray("A"), QByteArray(""));
    ASSERT_NE(TThreadedScript::ProgressWindow(), nullptr);
    a.Reset();
    EXPECT_FALSE(a.ProgressUser());
    EXPECT_EQ(TThreadedScript::ProgressWindow(), nullptr);
}

// The timer's question is queued for the main thread, which never serves it here. Reset still
// returns: it drops the queued question, stops the timers and clears Compiled. The recorder never
// sees the box.
TEST_F(ThreadedScriptTest, ResetReleasesATimerWaitingForTheMainThread)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "bool Asking = false;\n"
                             "void Ask() { Asking = true; ShowYesNo(\"Still there?\"); }\n"
                             "void Start() { NewTimer(\"Ask\", 10); }"));
    ASSERT_TRUE(engine.Run("Start"));
    // The main thread does not turn its queue: the timer's question waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (GlobalThreadSafe->QueueCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(GlobalThreadSafe->QueueCount(), 1);
    engine.Reset(); // returns: the question is released, the timers stop
    EXPECT_EQ(engine.TimerCount(), 0);
    EXPECT_FALSE(engine.Compiled.load());
    EXPECT_EQ(GlobalThreadSafe->QueueCount(), 0);
    EXPECT_EQ(Recorder.Count(), 0); // the question was never shown
}

// Spin never returns, yet Reset still stops it, clearing Running and the timers.
TEST_F(ThreadedScriptTest, ResetStopsATimerScriptThatNeverEnds)
{
    TCppScript engine;
    ASSERT_TRUE(Load(engine, "bool Spinning = false;\n"
                             "void Spin() { Spinning = true; while (true) { } }\n"
                             "void Start() { NewTimer2(\"Spin\", 1, 1); }"));
    ASSERT_TRUE(engine.Run("Start"));
    ASSERT_TRUE(SpinUntil([&] { return engine.Running.load(); }));
    engine.Reset();
    EXPECT_FALSE(engine.Running.load());
    EXPECT_EQ(engine.TimerCount(), 0);
}

// Eight timers call Tick every 1 ms, and leaving the block destroys the engine. No run is counted
// in the 30 ms after, so no timer runs once destruction has returned.
TEST_F(ThreadedScriptTest, DestroyingAnEngineWithRunningTimers)
{
    std::atomic<int> runs{0};
    {
        TCppScript engine;
        engine.CallAccess = [&](int, const std::string&) {
            ++runs;
            return true;
        };
        ASSERT_TRUE(Load(engine, "void Tick() { Call(\"x\"); Sleep(2); }\n"
                                 "void Start() { for (int i = 0; i < 8; i = i + 1) NewTimer(\"Tick\", 1); }"))
            << TScriptEngine::GetLastError();
        ASSERT_TRUE(engine.Run("Start"));
        ASSERT_TRUE(SpinUntil([&] { return runs.load() > 10; }));
    }
    const int after = runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(runs.load(), after);
}

} // namespace
