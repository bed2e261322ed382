#include "modules/ThreadedTimers.h"

#include "tree/ThreadSafe.h"
#include "tree/TimeUtils.h"

#include <chrono>

namespace {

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
    if (FThread.joinable())
        FThread.join();
    FreeDeleted();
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
            Busy = false;
            SleepMs(1);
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

            // Scheduling.
            std::uint64_t horizon = FNextWake + 25;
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
                if (timer->FDueTime < horizon)
                    horizon = timer->FDueTime;
            }

            // Sleep.
            if (clock < horizon) {
                SleepMs(horizon - clock);
                FNextWake = horizon;
            } else {
                SleepMs(1);
                FNextWake = clock + 1;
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
