// Periodic timers fired by a thread of their own: 64 slots, one millisecond
// resolution, a 64-bit millisecond clock that survives the wrap of the 32-bit
// tick counter, and a measured firing rate per timer.
//
// The slot table and the deferred deletions are guarded by the program-wide
// lock (held for one slot at a time, never while a timer fires). A timer
// deleted while it fires lives on until the end of the pass.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TThreadedTimer {
public:
    static constexpr int kHistory = 200;

    // A negative period is taken as 0; a count above 0 ends the timer after
    // that many fires, 0 or less means endless.
    TThreadedTimer(int period, int count, bool fineAdjust);
    virtual ~TThreadedTimer();
    TThreadedTimer(const TThreadedTimer&) = delete;
    TThreadedTimer& operator=(const TThreadedTimer&) = delete;

    // The timer's action (on the timer thread).
    virtual void Fire() = 0;

    // Records a fire at clock value `now` and measures the rate.
    void Fired(std::uint64_t now);

    int Period() const { return FPeriod; }
    int Count() const { return FCount.load(); }
    bool FineAdjust() const { return FFineAdjust; }
    // Read by other threads while the timer thread writes them.
    std::uint64_t NbFrames() const { return FNbFrames.load(); }
    double FrameRate() const { return FFrameRate.load(); }
    std::uint64_t TimeStamp() const { return FTimeStamp.load(); }
    std::uint64_t DueTime() const { return FDueTime; }

private:
    friend class TThreadedTimers;
    std::array<std::uint64_t, kHistory> FHistory{};
    bool FFired = false;
    int FPeriod = 0;
    std::atomic<int> FCount{0};
    bool FFineAdjust = true;
    std::atomic<std::uint64_t> FNbFrames{0};
    std::atomic<double> FFrameRate{0.0};
    std::atomic<std::uint64_t> FTimeStamp{0};
    std::uint64_t FDueTime = 0;
};

class TThreadedTimers;

// A switch of the timer thread (Enabled, Paused): a change wakes the thread,
// which sleeps until its next due time instead of looking at its switches
// every few milliseconds.
class TTimerSwitch {
public:
    TTimerSwitch(TThreadedTimers& owner, bool value) : FOwner(owner), FValue(value) {}
    TTimerSwitch(const TTimerSwitch&) = delete;
    TTimerSwitch& operator=(const TTimerSwitch&) = delete;
    TTimerSwitch& operator=(bool value)
    {
        store(value);
        return *this;
    }
    void store(bool value);
    bool load() const { return FValue.load(); }
    operator bool() const { return FValue.load(); }

private:
    TThreadedTimers& FOwner;
    std::atomic<bool> FValue;
};

class TThreadedTimers {
public:
    static constexpr int kSlots = 64;
    using TTickSource = std::function<std::uint32_t()>;

    // The thread starts at once. `tick` reads the millisecond tick counter
    // (empty: the system's).
    explicit TThreadedTimers(TTickSource tick = {});
    virtual ~TThreadedTimers();
    TThreadedTimers(const TThreadedTimers&) = delete;
    TThreadedTimers& operator=(const TThreadedTimers&) = delete;

    // The first empty slot's index, or -1 when all are full (the timer is then
    // not taken and stays the caller's).
    int Add(TThreadedTimer* timer);
    // Moves the slot's timer to the deferred deletions; other handles are ignored.
    void Delete(int handle);
    void DeleteAll();
    // Destroys the deferred deletions.
    void FreeDeleted();
    int Count() const;
    int HandleOf(int i) const;
    TThreadedTimer* Timers(int i) const;
    int UsedSlots() const;

    virtual void Clear();   // DeleteAll, WaitIdle, FreeDeleted, Enable
    virtual void Enable();  // Enabled and not Paused
    // Waits until no pass runs, switching the thread off while waiting. On the
    // timer thread itself it returns at once.
    virtual void WaitIdle();

    TTimerSwitch Enabled{*this, true};
    std::atomic<bool> Busy{true};
    TTimerSwitch Paused{*this, false};

    // Ends the thread's sleep now: a timer was added, a switch changed or the
    // thread is to end.
    void Wake();

    // Called on the waiting thread every turn (0, 1, ...) of WaitIdle's loop,
    // 10 ms apart: the owner releases what the firing pass might wait for.
    std::function<void(int turn)> OnWaitIdle;

    std::uint64_t Clock() const { return FClock.load(); }
    bool IsTimerThread() const { return std::this_thread::get_id() == FThread.get_id(); }

    // Next due time of a timer that fired in the pass planned for `nextWake`,
    // with the clock now at `clock`.
    static std::uint64_t ScheduleNext(std::uint64_t due, int period, bool fineAdjust, std::uint64_t nextWake,
                                      std::uint64_t clock);

protected:
    virtual void Execute();

private:
    void UpdateClock();
    // Sleeps up to `ms` milliseconds or until woken; true when woken.
    bool Sleep(std::uint64_t ms);

    TTickSource FTick;
    std::uint32_t FLastTick = 0;
    std::uint32_t FCurrentTick = 0;
    std::atomic<std::uint64_t> FClock{0};
    std::uint64_t FNextWake = 0;
    std::array<TThreadedTimer*, kSlots> FSlots{};
    std::vector<TThreadedTimer*> FDeleted;
    int FUsed = 0;
    std::atomic<bool> FTerminated{false};
    std::mutex FWakeMutex;
    std::condition_variable FWakeSignal;
    bool FWoken = false;
    std::thread FThread;
};
