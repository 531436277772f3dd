// How large request bodies may be: by route, decided from the request line
// alone so that an oversized body is refused before any byte of it is read,
// and over all connections at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zalefi::http {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
// Routes not in the table.
inline constexpr std::uint64_t kDefaultBodyBytes = 1 * kMiB;
// The laundry writes: a shop logo travels as a data URI inside the settings.
inline constexpr std::uint64_t kLaundryWriteBodyBytes = 4 * kMiB;
// Only for routes that take a whole backup archive.
inline constexpr std::uint64_t kArchiveBodyBytes = 256 * kMiB;

struct TBodyLimitRule {
  std::string method;  // empty: every method
  std::string path;    // the exact path; a trailing '*' makes it a prefix
  std::uint64_t bytes = kDefaultBodyBytes;
};

class TBodyLimitTable {
 public:
  // Without rules every route gets kDefaultBodyBytes; the program's route
  // table gives each route its own.
  TBodyLimitTable() = default;

  // Later rules win over earlier ones, so a route can be given its own limit
  // inside a prefix rule.
  void Add(TBodyLimitRule rule);
  // The limit for a request line's method and target (the query is ignored).
  std::uint64_t For(std::string_view method, std::string_view target) const;
  const std::vector<TBodyLimitRule>& Rules() const { return rules_; }

 private:
  std::vector<TBodyLimitRule> rules_;
};

// The bytes of request bodies held in memory over all connections.
class TBodyMemory {
 public:
  explicit TBodyMemory(std::uint64_t cap) : cap_(cap) {}

  bool Take(std::uint64_t bytes) {
    std::uint64_t used = used_.load();
    do {
      if (bytes > cap_ || used > cap_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void Give(std::uint64_t bytes) { used_ -= bytes; }

 private:
  const std::uint64_t cap_;
  std::atomic<std::uint64_t> used_{0};
};

// One connection's share of TBodyMemory, given back when the connection ends.
class TBodyReservation {
 public:
  explicit TBodyReservation(TBodyMemory& memory) : memory_(memory) {}
  ~TBodyReservation() { memory_.Give(bytes_); }
  TBodyReservation(const TBodyReservation&) = delete;
  TBodyReservation& operator=(const TBodyReservation&) = delete;

  bool GrowTo(std::uint64_t bytes) {
    if (bytes <= bytes_) return true;
    if (!memory_.Take(bytes - bytes_)) return false;
    bytes_ = bytes;
    return true;
  }
  void Release() {
    memory_.Give(bytes_);
    bytes_ = 0;
  }

 private:
  TBodyMemory& memory_;
  std::uint64_t bytes_ = 0;
};

}  // namespace zalefi::http
