// The timer thread: slots and handles, counted and endless timers, the clock
// across the tick wrap, the schedule, the rate meter, deferred deletion and
// waiting for an idle thread (also from the timer thread itself).
#include "modules/ThreadedTimers.h"
#include "tree/ThreadSafe.h"
#include "tree/TimeUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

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

// A timer that counts its fires and runs an optional action. What a timer
// or a hook of the timers touches is declared before the timers: their
// thread runs until they are destroyed, after everything declared later.
class TCountingTimer : public TThreadedTimer {
public:
    TCountingTimer(int period, int count, bool fine, std::atomic<int>* fires = nullptr,
                   std::function<void()> action = {})
        : TThreadedTimer(period, count, fine), FFires(fires), FAction(std::move(action))
    {
        ++Alive;
    }
    ~TCountingTimer() override { --Alive; }
    void Fire() override
    {
        if (FFires)
            ++*FFires;
        if (FAction)
            FAction();
    }
    static std::atomic<int> Alive;

private:
    std::atomic<int>* FFires;
    std::function<void()> FAction;
};
std::atomic<int> TCountingTimer::Alive{0};

TEST(ThreadedTimers, SlotsHandlesAndTheUsedMark)
{
    TThreadedTimers timers;
    timers.Enabled = false; // nothing fires: the table alone
    int handles[6];
    for (int i = 0; i < 6; ++i)
        handles[i] = timers.Add(new TCountingTimer(1000, 0, true));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(handles[i], i);
    timers.Delete(3);
    timers.Delete(3);  // empty slot: ignored
    timers.Delete(-1); // outside: ignored
    timers.Delete(64);
    EXPECT_EQ(timers.Count(), 5);
    EXPECT_EQ(timers.HandleOf(3), 4);
    EXPECT_EQ(timers.HandleOf(5), -1);
    EXPECT_EQ(timers.Timers(5), nullptr);
    EXPECT_NE(timers.Timers(4), nullptr);
    EXPECT_EQ(timers.UsedSlots(), 6);
    EXPECT_EQ(timers.Add(new TCountingTimer(1000, 0, true)), 3);

    for (int i = 6; i < TThreadedTimers::kSlots; ++i)
        ASSERT_EQ(timers.Add(new TCountingTimer(1000, 0, true)), i);
    auto* extra = new TCountingTimer(1000, 0, true);
    EXPECT_EQ(timers.Add(extra), -1);
    delete extra;
    EXPECT_EQ(timers.Count(), 64);

    timers.DeleteAll();
    EXPECT_EQ(timers.Count(), 0);
    EXPECT_EQ(timers.UsedSlots(), 0);
    timers.Clear();
    EXPECT_EQ(TCountingTimer::Alive.load(), 0);
    EXPECT_TRUE(timers.Enabled.load()); // Clear switches the thread on again
}

TEST(ThreadedTimers, CountedTimersEndAndFreeTheirSlot)
{
    std::atomic<int> once{0}, three{0}, endless0{0}, endlessMinus{0};
    TThreadedTimers timers;
    int h3 = -1;
    {
        // Holding the global lock keeps a finished timer in its slot until all
        // four are in, so the handles do not depend on how fast the thread runs.
        TGlobalLock lock;
        ASSERT_EQ(timers.Add(new TCountingTimer(5, 1, true, &once)), 0);
        h3 = timers.Add(new TCountingTimer(5, 3, true, &three));
        ASSERT_EQ(h3, 1);
        timers.Add(new TCountingTimer(5, 0, true, &endless0));
        timers.Add(new TCountingTimer(5, -1, true, &endlessMinus));
    }
    ASSERT_TRUE(WaitFor([&] { return three.load() == 3 && endless0 > 5 && endlessMinus > 5; }));
    ASSERT_TRUE(WaitFor([&] { return timers.Count() == 2; }));
    EXPECT_EQ(once.load(), 1);
    EXPECT_EQ(three.load(), 3);
    // The freed slots are taken again.
    EXPECT_EQ(timers.Add(new TCountingTimer(1000, 0, true)), 0);
    EXPECT_EQ(timers.Add(new TCountingTimer(1000, 0, true)), h3);
}

TEST(ThreadedTimers, SingleFireIsNotMeasured)
{
    std::atomic<int> fires{0};
    std::atomic<std::uint64_t> frames{99};
    // The action of a count-1 timer sees its own counters before and after.
    TCountingTimer* timer = nullptr;
    TThreadedTimers timers;
    timer = new TCountingTimer(5, 1, true, &fires, [&] { frames = timer->NbFrames(); });
    timers.Add(timer);
    ASSERT_TRUE(WaitFor([&] { return timers.Count() == 0; }));
    EXPECT_EQ(fires.load(), 1);
    EXPECT_EQ(frames.load(), 0u);
}

TEST(ThreadedTimers, RateOfAHundredMillisecondTimer)
{
    // A loaded machine fires late, never early: the fires are awaited, and
    // only what lateness cannot break is asserted (the rate meter itself is
    // measured on given clock values below).
    std::atomic<int> fires{0};
    TThreadedTimers timers;
    auto* timer = new TCountingTimer(100, 0, true, &fires);
    const auto start = std::chrono::steady_clock::now();
    timers.Add(timer);
    ASSERT_TRUE(WaitFor([&] { return timer->NbFrames() >= 5; }));
    const auto frames = timer->NbFrames();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The first fire comes at once, each further one a period after the one
    // before: never more fires than periods gone by, plus that first one
    // (some milliseconds for the clock's granularity).
    EXPECT_LE(static_cast<long long>(frames - 1) * 100, elapsed + 50);
    EXPECT_GT(timer->FrameRate(), 0.0);
}

TEST(ThreadedTimers, ScheduleOfTheNextFire)
{
    struct TCase {
        std::uint64_t Due;
        int Period;
        bool Fine;
        std::uint64_t NextWake;
        std::uint64_t Clock;
        std::uint64_t Expected;
    };
    const TCase cases[] = {
        {0, 100, true, 50, 60, 150},     // first fire: from the planned wake, not the clock
        {0, 100, false, 50, 60, 150},    // the same without fine adjustment
        {150, 100, true, 150, 155, 250}, // fine: from the previous due time
        {150, 100, false, 150, 155, 255},// plain: from the end of the pass
        {100, 10, true, 100, 131, 132},  // fine but late: once more 1 ms later, no burst
        {100, 10, true, 100, 110, 111},  // due equal to the clock counts as late
        {100, 10, true, 100, 109, 110},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TThreadedTimers::ScheduleNext(c.Due, c.Period, c.Fine, c.NextWake, c.Clock), c.Expected)
            << c.Due << " " << c.Period << " " << c.Fine << " " << c.NextWake << " " << c.Clock;
    }
}

TEST(ThreadedTimers, RateMeter)
{
    TCountingTimer timer(100, 0, true);
    // Regular fires every 100 ms from 10 s on: after a second the rate is 10.
    for (std::uint64_t t = 10000; t <= 12000; t += 100)
        timer.Fired(t);
    EXPECT_DOUBLE_EQ(timer.FrameRate(), 10.0);
    EXPECT_EQ(timer.NbFrames(), 21u);
    EXPECT_EQ(timer.TimeStamp(), 12000u);

    // The first fire reaches back to clock 0 through the empty history.
    TCountingTimer fresh(100, 0, true);
    fresh.Fired(5000);
    EXPECT_DOUBLE_EQ(fresh.FrameRate(), 1000.0 / 5000.0);
    // Two fires at the same clock: the mean interval 0 counts as 1.
    TCountingTimer burst(1, 0, true);
    for (int i = 0; i < 3; ++i)
        burst.Fired(0);
    EXPECT_DOUBLE_EQ(burst.FrameRate(), 1000.0);
    // 10 ms fires: the span is the first entry more than a second old.
    TCountingTimer fast(10, 0, true);
    for (std::uint64_t t = 10; t <= 4000; t += 10)
        fast.Fired(t);
    EXPECT_DOUBLE_EQ(fast.FrameRate(), 100.0);
    // 1 ms fires fill the whole history within the second: entry 199 is used.
    TCountingTimer full(1, 0, true);
    for (std::uint64_t t = 1; t <= 1000; ++t)
        full.Fired(t);
    EXPECT_DOUBLE_EQ(full.FrameRate(), 1000.0); // (1000 - 801) / 200 = 0, taken as 1
}

TEST(ThreadedTimers, ClockAdvancesAcrossTheTickWrap)
{
    std::atomic<int> reads{0};
    TThreadedTimers timers([&]() -> std::uint32_t { return reads++ == 0 ? 0xFFFFFFF0u : 0x00000010u; });
    ASSERT_TRUE(WaitFor([&] { return timers.Clock() != 0; }));
    EXPECT_EQ(timers.Clock(), 0x20u);
}

TEST(ThreadedTimers, WaitIdleOnAnIdleThreadReturnsAtOnce)
{
    TThreadedTimers timers;
    timers.Paused = true;
    ASSERT_TRUE(WaitFor([&] { return !timers.Busy.load(); }));
    timers.WaitIdle();
    EXPECT_TRUE(timers.Enabled.load());
    EXPECT_TRUE(timers.Paused.load());
    timers.Enable();
    EXPECT_FALSE(timers.Paused.load());
}

TEST(ThreadedTimers, WaitIdleAndClearFromTheTimerThreadReturn)
{
    std::atomic<int> fires{0};
    std::atomic<bool> returned{false};
    TThreadedTimers timers;
    timers.Add(new TCountingTimer(5, 0, true, &fires, [&] {
        timers.WaitIdle();
        timers.Clear(); // deletes this very timer: it lives until the pass ends
        returned = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
    ASSERT_TRUE(WaitFor([&] { return timers.Count() == 0 && TCountingTimer::Alive.load() == 0; }));
    EXPECT_EQ(fires.load(), 1);
}

TEST(ThreadedTimers, ManyDeletionsWithinOnePass)
{
    std::atomic<bool> done{false};
    TThreadedTimers timers;
    // An action that creates and deletes far more timers than there are slots.
    timers.Add(new TCountingTimer(5, 1, true, nullptr, [&] {
        for (int i = 0; i < 500; ++i) {
            const int h = timers.Add(new TCountingTimer(1000, 0, true));
            timers.Delete(h);
        }
        done = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    ASSERT_TRUE(WaitFor([&] { return TCountingTimer::Alive.load() == 0; }));
    EXPECT_EQ(timers.Count(), 0);
}

TEST(ThreadedTimers, FailingActionIsDroppedAndFiresAgain)
{
    std::atomic<int> fires{0};
    TThreadedTimers timers;
    timers.Add(new TCountingTimer(2, 0, true, &fires, [] { throw std::runtime_error("bad action"); }));
    ASSERT_TRUE(WaitFor([&] { return fires.load() >= 3; }));
    EXPECT_EQ(timers.Count(), 1);
}

TEST(ThreadedTimers, WaitIdleStopsARunningPass)
{
    std::atomic<int> fires{0};
    std::atomic<int> turns{0};
    TThreadedTimers timers;
    timers.Add(new TCountingTimer(1, 0, true, &fires));
    ASSERT_TRUE(WaitFor([&] { return fires.load() > 2; }));
    timers.OnWaitIdle = [&](int) { ++turns; };
    timers.WaitIdle();
    EXPECT_FALSE(timers.Busy.load());
    EXPECT_FALSE(timers.Enabled.load()); // left off after waiting
    const int after = fires.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fires.load(), after);
    EXPECT_GE(turns.load(), 1);
}


// The thread sleeps until its next due time: while nothing is due it reads
// its clock (one read per pass) only a few times, where planning a pass at
// least every 25 ms read it a dozen times in the same 300 ms.
TEST(ThreadedTimers, NothingDueMeansNoPasses)
{
    std::atomic<int> reads{0};
    std::atomic<int> fires{0};
    TThreadedTimers timers([&]() -> std::uint32_t {
        ++reads;
        return SystemTickCount();
    });
    timers.Add(new TCountingTimer(10000, 0, true, &fires));
    ASSERT_TRUE(WaitFor([&] { return fires.load() == 1; }));
    const int before = reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(reads.load() - before, 3);
    EXPECT_EQ(fires.load(), 1);
}

// What the thread must answer at once although it sleeps until its next due
// time (10 s away here): a new timer, and a switch changed.
TEST(ThreadedTimers, AddedTimersAndSwitchesWakeTheSleepingThread)
{
    std::atomic<int> slow{0}, fast{0};
    TThreadedTimers timers;
    timers.Add(new TCountingTimer(10000, 0, true, &slow));
    ASSERT_TRUE(WaitFor([&] { return slow.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // asleep until the slow timer's next fire
    timers.Add(new TCountingTimer(5, 0, true, &fast));
    EXPECT_TRUE(WaitFor([&] { return fast.load() >= 3; }, 5000));

    timers.Paused = true;
    EXPECT_TRUE(WaitFor([&] { return !timers.Busy.load(); }, 5000));
    const int paused = fast.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fast.load(), paused);
    timers.Enable();
    EXPECT_TRUE(WaitFor([&] { return fast.load() >= paused + 3; }, 5000));
    EXPECT_EQ(slow.load(), 1);
}

} // namespace
