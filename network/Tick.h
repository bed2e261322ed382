// The library's millisecond tick: a 32-bit counter that wraps, like the
// adapters' own. Tests replace its source to reach the wrap.
#pragma once

#include <cstdint>

namespace netlib {

using TTickSource = std::uint32_t (*)();

std::uint32_t TickCount();
// nullptr puts the steady clock back.
void SetTickSource(TTickSource source);

void SleepMs(int ms);
// Replaces the sleep of SleepMs (nullptr puts the real one back): the fuzz
// targets count the pauses a bus asks for instead of waiting them out.
using TSleeper = void (*)(int ms);
void SetSleeper(TSleeper sleeper);

} // namespace netlib
