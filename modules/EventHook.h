// A hook that one thread may set or clear while another thread calls it.
//
// Callers take a copy of the function under a small lock and call it outside
// the lock, so a hook that is cleared while it runs finishes its run with the
// function it started with; whatever that function reaches must therefore
// outlive the clearing (the owners hand in functions that hold their state
// by shared ownership).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

template <class... TArgs>
class TEventHook {
public:
    using TFunction = std::function<void(TArgs...)>;

    TEventHook() = default;
    TEventHook(const TEventHook&) = delete;
    TEventHook& operator=(const TEventHook&) = delete;

    TEventHook& operator=(TFunction function)
    {
        std::shared_ptr<const TFunction> next;
        if (function)
            next = std::make_shared<const TFunction>(std::move(function));
        std::lock_guard<std::mutex> guard(FLock);
        FFunction = std::move(next);
        FSet.store(FFunction != nullptr, std::memory_order_release);
        return *this;
    }
    TEventHook& operator=(std::nullptr_t) { return *this = TFunction(); }

    // Cheap enough to ask before formatting anything for the hook.
    explicit operator bool() const { return FSet.load(std::memory_order_acquire); }

    void operator()(TArgs... args) const
    {
        std::shared_ptr<const TFunction> function;
        {
            std::lock_guard<std::mutex> guard(FLock);
            function = FFunction;
        }
        if (function)
            (*function)(std::forward<TArgs>(args)...);
    }

private:
    mutable std::mutex FLock;
    std::shared_ptr<const TFunction> FFunction;
    std::atomic<bool> FSet{false};
};
