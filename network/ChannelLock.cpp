/*
 * Builds an owner-aware re-entrant lock from a mutex, a condition variable, the owning thread's id
 * and a hold depth.
 */
#include "network/ChannelLock.h"

namespace netlib {

void TChannelLock::Lock()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    // Waits until the lock is free or already the caller's; re-entry only raises the depth.
    released_.wait(guard, [&] { return depth_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
}

bool TChannelLock::Unlock()
{
    {
        std::lock_guard guard(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--depth_ > 0) return true;
        owner_ = std::thread::id();
    }
    released_.notify_all();
    return true;
}

bool TChannelLock::HeldByCaller() const
{
    std::lock_guard guard(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

} // namespace netlib
