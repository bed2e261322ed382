// The allocations of the test program itself, for tests that bound what a
// script costs in memory without timing it: every allocation made through
// operator new between Start and Stop is counted, with the most held at once
// (the peak) and the bytes taken in all (what copies cost). Sizes are what
// malloc hands out.
#pragma once

#include <cstdint>

namespace cscript_test::allocations {

void Start();
void Stop();
std::int64_t Peak();
std::int64_t Total();

}  // namespace cscript_test::allocations
