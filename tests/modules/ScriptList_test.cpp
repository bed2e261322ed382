// The script list of a module: the walk up the chain, numeric results, the
// limit of eight engines, shared variables and running a window method while
// no timer of the module fires.
#include "modules/ScriptList.h"
#include "ScriptText.h"

#include "support/EventLoop.h"
#include "tree/DbTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

using cscript::Variant;

namespace {

// Each test starts with a fresh global thread-safe object and a list of two engines: Cfg at index
// 0, added with -1 so it has no parent, and Db at index 1, added under engine 0. Engines given to
// Add are never deleted here, so the accepted ones belong to the list.
class ScriptListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalThreadSafe = new TThreadSafe;
        List = std::make_unique<TScriptList>();
        Cfg = new TCppScript;
        Db = new TCppScript;
        Cfg->Name = "Cfg";
        Db->Name = "Db";
        ASSERT_TRUE(List->Add(Cfg, -1));
        ASSERT_TRUE(List->Add(Db, 0));
    }
    void TearDown() override
    {
        // The list is released before the global object, whose queue it uses for its deferred
        // runners.
        List.reset();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
    }
    // Counted by the engines' timer threads, which run until List goes:
    // declared before it, it outlives them.
    std::atomic<int> Fires{0};
    std::unique_ptr<TScriptList> List;
    // Non-owning views of the two engines the list holds, used to load scripts and check links.
    TCppScript* Cfg = nullptr;
    TCppScript* Db = nullptr;
};

// Add takes a parent index. The new engine becomes that parent's child and points back to it. A
// parent holds one child, so a second engine under 0 is still accepted but gets no parent.
TEST_F(ScriptListTest, AddLinksTheDatabaseEngineUnderTheConfiguration)
{
    EXPECT_EQ(List->Count(), 2);
    EXPECT_EQ(Db->Parent(), Cfg);
    EXPECT_EQ(Cfg->Child(), Db);
    // A third engine under 0 finds it taken: it stays unlinked.
    auto* extra = new TCppScript;
    ASSERT_TRUE(List->Add(extra, 0));
    EXPECT_EQ(extra->Parent(), nullptr);
}

// Run(1, name) starts at Db and climbs to Cfg. From the cases: false gives 0 and ends the walk,
// and true gives -1. An integer is returned as it is, so Db's 7 stands even though Cfg would
// answer true. A procedure, a name nobody defines, or nothing compiled at all gives 1.
TEST_F(ScriptListTest, ChainWalk)
{
    struct TCase {
        const char* Name;
        const char* DbText; // null: not compiled
        const char* CfgText;
        int Expected;
        const char* Log;
    };
    const TCase cases[] = {
        {"false in Db stops the walk", "bool Download() { return false; }", "bool Download() { return true; }", 0,
         ""},
        {"only Cfg defines it", "int Other() { return 1; }", "bool Download() { return true; }", -1, ""},
        {"a number", "int Download() { return 7; }", "bool Download() { return true; }", 7, ""},
        {"a procedure", "void Download() { SetProperty(\"Log\", \"Db\"); }", "int Other() { return 1; }", 1,
         "Db"},
        {"nobody defines it", "int Other() { return 1; }", "int Another() { return 1; }", 1, ""},
        {"nothing compiled", nullptr, nullptr, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Log and both engines are shared by all cases, so they are cleared before each one;
        // otherwise a script from an earlier case would still answer.
        List->WriteVariable("Log", "");
        Cfg->Reset();
        Db->Reset();
        if (c.CfgText) {
            ASSERT_TRUE(Load(*Cfg, c.CfgText)) << TScriptEngine::GetLastError();
        }
        if (c.DbText) {
            ASSERT_TRUE(Load(*Db, c.DbText)) << TScriptEngine::GetLastError();
        }
        // Log shows which scripts ran. Only the procedure case writes it, through SetProperty,
        // into the list's shared variables.
        EXPECT_EQ(List->Run(1, "Download"), c.Expected);
        EXPECT_EQ(List->ReadVariable("Log"), c.Log);
    }
    // After the last case nothing is compiled. Call still reports success but leaves the result
    // without a value, while Run answers 1.
    Variant r;
    EXPECT_TRUE(List->Call(1, "Download", r));
    EXPECT_FALSE(VarHasValue(r));
}

// Both engines share one CallAccess, so each script's Call appends its text to one string in the
// order the walk reaches them.
TEST_F(ScriptListTest, ProcedureOrderIsChildThenParent)
{
    std::string order;
    Cfg->CallAccess = [&](int, const std::string& who) {
        order += (order.empty() ? "" : ",") + who;
        return true;
    };
    Db->CallAccess = Cfg->CallAccess;
    ASSERT_TRUE(Load(*Cfg, "void Log1() { Call(\"Cfg\"); }"));
    ASSERT_TRUE(Load(*Db, "void Log1() { Call(\"Db\"); }"));
    // Procedures give no result to stop on, so the walk visits every level and Run answers 1.
    EXPECT_EQ(List->Run(1, "Log1"), 1);
    EXPECT_EQ(order, "Db,Cfg");
    // From engine 0 the walk starts there: the child is not visited.
    order.clear();
    EXPECT_EQ(List->Run(0, "Log1"), 1);
    EXPECT_EQ(order, "Cfg");
}

// Terminate in Db ends the walk at once. Run answers 0 and ErrorText carries the script's text.
// Cfg's Download never runs, so its shared variable stays empty.
TEST_F(ScriptListTest, FailureStopsTheWalkWithItsText)
{
    ASSERT_TRUE(Load(*Cfg, "bool Download() { SetProperty(\"Cfg\", \"ran\"); return true; }"));
    ASSERT_TRUE(Load(*Db, "void Download() { Terminate(\"boom\"); }"));
    EXPECT_EQ(List->Run(1, "Download"), 0);
    EXPECT_EQ(List->ErrorText, "boom");
    EXPECT_EQ(List->ReadVariable("Cfg"), "");
}

// A text result is read as a number: "12" gives 12, while "abc" fails the call with 0 and sets
// ErrorText.
TEST_F(ScriptListTest, TextResultThatIsNoNumberFailsTheCall)
{
    ASSERT_TRUE(Load(*Db, "string Download() { return \"abc\"; }\nstring Number() { return \"12\"; }"));
    EXPECT_EQ(List->Run(1, "Download"), 0);
    EXPECT_FALSE(List->ErrorText.empty());
    EXPECT_EQ(List->Run(1, "Number"), 12);
}

// The loop starts at 2 because the fixture already added two engines; reaching a count of 8 shows
// kMaxEngines is 8. The refused engine stays with its unique_ptr, and the refusal text goes to
// both ErrorText and the engines' last error.
TEST_F(ScriptListTest, NinthEngineIsRefused)
{
    std::vector<TScriptEngine*> added;
    for (int i = 2; i < TScriptList::kMaxEngines; ++i)
        ASSERT_TRUE(List->Add(new TCppScript, -1));
    EXPECT_EQ(List->Count(), 8);
    auto ninth = std::make_unique<TCppScript>();
    EXPECT_FALSE(List->Add(ninth.get(), -1));
    EXPECT_EQ(List->ErrorText, "Too many script threads");
    EXPECT_EQ(TScriptEngine::GetLastError(), "Too many script threads");
    EXPECT_EQ(List->Count(), 8);

    // Delete moves the later engines down.
    TThreadedScript* third = List->Items(3);
    std::vector<TThreadedScript*> removed;
    // OnRemove reports each engine taken out, whether by Delete or by Clear.
    List->OnRemove = [&](TThreadedScript* e) { removed.push_back(e); };
    // Deleting index 2 of 8 leaves 7, and the engine that was at 3 moves to 2. Index 8 then lies
    // past the end and is ignored, so OnRemove has run once. Clear takes the other 7, which brings
    // the reports to 8.
    List->Delete(2);
    List->Delete(8); // outside: ignored
    EXPECT_EQ(List->Count(), 7);
    EXPECT_EQ(List->Items(2), third);
    EXPECT_EQ(removed.size(), 1u);
    List->Clear();
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(removed.size(), 8u);
}

// Delete and Clear called inside a timer's script, through CallAccess on Db's timer thread, are
// ignored: both engines stay in place. NewTimer2 with a count of 1 runs Close once.
TEST_F(ScriptListTest, EnginesAreNotDestroyedFromTheirTimerThreads)
{
    std::atomic<bool> tried{false};
    Db->CallAccess = [&](int, const std::string&) {
        List->Delete(1);
        List->Delete(0);
        List->Clear();
        tried = true;
        return true;
    };
    ASSERT_TRUE(Load(*Db, "void Close() { Call(\"x\"); }\nvoid Start() { NewTimer2(\"Close\", 1, 1); }"));
    ASSERT_TRUE(List->Run(1, "Start"));
    ASSERT_TRUE(SpinUntil([&] { return tried.load(); }));
    EXPECT_EQ(List->Count(), 2);
    EXPECT_EQ(List->Items(1), Db);
    // From the main thread it is done.
    List->Delete(1);
    EXPECT_EQ(List->Count(), 1);
    // Deleting Db also clears Cfg's link to its child.
    EXPECT_EQ(Cfg->Child(), nullptr);
}

// Four threads write 200 distinct variables. Meanwhile the main thread runs "Set i" for 50 values
// of i, each writing Vi through SetProperty; the argument follows the name in the command text.
// 200 plus 50 gives the 250 counted.
TEST_F(ScriptListTest, SharedVariablesFromManyThreads)
{
    ASSERT_TRUE(Load(*Db, "void Set(int i) { SetProperty(\"V\" + IntToStr(i), IntToStr(i)); }"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                List->WriteVariable("T" + std::to_string(t) + "_" + std::to_string(i), "x");
        });
    for (int i = 0; i < 50; ++i)
        List->Run(1, "Set " + std::to_string(i));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(List->ReadVariable("V49"), "49");
    EXPECT_EQ(List->ReadVariable("T3_49"), "x");
    // Variables() is read directly, so the global lock is held while counting.
    TGlobalLock lock;
    EXPECT_EQ(List->Variables()->Count(), 250);
}

// A window whose method counts timer fires while it runs.
class TWindow {
public:
    // Counts its calls. FirstCalls staying 0 shows that a later deferred request replaced this
    // one.
    QVariant First()
    {
        ++FirstCalls;
        return QVariant(0);
    }
    // While it runs, records whether the list reports busy timers, how many fires happen in a 30
    // ms wait, and whether Db's timer thread (index 1) is paused.
    QVariant Second()
    {
        ++SecondCalls;
        BusyDuring = List->TimersBusy();
        const int before = Fires->load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        FiredDuring = Fires->load() - before;
        PausedDuring = List->Items(1)->TimerThread()->Paused.load();
        return QVariant(0);
    }
    TScriptList* List = nullptr;
    std::atomic<int>* Fires = nullptr;
    int FirstCalls = 0;
    int SecondCalls = 0;
    // Starting values are the opposite of what the test expects, so a method that never ran cannot
    // pass for one that did.
    bool BusyDuring = true;
    bool PausedDuring = false;
    int FiredDuring = -1;
};

// A deferred Synchronize pauses Db's timer thread at once and puts one runner on the global queue.
// A second deferred request replaces the first, so only Second runs. It runs once no timer is busy
// and sees no fire in 30 ms. Afterwards the timers resume and nothing is pending.
TEST_F(ScriptListTest, DeferredSynchronizeRunsOnceWhenTimersAreIdle)
{
    Db->CallAccess = [this](int, const std::string&) {
        ++Fires;
        return true;
    };
    ASSERT_TRUE(Load(*Db, "void Tick() { Call(\"x\"); }\nvoid Start() { NewTimer(\"Tick\", 1); }"));
    ASSERT_TRUE(List->Run(1, "Start"));
    // Seeing more than 5 fires first shows that the timer keeps running before the pause is asked
    // for.
    ASSERT_TRUE(SpinUntil([&] { return Fires.load() > 5; }));

    TWindow window;
    window.List = List.get();
    window.Fires = &Fires;
    List->Synchronize(false, MethodOf(&window, &TWindow::First));
    List->Synchronize(false, MethodOf(&window, &TWindow::Second));
    EXPECT_TRUE(Db->TimerThread()->Paused.load());
    EXPECT_EQ(GlobalThreadSafe->QueueCount(), 1);
    ASSERT_TRUE(SpinUntil([&] { return window.SecondCalls == 1; }));
    EXPECT_EQ(window.FirstCalls, 0);
    EXPECT_FALSE(window.BusyDuring);
    EXPECT_TRUE(window.PausedDuring);
    EXPECT_EQ(window.FiredDuring, 0);
    EXPECT_FALSE(Db->TimerThread()->Paused.load());
    EXPECT_FALSE(List->SyncPending());
    // The timers fire again afterwards.
    const int after = Fires.load();
    ASSERT_TRUE(SpinUntil([&] { return Fires.load() > after + 3; }));

    // Immediate: on the calling thread, timers paused meanwhile.
    List->Synchronize(true, MethodOf(&window, &TWindow::First));
    EXPECT_EQ(window.FirstCalls, 1);
    EXPECT_FALSE(Db->TimerThread()->Paused.load());

    // An unset method drops a queued one and resumes the timers.
    List->Synchronize(false, MethodOf(&window, &TWindow::First));
    List->Synchronize(false, TMethod());
    EXPECT_FALSE(Db->TimerThread()->Paused.load());
    // The queue entry still drains, but First is not called again.
    ASSERT_TRUE(SpinUntil([&] { return GlobalThreadSafe->QueueCount() == 0; }));
    EXPECT_EQ(window.FirstCalls, 1);
}

// Clear takes the queued runner off the global queue. Destroying the list afterwards calls
// OnDestroy but never runs the window's method.
TEST_F(ScriptListTest, ClearCancelsTheQueuedRunner)
{
    TWindow window;
    window.List = List.get();
    std::atomic<int> fires{0};
    window.Fires = &fires;
    List->Synchronize(false, MethodOf(&window, &TWindow::First));
    EXPECT_EQ(GlobalThreadSafe->QueueCount(), 1);
    bool destroyed = false;
    List->OnDestroy = [&](TScriptList*) { destroyed = true; };
    List->Clear();
    EXPECT_EQ(GlobalThreadSafe->QueueCount(), 0);
    List.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(window.FirstCalls, 0);
}

} // namespace
