// The library's global lock: guards the board list and the last-error table.
// It is a leaf: nothing else is ever locked while it is held.
#pragma once

#include <mutex>

namespace netlib {

// Trivially destructible on purpose, so it outlives every user while the
// library unloads.
std::recursive_mutex& GlobalLock();

} // namespace netlib
