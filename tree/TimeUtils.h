// Local/UTC conversion of date-times and the 0.1 ms time stamp.
// Date-times are counted in days (the whole part the date, the fraction the
// time of day).
#pragma once

#include <cstdint>
#include <functional>

// Minutes such that UTC = local time + bias: the zone's offset including the
// daylight saving in effect *today*. The same bias serves every date, so a
// date in the other season converts one hour off; callers rely on exactly
// this (the stored logs were made that way), so it is kept.
int TimeZoneBias();

double LocalToUtc(double dateTime); // dateTime + bias / 1440
double UtcToLocal(double dateTime); // dateTime - bias / 1440

// The system's millisecond tick count (monotonic, since boot), 32 bits wide.
std::uint32_t SystemTickCount();

// A 64-bit time stamp in units of 0.1 ms: the first call starts at the tick
// count itself (x 10); later calls add the ticks elapsed since the previous
// call, carrying the 32-bit wrap-around. Safe to call from any thread.
std::uint64_t TickStamp();

// Tests: replaces the tick source (empty: the system's) and starts the
// stamp again as on the first call.
void SetTickSource(std::function<std::uint32_t()> source);
