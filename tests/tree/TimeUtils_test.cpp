/*
 * Checks the time helpers in fixed time zones and against a scripted tick counter. TTimeZone sets
 * the process's TZ for one test, so the bias and the local/UTC conversions can be checked against
 * known zones. SetTickSource swaps in a fake tick reader so TickStamp's wrap-around can be traced,
 * then nullptr puts back the real source.
 */
#include "tree/TimeUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets TZ for one test and puts the old value back.
class TTimeZone {
public:
    explicit TTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            FHad = true;
            FOld = old;
        }
        // tzset makes the C library read TZ again, so the new zone applies to the next conversion.
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TTimeZone()
    {
        if (FHad)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool FHad = false;
    std::string FOld;
};

} // namespace

TEST(TimeUtils, BiasOfAZoneWithoutDaylightSaving)
{
    TTimeZone zone("EST5");
    EXPECT_EQ(TimeZoneBias(), 300);
    const double d = 45000.25;
    // Dates are counted in days, so a 300-minute bias is 300 / 1440 of a day.
    EXPECT_DOUBLE_EQ(LocalToUtc(d), d + 300 / 1440.0);
    EXPECT_DOUBLE_EQ(UtcToLocal(LocalToUtc(d)), d);
}

TEST(TimeUtils, BiasEastOfUtcIsNegative)
{
    // POSIX TZ signs are reversed: "UTC-2" is two hours east of UTC, so the bias is -120 minutes.
    TTimeZone zone("UTC-2");
    EXPECT_EQ(TimeZoneBias(), -120);
    EXPECT_DOUBLE_EQ(UtcToLocal(1000.0), 1000.0 + 120 / 1440.0);
}

TEST(TimeUtils, TickStampCarriesTheWrapAround)
{
    std::vector<std::uint32_t> readings{0xFFFFFFF0u, 0x0000000Au, 0x0000000Bu};
    std::size_t next = 0;
    SetTickSource([&] { return readings[next++]; });
    const std::uint64_t first = TickStamp();
    EXPECT_EQ(first, 0xFFFFFFF0ull * 10u); // starts at the tick count itself
    const std::uint64_t second = TickStamp();
    // The 32-bit count wraps from 0xFFFFFFF0 to 0x0000000A, which is 0x10 + 0x0A = 26 ticks; times
    // 10 gives 260.
    EXPECT_EQ(second - first, 260u);
    EXPECT_EQ(TickStamp() - second, 10u);
    SetTickSource(nullptr);
}

TEST(TimeUtils, TickStampNeverGoesBackAcrossThreads)
{
    // Resets to the real tick source in case an earlier test left a fake one in place.
    SetTickSource(nullptr);
    std::atomic<bool> backwards{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::uint64_t last = 0;
            for (int i = 0; i < 2000; ++i) {
                const std::uint64_t now = TickStamp();
                if (now < last)
                    backwards = true;
                last = now;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(backwards);
    // The stamp may lag the system tick count, scaled by 10, by at most one tick (10).
    EXPECT_GE(TickStamp(), static_cast<std::uint64_t>(SystemTickCount()) * 10u - 10u);
}
