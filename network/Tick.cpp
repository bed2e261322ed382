/*
 * A millisecond tick and a sleep that tests can each replace with their own function through an
 * atomic pointer; with none set, the tick reads the steady clock and the sleep blocks the thread.
 */
#include "network/Tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace netlib {
namespace {

std::uint32_t SteadyTick()
{
    using namespace std::chrono;
    // The cast keeps only the low 32 bits of the millisecond count, so the tick wraps about every
    // 49.7 days.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<TTickSource> tickSource{nullptr};
std::atomic<TSleeper> sleeper{nullptr};

} // namespace

std::uint32_t TickCount()
{
    TTickSource source = tickSource.load(std::memory_order_acquire);
    return source ? source() : SteadyTick();
}

void SetTickSource(TTickSource source) { tickSource.store(source, std::memory_order_release); }

void SleepMs(int ms)
{
    if (ms <= 0) return;
    if (TSleeper replaced = sleeper.load(std::memory_order_acquire))
        replaced(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSleeper(TSleeper replaced) { sleeper.store(replaced, std::memory_order_release); }

} // namespace netlib
