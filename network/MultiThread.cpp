/*
 * Implements the cooperative worker threads. Run calls the derived Step while the thread is
 * enabled and sleeps in 50 ms slices while it is not, until it sees a stop request under the
 * mutex. Sleep waits on a condition variable, so RequestStop wakes it at once. TExecThread cuts
 * its period into slices of at most 50 ms, so a stop is noticed within one slice. TMultiThreads
 * owns the threads under its own mutex and takes each one out of its list before stopping and
 * joining it outside the lock.
 */
#include "network/MultiThread.h"

#include <algorithm>
#include <chrono>

namespace netlib {

TMultiThread::~TMultiThread() { Stop(); }

void TMultiThread::Start()
{
    // The thread captures this, so the object must stay in place until Stop has joined it.
    thread_ = std::thread([this] { Run(); });
}

void TMultiThread::RequestStop()
{
    {
        // Setting stop_ under the mutex means a Sleep between its predicate check and its wait
        // cannot miss the notify.
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void TMultiThread::Stop()
{
    enabled = false;
    RequestStop();
    // joinable makes a second Stop, such as the destructor's after an explicit one, do nothing.
    if (thread_.joinable()) thread_.join();
}

bool TMultiThread::StopRequested() const
{
    std::lock_guard guard(mutex_);
    return stop_;
}

bool TMultiThread::Sleep(int ms)
{
    std::unique_lock guard(mutex_);
    // A wait of 0 ms or less returns at once; the predicate covers spurious wakeups and a stop
    // requested before the wait.
    if (ms > 0) wake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_; });
    return !stop_;
}

void TMultiThread::Run()
{
    while (!StopRequested()) {
        started = true;
        if (enabled) {
            busy = true;
            Step();
        } else {
            busy = false;
            Sleep(50);
        }
    }
    busy = false;
    finished = true;
}

TExecThread::TExecThread(int periodMs, int maxRuns, TAction action, bool enable)
    : elapsed_(periodMs), period_(periodMs), maxRuns_(maxRuns), action_(std::move(action))
{
    enabled = enable;
    Start();
}

// The thread must be gone before the members it uses.
TExecThread::~TExecThread() { Stop(); }

void TExecThread::Step()
{
    // Period 120: elapsed_ starts at 120, so the action runs at once, then sleeps of 50, 50 and 20
    // bring elapsed_ back to 120 for the next run.
    if (elapsed_ >= period_) {
        if (action_) action_(*this);
        const int done = ++runs;
        // maxRuns 3: enabled goes false after the third run, and Run then idles in 50 ms sleeps
        // until stopped.
        if (maxRuns_ > 0) enabled = done < maxRuns_;
        elapsed_ -= period_;
    }
    const int slice = std::clamp(period_ - elapsed_, 0, 50);
    Sleep(slice);
    elapsed_ += slice;
}

TMultiThreads::~TMultiThreads()
{
    DisableAll();
    // One thread per pass, reading the back again under the lock each time, because Stop takes the
    // mutex itself.
    for (;;) {
        TMultiThread* last = nullptr;
        {
            std::lock_guard guard(mutex_);
            if (threads_.empty()) return;
            last = threads_.back().get();
        }
        Stop(last);
    }
}

TExecThread* TMultiThreads::CreateExecThread(int periodMs, int maxRuns, TExecThread::TAction action, bool enable)
{
    auto thread = std::make_unique<TExecThread>(periodMs, maxRuns, std::move(action), enable);
    TExecThread* result = thread.get();
    std::lock_guard guard(mutex_);
    threads_.push_back(std::move(thread));
    return result;
}

void TMultiThreads::DisableAll()
{
    std::lock_guard guard(mutex_);
    for (auto& t : threads_) t->enabled = false;
}

void TMultiThreads::Stop(TMultiThread* thread)
{
    std::unique_ptr<TMultiThread> owned;
    {
        std::lock_guard guard(mutex_);
        auto it = std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return t.get() == thread; });
        // A pointer not in the list, such as one already stopped, is ignored.
        if (it == threads_.end()) return;
        owned = std::move(*it);
        threads_.erase(it);
    }
    // The join happens outside the lock, so an action that takes this registry's mutex cannot hold
    // up the join forever.
    owned->Stop();
    owned.reset();
}

int TMultiThreads::Count() const
{
    std::lock_guard guard(mutex_);
    return static_cast<int>(threads_.size());
}

} // namespace netlib
