// The library's worker threads: a thread that loops on a step while enabled,
// a periodic one built on it, and the registry that owns and stops them.
//
// Stopping is cooperative: a stop request wakes every sleep at once, the loop
// leaves after the step in progress, and the thread is joined. (A thread is
// never ended forcibly: that would leave locks held.)
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace netlib {

class TMultiThread {
public:
    TMultiThread() = default;
    virtual ~TMultiThread();  // stops and joins
    TMultiThread(const TMultiThread&) = delete;
    TMultiThread& operator=(const TMultiThread&) = delete;

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> enabled{false};
    std::atomic<bool> busy{false};

    // Asks the loop to end and wakes it.
    void RequestStop();
    // RequestStop, then waits until the thread has ended.
    void Stop();
    bool StopRequested() const;

protected:
    // Starts the thread; the most derived class calls it once it is complete.
    void Start();
    virtual void Step() = 0;
    // Sleeps, or less when a stop is requested; false when it was.
    bool Sleep(int ms);

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Runs its action once every period of sleeping time (the action's own run
// time adds to it), at once at its first step.
class TExecThread final : public TMultiThread {
public:
    using TAction = std::function<void(TExecThread&)>;

    // maxRuns <= 0: unlimited; otherwise the thread disables itself after
    // each run once it has run maxRuns times.
    TExecThread(int periodMs, int maxRuns, TAction action, bool enable);
    ~TExecThread() override;

    std::atomic<int> runs{0};
    int Period() const { return period_; }

protected:
    void Step() override;

private:
    int elapsed_;
    int period_;
    int maxRuns_;
    TAction action_;
};

// Owns every worker thread of the workspace.
class TMultiThreads {
public:
    TMultiThreads() = default;
    ~TMultiThreads();  // stops whatever is left, newest first

    TExecThread* CreateExecThread(int periodMs, int maxRuns, TExecThread::TAction action, bool enable);
    void DisableAll();
    // Disables the thread, stops and joins it, destroys it and forgets it.
    void Stop(TMultiThread* thread);
    int Count() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<TMultiThread>> threads_;
};

} // namespace netlib
