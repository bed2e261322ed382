// The bytes that the strings and arrays made by one interpreter's scripts
// hold, against a limit. Scripts come from module databases, that is from
// outside: a script that fills its globals with large arrays would otherwise
// take the whole machine's memory before any single allocation looked too
// large.
//
// An Interpreter owns one account and makes it the current account of the
// thread while its script runs (Scope). Every string and array made on that
// thread meanwhile is charged to it, with what its storage holds, and keeps a
// note of the account and the bytes; it gives exactly those back when it is
// freed, on whatever thread that happens. Values are shared between threads
// and interpreters without copies, so an account lives on after its
// interpreter while values charged to it do. Values made outside any script
// run (by the host) are charged to nobody.
#pragma once

#include <atomic>
#include <cstdint>

namespace cscript {

class MemoryAccount {
public:
  // What the strings and arrays of one interpreter may hold together by
  // default: 128 MiB, 8 Mi elements of 16 bytes in one array or any mix of
  // values. That is eight arrays of the largest size the buffer functions
  // hand out by request, room for the scripts that modules carry, while a
  // runaway script is refused within a fraction of a second instead of
  // taking the machine's memory. One array may have up to 64 Mi elements
  // (1 GiB) where a host raises the limit.
  static constexpr std::int64_t kDefaultLimit = std::int64_t{128} << 20;

  // A new account held by its owner, who lets go of it with Abandon.
  static MemoryAccount* Create(std::int64_t limit = kDefaultLimit) { return new MemoryAccount(limit); }
  void Abandon() noexcept {
    if (state_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  void SetLimit(std::int64_t bytes) noexcept { limit_.store(bytes < 0 ? 0 : bytes, std::memory_order_relaxed); }
  std::int64_t Limit() const noexcept { return limit_.load(std::memory_order_relaxed); }
  std::int64_t Held() const noexcept { return state_.load(std::memory_order_relaxed) >> 1; }

  // Whether bytes more would stay within the limit now: asked before a large
  // piece of work whose result is charged when it is done.
  bool Fits(std::int64_t bytes) const noexcept {
    return (state_.load(std::memory_order_relaxed) >> 1) + bytes <= limit_.load(std::memory_order_relaxed);
  }
  // Adds bytes unless that would pass the limit; false then, and nothing added.
  bool TryCharge(std::int64_t bytes) noexcept {
    std::int64_t s = state_.load(std::memory_order_relaxed);
    do {
      if ((s >> 1) + bytes > limit_.load(std::memory_order_relaxed)) return false;
    } while (!state_.compare_exchange_weak(s, s + 2 * bytes, std::memory_order_relaxed));
    return true;
  }
  // Adds bytes whatever the limit says.
  void ForceCharge(std::int64_t bytes) noexcept { state_.fetch_add(2 * bytes, std::memory_order_relaxed); }
  // Gives back bytes charged before. The last bytes of an abandoned account
  // free it.
  void Refund(std::int64_t bytes) noexcept {
    if (state_.fetch_sub(2 * bytes, std::memory_order_acq_rel) == 2 * bytes) delete this;
  }

  // The account that strings and arrays made on this thread are charged to,
  // or null.
  static MemoryAccount* Current() noexcept { return current_; }

  // Makes an account current on this thread for its lifetime.
  class Scope {
  public:
    explicit Scope(MemoryAccount* account) noexcept : previous_(current_) { current_ = account; }
    ~Scope() { current_ = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    MemoryAccount* previous_;
  };

private:
  explicit MemoryAccount(std::int64_t limit) : limit_(limit) {}
  ~MemoryAccount() = default;

  // Twice the bytes held, plus one while the owner holds the account: one
  // word, so that the last of the owner and the values to let go frees it.
  // A value that holds bytes keeps the account alive, so charging never
  // meets a freed account.
  std::atomic<std::int64_t> state_{1};
  std::atomic<std::int64_t> limit_;
  static inline constinit thread_local MemoryAccount* current_ = nullptr;
};

}  // namespace cscript
