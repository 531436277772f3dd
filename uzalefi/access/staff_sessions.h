// Signed-in staff sessions (token -> user id, in memory only: a restart signs
// everybody out) and the sign-in lock-out that stops PIN guessing. Neither is
// thread-safe; the manager's lock guards both.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "uzalefi/access/staff_config.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kSessionTokenPrefix = "ZLFSESS-";
inline constexpr std::size_t kSessionTokenBytes = 12;

// The manager's sessions: token -> user id. Tokens are kept upper-cased, so
// that a token matches whatever letter case it comes back in.
using TSessionMap = std::map<std::string, std::string>;

// Adds token=user id; an item with the same token is replaced.
void AddSession(TSessionMap& sessions, const std::string& token, const std::string& user_id);
// The user id of the session; empty when the token names none.
std::string SessionUserId(const TSessionMap& sessions, const std::string& token);
void RemoveSession(TSessionMap& sessions, const std::string& token);

// "ZLFSESS-" and the bytes as upper-case hexadecimal digits.
std::string SessionTokenText(const std::string& random_bytes);

// The active user of the session named by the trimmed token, or nullptr.
const TJson* SessionUser(const TJson& doc, const TSessionMap& sessions, const std::string& token);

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
