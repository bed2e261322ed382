// Settings of the library's transports that a deployment may change.
//
// The response-pending limit: a module that cannot answer at once sends
// "response pending" (negative response 0x78) and the KWP2000 transport keeps
// waiting for the real answer. A module that never stops doing so would hold
// the caller (a window, or the program's exit waiting for a script) for as
// long as it pleases; this limit bounds the time one exchange may be kept
// waiting that way. The program reads it from KESTRUNE_KWP_PENDING_LIMIT
// (milliseconds, 0 to kMaxPendingLimitMs) when the library loads; anything
// else in that variable leaves the default. Tests set it directly.
#pragma once

#include <string>

namespace netlib {

inline constexpr const char* kPendingLimitVariable = "KESTRUNE_KWP_PENDING_LIMIT";
// Long enough for a module erasing or writing its memory, short enough for a
// technician to wait through.
inline constexpr int kDefaultPendingLimitMs = 30000;
inline constexpr int kMaxPendingLimitMs = 3600000;

int PendingLimitMs();
// Values outside 0 .. kMaxPendingLimitMs are cut to that range.
void SetPendingLimitMs(int ms);
// Takes the limit from the environment variable when it holds a valid value,
// otherwise puts the default back.
void ReadTransportSettings();
// The error text of an exchange ended by the limit; it names the limit.
std::string PendingLimitText(int limitMs);

} // namespace netlib
