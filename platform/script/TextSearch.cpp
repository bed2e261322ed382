// The two-way search (Crochemore and Perrin): the pattern is cut at a
// critical point into a left and a right part; the right part is compared
// left to right, then the left part right to left, and on a mismatch the
// window moves by at least what was compared or by the pattern's period.
// Together with the memory of a periodic pattern's part already matched it
// compares each byte of the text a bounded number of times, in constant
// room. The last byte of each window is looked up first, as a skip.
#include "platform/script/TextSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cscript {

namespace {

// How much work may pass between two questions whether to stop.
constexpr std::size_t kWorkBetweenChecks = std::size_t{1} << 20;

class StopCheck {
public:
  explicit StopCheck(bool (*stop)()) : stop_(stop) {}
  // Counts work done; true when the search is to give up.
  bool After(std::size_t work) {
    done_ += work;
    if (done_ < kWorkBetweenChecks) return false;
    done_ = 0;
    return stop_ && stop_();
  }

private:
  bool (*stop_)();
  std::size_t done_ = 0;
};

// The start (minus one) of the pattern's maximal suffix for the byte order
// (or its reverse), and that suffix's period. Positions count from "-1" as
// SIZE_MAX, so that ip + k wraps to k - 1.
bool MaximalSuffix(const unsigned char* n, std::size_t l, bool reverse, std::size_t& start, std::size_t& period,
                   StopCheck& check) {
  std::size_t ip = SIZE_MAX, jp = 0, k = 1, p = 1;
  while (jp + k < l) {
    const unsigned char a = n[ip + k], b = n[jp + k];
    if (a == b) {
      if (k == p) {
        jp += p;
        k = 1;
      } else {
        ++k;
      }
    } else if (reverse ? a < b : a > b) {
      jp += k;
      k = 1;
      p = jp - ip;
    } else {
      ip = jp++;
      k = p = 1;
    }
    if (check.After(1)) return false;
  }
  start = ip;
  period = p;
  return true;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view pattern, bool (*stop)()) {
  const std::size_t l = pattern.size();
  if (l == 0) return 0;
  if (l > text.size()) return std::string_view::npos;
  if (l == 1) {
    // memchr is linear; long texts go a piece at a time to ask about stopping.
    for (std::size_t from = 0; from < text.size(); from += kWorkBetweenChecks) {
      const std::size_t piece = std::min(kWorkBetweenChecks, text.size() - from);
      if (const void* hit = std::memchr(text.data() + from, pattern[0], piece))
        return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      if (stop && stop()) return std::string_view::npos;
    }
    return std::string_view::npos;
  }
  const auto* n = reinterpret_cast<const unsigned char*>(pattern.data());
  const auto* h = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const z = h + text.size();
  StopCheck check(stop);

  // The last place of each byte in the pattern, plus one (0: absent).
  std::size_t shift[256] = {};
  for (std::size_t i = 0; i < l; ++i) shift[n[i]] = i + 1;

  std::size_t ms, p, ms2, p2;
  if (!MaximalSuffix(n, l, false, ms, p, check) || !MaximalSuffix(n, l, true, ms2, p2, check))
    return std::string_view::npos;
  if (ms2 + 1 > ms + 1) {
    ms = ms2;
    p = p2;
  }
  // A pattern whose left part recurs one period on (periodic) keeps in mem
  // how much of a window is known to match after a shift by the period.
  std::size_t mem0, mem = 0;
  if (std::memcmp(n, n + p, ms + 1) != 0) {
    mem0 = 0;
    p = std::max(ms, l - ms - 1) + 1;
  } else {
    mem0 = l - p;
  }

  for (;;) {
    if (static_cast<std::size_t>(z - h) < l) return std::string_view::npos;
    const std::size_t last = shift[h[l - 1]];
    if (last == 0) {
      h += l;
      mem = 0;
      if (check.After(1)) return std::string_view::npos;
      continue;
    }
    if (std::size_t k = l - last; k != 0) {
      h += std::max(k, mem);
      mem = 0;
      if (check.After(1)) return std::string_view::npos;
      continue;
    }
    // The right part, left to right.
    std::size_t k = std::max(ms + 1, mem);
    const std::size_t rightFrom = k;
    while (k < l && n[k] == h[k]) ++k;
    if (check.After(k - rightFrom + 1)) return std::string_view::npos;
    if (k < l) {
      h += k - ms;
      mem = 0;
      continue;
    }
    // The left part, right to left.
    k = ms + 1;
    while (k > mem && n[k - 1] == h[k - 1]) --k;
    if (check.After(ms + 1 - k + 1)) return std::string_view::npos;
    if (k <= mem) return static_cast<std::size_t>(h - reinterpret_cast<const unsigned char*>(text.data()));
    h += p;
    mem = mem0;
  }
}

}  // namespace cscript
