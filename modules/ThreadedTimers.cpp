#include "modules/ThreadedTimers.h"

#include "tree/ThreadSafe.h"
#include "tree/TimeUtils.h"

#include <algorithm>
#include <chrono>

namespace {

// Longest sleep of the thread with nothing due: well inside the 49 days of
// the 32-bit tick counter, which the clock update must not miss a wrap of.
constexpr std::uint64_t kLongestSleepMs = 60000;
constexpr std::uint64_t kNoneDue = ~std::uint64_t{0};

void SleepMs(std::uint64_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// ---------------------------------------------------------------------------

TThreadedTimer::TThreadedTimer(int period, int count, bool fineAdjust)
    : FPeriod(period < 0 ? 0 : period), FCount(count), FFineAdjust(fineAdjust)
{
}

TThreadedTimer::~TThreadedTimer() = default;

void TThreadedTimer::Fired(std::uint64_t now)
{
    FNbFrames.fetch_add(1);
    FTimeStamp.store(now);
    for (int i = kHistory - 1; i > 0; --i)
        FHistory[i] = FHistory[i - 1];
    FHistory[0] = now;

    int k = 1;
    while (k < kHistory && FHistory[k] != 0 && FHistory[k] + 1000 >= now)
        ++k;
    const std::uint64_t entry = FHistory[k < kHistory ? k : kHistory - 1];
    std::uint64_t mean = (now - entry) / static_cast<std::uint64_t>(k);
    if (mean == 0)
        mean = 1;
    FFrameRate.store(1000.0 / static_cast<double>(mean));
}

// ---------------------------------------------------------------------------

TThreadedTimers::TThreadedTimers(TTickSource tick) : FTick(std::move(tick))
{
    if (!FTick)
        FTick = [] { return SystemTickCount(); };
    FLastTick = FTick();
    FCurrentTick = FLastTick;
    FThread = std::thread([this] {
        Execute();
        Busy = false;
    });
}

TThreadedTimers::~TThreadedTimers()
{
    Clear();
    FTerminated = true;
    Wake();
    if (FThread.joinable())
        FThread.join();
    FreeDeleted();
}

void TTimerSwitch::store(bool value)
{
    FValue.store(value);
    FOwner.Wake();
}

void TThreadedTimers::Wake()
{
    {
        std::lock_guard guard(FWakeMutex);
        FWoken = true;
    }
    FWakeSignal.notify_one();
}

bool TThreadedTimers::Sleep(std::uint64_t ms)
{
    std::unique_lock guard(FWakeMutex);
    FWakeSignal.wait_for(guard, std::chrono::milliseconds(ms), [this] { return FWoken || FTerminated; });
    const bool woken = FWoken;
    FWoken = false;
    return woken;
}

void TThreadedTimers::UpdateClock()
{
    FCurrentTick = FTick();
    FClock.fetch_add(static_cast<std::uint32_t>(FCurrentTick - FLastTick));
    FLastTick = FCurrentTick;
}

std::uint64_t TThreadedTimers::ScheduleNext(std::uint64_t due, int period, bool fineAdjust, std::uint64_t nextWake,
                                            std::uint64_t clock)
{
    const auto p = static_cast<std::uint64_t>(period < 0 ? 0 : period);
    if (due == 0)
        return nextWake + p;
    if (fineAdjust) {
        due += p;
        if (due <= clock)
            due = clock + 1;
        return due;
    }
    return clock + p;
}

void TThreadedTimers::Execute()
{
    while (!FTerminated) {
        if (!Enabled || Paused) {
            // Nothing fires until a switch changes, and a change wakes us.
            Busy = false;
            Sleep(kLongestSleepMs);
        } else {
            Busy = true;

            // Firing.
            int used = 0;
            {
                TGlobalLock lock;
                used = FUsed;
            }
            for (int i = 0; i < used; ++i) {
                TThreadedTimer* timer = nullptr;
                {
                    TGlobalLock lock;
                    timer = FSlots[static_cast<std::size_t>(i)];
                }
                if (!timer || timer->FDueTime > FNextWake)
                    continue;
                try {
                    timer->Fire();
                } catch (...) {
                    // an action's failure is dropped; the timer fires again
                }
                if (timer->FCount.load() > 0) {
                    if (timer->FCount.fetch_sub(1) - 1 == 0) {
                        TGlobalLock lock;
                        if (FSlots[static_cast<std::size_t>(i)] == timer)
                            Delete(i);
                        continue;
                    }
                }
                timer->Fired(FClock.load());
                timer->FFired = true;
            }

            // Clock update.
            UpdateClock();
            const std::uint64_t clock = FClock.load();

            // Scheduling. A pass that fires nothing (the idle passes planned
            // every 25 ms) changes nothing but the clock: the thread sleeps
            // until the first due time instead, and is woken early by what
            // could bring one sooner (a new timer, a switch, its end).
            std::uint64_t due = kNoneDue;
            {
                TGlobalLock lock;
                used = FUsed;
            }
            for (int i = 0; i < used; ++i) {
                TGlobalLock lock;
                TThreadedTimer* timer = FSlots[static_cast<std::size_t>(i)];
                if (!timer)
                    continue;
                if (timer->FFired) {
                    timer->FDueTime =
                        ScheduleNext(timer->FDueTime, timer->FPeriod, timer->FFineAdjust, FNextWake, clock);
                    timer->FFired = false;
                }
                if (timer->FDueTime < due)
                    due = timer->FDueTime;
            }

            // Sleep: a timer already due (a late fine-adjusted one) fires 1 ms on.
            const std::uint64_t until = std::clamp(due, clock + 1, clock + kLongestSleepMs);
            if (Sleep(until - clock)) {
                UpdateClock();
                FNextWake = FClock.load();
            } else {
                FNextWake = until;
            }
        }
        FreeDeleted();
    }
}

int TThreadedTimers::Add(TThreadedTimer* timer)
{
    if (!timer)
        return -1;
    TGlobalLock lock;
    for (int i = 0; i < kSlots; ++i) {
        if (!FSlots[static_cast<std::size_t>(i)]) {
            FSlots[static_cast<std::size_t>(i)] = timer;
            if (FUsed < i + 1)
                FUsed = i + 1;
            Wake(); // it fires at the next pass
            return i;
        }
    }
    return -1;
}

void TThreadedTimers::Delete(int handle)
{
    if (handle < 0 || handle >= kSlots)
        return;
    TGlobalLock lock;
    TThreadedTimer*& slot = FSlots[static_cast<std::size_t>(handle)];
    if (!slot)
        return;
    FDeleted.push_back(slot);
    slot = nullptr;
}

void TThreadedTimers::DeleteAll()
{
    TGlobalLock lock;
    for (int i = 0; i < FUsed; ++i)
        Delete(i);
    FUsed = 0;
}

void TThreadedTimers::FreeDeleted()
{
    // Destroyed under the lock that guards the slots: a Clear on another
    // thread that finds the deferred places empty then knows that the timer
    // thread has finished destroying what it took from them, instead of
    // racing it (the timers' destructors take no lock that waits).
    TGlobalLock lock;
    for (TThreadedTimer* timer : FDeleted)
        delete timer;
    FDeleted.clear();
}

int TThreadedTimers::Count() const
{
    TGlobalLock lock;
    int n = 0;
    for (int i = 0; i < FUsed; ++i)
        if (FSlots[static_cast<std::size_t>(i)])
            ++n;
    return n;
}

int TThreadedTimers::HandleOf(int index) const
{
    TGlobalLock lock;
    int n = 0;
    for (int i = 0; i < FUsed; ++i) {
        if (FSlots[static_cast<std::size_t>(i)]) {
            if (n == index)
                return i;
            ++n;
        }
    }
    return -1;
}

TThreadedTimer* TThreadedTimers::Timers(int index) const
{
    TGlobalLock lock;
    const int handle = HandleOf(index);
    return handle < 0 ? nullptr : FSlots[static_cast<std::size_t>(handle)];
}

int TThreadedTimers::UsedSlots() const
{
    TGlobalLock lock;
    return FUsed;
}

void TThreadedTimers::Enable()
{
    Enabled = true;
    Paused = false;
}

void TThreadedTimers::WaitIdle()
{
    if (IsTimerThread())
        return; // the pass that called us cannot end while we wait for it
    for (int turn = 0; Busy; ++turn) {
        Enabled = false;
        if (OnWaitIdle)
            OnWaitIdle(turn);
        SleepMs(10);
    }
}

void TThreadedTimers::Clear()
{
    DeleteAll();
    WaitIdle();
    // On the timer thread the pass still uses the deleted timers: its own
    // FreeDeleted at the end of the pass destroys them.
    if (!IsTimerThread())
        FreeDeleted();
    Enable();
}
