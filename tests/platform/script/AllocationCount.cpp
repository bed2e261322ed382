/*
 * Replaces the global operator new and delete forms so each allocation goes through malloc and
 * each release through free. While measuring is on, every call adjusts a running byte count by the
 * block's usable size. Start zeroes the three counters before switching measuring on. Stop
 * switches it off, after which Peak gives the highest running count and Total gives the sum of
 * every allocated size.
 */
#include "AllocationCount.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> measuring{false};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};
std::atomic<std::int64_t> totalBytes{0};

void NoteAllocation(std::int64_t bytes) noexcept {
  if (!measuring.load(std::memory_order_relaxed)) return;
  if (bytes > 0) totalBytes.fetch_add(bytes, std::memory_order_relaxed);
  const std::int64_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once the stored peak is at least now, even if
  // another thread raised it in the meantime.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t n) {
  // malloc(0) may return null, which the next line would otherwise report as bad_alloc.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // The usable size can exceed n, so the counts reflect what malloc actually reserved rather than
  // what was asked for.
  NoteAllocation(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}

void Free(void* p) noexcept {
  if (!p) return;
  NoteAllocation(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace cscript_test::allocations {

void Start() {
  liveBytes = 0;
  peakBytes = 0;
  totalBytes = 0;
  measuring = true;
}

void Stop() { measuring = false; }
std::int64_t Peak() { return peakBytes.load(); }
std::int64_t Total() { return totalBytes.load(); }

}  // namespace cscript_test::allocations
