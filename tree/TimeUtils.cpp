/*
 * Converts day-counted date-times between local time and UTC using today's zone offset, and builds
 * a 64-bit tick stamp in 0.1 ms units from a 32-bit millisecond tick source. TickStamp and
 * SetTickSource share one mutex-guarded state, so swapping the source restarts the stamp from that
 * source's first value.
 */
#include "tree/TimeUtils.h"

#include <ctime>
#include <mutex>

namespace {

struct TTickState {
    std::mutex lock;
    std::function<std::uint32_t()> source;
    bool started = false;
    std::uint32_t last = 0;
    std::uint64_t count = 0;
};

TTickState& Ticks()
{
    static TTickState state;
    return state;
}

} // namespace

int TimeZoneBias()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    // tm_gmtoff is the offset east of UTC, daylight saving included.
    return static_cast<int>(-local.tm_gmtoff / 60);
}

double LocalToUtc(double dateTime)
{
    // For UTC+1, tm_gmtoff is 3600, so the bias is -60 and this subtracts 60/1440 of a day, one
    // hour.
    return dateTime + TimeZoneBias() / 1440.0;
}

double UtcToLocal(double dateTime)
{
    return dateTime - TimeZoneBias() / 1440.0;
}

std::uint32_t SystemTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t TickStamp()
{
    TTickState& s = Ticks();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::uint32_t now = s.source ? s.source() : SystemTickCount();
    if (!s.started) {
        s.started = true;
        s.count = now;
    } else {
        // Unsigned subtraction carries the wrap: last 0xFFFFFFF0 and now 0x10 give 0x20, 32 ms
        // added.
        s.count += static_cast<std::uint32_t>(now - s.last);
    }
    s.last = now;
    // Counts milliseconds; times ten gives 0.1 ms units.
    return s.count * 10u;
}

void SetTickSource(std::function<std::uint32_t()> source)
{
    TTickState& s = Ticks();
    std::lock_guard<std::mutex> guard(s.lock);
    s.source = std::move(source);
    s.started = false;
    s.last = 0;
    s.count = 0;
}
