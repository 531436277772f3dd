// Signed-in staff sessions (token -> user id, in memory only: a restart signs
// everybody out) and the sign-in lock-out that stops PIN guessing. Neither is
// thread-safe; the manager's lock guards both.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uzalefi/access/staff_config.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kSessionTokenPrefix = "ZLFSESS-";
inline constexpr std::size_t kSessionTokenBytes = 12;

class TStaffSessions {
 public:
  // Adds token=user id; an item with the same token (any letter case) is replaced.
  void Add(const std::string& token, const std::string& user_id);
  // The user id of the session; empty when the token names none.
  std::string UserIdOf(const std::string& token) const;
  void Remove(const std::string& token);
  std::size_t Count() const { return items_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;  // upper-cased token, user id
};

// "ZLFSESS-" and the bytes as upper-case hexadecimal digits.
std::string SessionTokenText(const std::string& random_bytes);

// The active user of the session named by the trimmed token, or nullptr.
const TJson* SessionUser(const TJson& doc, const TStaffSessions& sessions, const std::string& token);

// Counts wrong PINs in a row per key (an account, or the save route's admin
// PIN); the tenth locks the key for five minutes. Time comes through a clock
// seam so that tests can move past the lock without waiting.
class TPinLockout {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kMaxFailures = 10;
  static constexpr std::chrono::minutes kLockTime{5};

  explicit TPinLockout(TClock clock = std::chrono::steady_clock::now);

  bool IsLocked(const std::string& key);
  void RecordFailure(const std::string& key);
  void RecordSuccess(const std::string& key);
  void SetClock(TClock clock) { clock_ = std::move(clock); }

 private:
  struct TState {
    int failures = 0;
    std::chrono::steady_clock::time_point locked_until{};
  };
  TClock clock_;
  std::map<std::string, TState> keys_;  // lower-cased key
};

}  // namespace zalefi::uzalefi::access
