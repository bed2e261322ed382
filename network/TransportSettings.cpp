/*
 * Holds the response-pending limit in one atomic that every thread reads; values from the
 * environment are parsed strictly, and every stored value is clamped to the allowed range.
 */
#include "network/TransportSettings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

namespace netlib {
namespace {

std::atomic<int> pendingLimitMs{kDefaultPendingLimitMs};

// Decimal digits only, within the range; false for anything else.
bool ParseLimit(std::string_view text, int& out)
{
    // With seven digits at most, value * 10 cannot overflow an int: 9999999 is the largest
    // possible result, and the range check then refuses it.
    if (text.empty() || text.size() > 7) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxPendingLimitMs) return false;
    out = value;
    return true;
}

} // namespace

int PendingLimitMs() { return pendingLimitMs.load(std::memory_order_relaxed); }

void SetPendingLimitMs(int ms)
{
    pendingLimitMs.store(std::clamp(ms, 0, kMaxPendingLimitMs), std::memory_order_relaxed);
}

void ReadTransportSettings()
{
    int value = kDefaultPendingLimitMs;
    // When parsing fails, value still holds the default, so an invalid variable replaces an
    // earlier setting with the default.
    if (const char* text = std::getenv(kPendingLimitVariable)) ParseLimit(text, value);
    SetPendingLimitMs(value);
}

std::string PendingLimitText(int limitMs)
{
    return "KWP: Response pending beyond the limit of " + std::to_string(limitMs) + " ms";
}

} // namespace netlib
