// A re-entrant lock that knows its owner: a thread may take it again while it
// holds it, and only the holder can let it go. A channel is held this way
// across calls (AcquireChannel .. ReleaseChannel), so a release from a thread
// that does not hold it must be refused instead of corrupting the lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace netlib {

class TChannelLock {
public:
    void Lock();
    // False, and nothing changes, when the calling thread does not hold it.
    bool Unlock();
    bool HeldByCaller() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

} // namespace netlib
