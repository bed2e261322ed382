/*
 * Defines the library's one recursive mutex, reachable elsewhere only through GlobalLock.
 */
#include "network/LibraryLock.h"

namespace netlib {
namespace {
std::recursive_mutex globalLock;
} // namespace

std::recursive_mutex& GlobalLock() { return globalLock; }

} // namespace netlib
