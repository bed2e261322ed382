// Whole numbers from the values the input items read: what the platform's
// truncation gave, without its undefined corners (not a number, beyond the
// integer range).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The value truncated towards zero into `result`; false (result 0) when it is
// not a number or lies beyond the 32-bit range.
inline bool TruncToInt(double value, int& result)
{
    result = 0;
    if (!std::isfinite(value))
        return false;
    const double t = std::trunc(value);
    if (t < static_cast<double>(std::numeric_limits<int>::min()) ||
        t > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    result = static_cast<int>(t);
    return true;
}

// The value truncated towards zero, brought into the 32-bit range (0 for a
// value that is not a number).
inline int TruncClamped(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}
