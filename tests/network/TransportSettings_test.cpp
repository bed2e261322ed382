/*
 * Checks how ReadTransportSettings turns the pending-limit environment variable into the value
 * PendingLimitMs reports, and the text PendingLimitText builds for a limit.
 */
#include "network/TransportSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace netlib;

// The pending limit a deployment gives in the environment: decimal
// milliseconds within the range, or else the default.
TEST(TransportSettings, ThePendingLimitComesFromTheEnvironmentWhenValid)
{
    struct TCase {
        const char* text;  // nullptr: not set
        int limit;
    };
    // Only plain decimal text from 0 to 3600000 is taken. "3600001", hex, a sign, a suffix or an
    // overflowing number all give the default.
    const TCase cases[] = {
        {nullptr, kDefaultPendingLimitMs}, {"1500", 1500},          {"0", 0},
        {"3600000", 3600000},              {"3600001", kDefaultPendingLimitMs},
        {"", kDefaultPendingLimitMs},      {"abc", kDefaultPendingLimitMs},
        {"-5", kDefaultPendingLimitMs},    {"15 s", kDefaultPendingLimitMs},
        {"0x10", kDefaultPendingLimitMs},  {"99999999999", kDefaultPendingLimitMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        // 42 is neither the default nor any expected value, so each result must come from the read
        // that follows.
        SetPendingLimitMs(42);
        if (c.text)
            setenv(kPendingLimitVariable, c.text, 1);
        else
            unsetenv(kPendingLimitVariable);
        ReadTransportSettings();
        EXPECT_EQ(PendingLimitMs(), c.limit);
    }
    unsetenv(kPendingLimitVariable);
    ReadTransportSettings();
    EXPECT_EQ(PendingLimitText(30000), "KWP: Response pending beyond the limit of 30000 ms");
}
