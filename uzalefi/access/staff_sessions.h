// Signed-in staff sessions (in memory only: a restart signs everybody out) and
// the sign-in lock-out that stops PIN guessing. Neither is thread-safe; the
// staff lock (TStaffState) guards both. Both take time through a clock seam so tests
// can move past a limit without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "uzalefi/access/staff_config.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kSessionTokenPrefix = "ZLFSESS-";
inline constexpr std::size_t kSessionTokenBytes = 12;

using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// "ZLFSESS-" and the bytes as upper-case hexadecimal digits.
std::string SessionTokenText(const std::string& random_bytes);

// The sessions: token -> user id, the address the session was opened from,
// and when it was opened and last used. A session ends on the server, not
// only in the browser: after the idle limit without use, after kMaxAge in
// any case, at sign-out, and when its account is locked, suspended or has its
// PIN or role changed. Tokens match in any letter case.
class TSessionTable {
 public:
  // A token taken from a shared till stays good for one shift at most.
  static constexpr std::chrono::hours kMaxAge{12};

  explicit TSessionTable(TSteadyClock clock = std::chrono::steady_clock::now);

  // Adds a session; an item with the same token is replaced.
  void Add(const std::string& token, const std::string& user_id, const std::string& address);
  // The user id of the live session named by the trimmed token, which counts
  // as a use of it; empty when there is none. A session idle for idle_limit
  // (zero: no idle limit) or older than kMaxAge is ended here.
  std::string Use(const std::string& token, std::chrono::minutes idle_limit);
  void Remove(const std::string& token);
  // Ends every session of the user but the one named by keep_token.
  void EndForUser(const std::string& user_id, const std::string& keep_token = "");
  // Ends the user's sessions opened from the address.
  void EndForUserFrom(const std::string& user_id, const std::string& address);
  std::size_t size() const { return sessions_.size(); }
  void SetClock(TSteadyClock clock) { clock_ = std::move(clock); }

 private:
  struct TSession {
    std::string user_id;
    std::string address;
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point last_used;
  };
  bool Expired(const TSession& session, std::chrono::steady_clock::time_point now,
               std::chrono::minutes idle_limit) const;
  void DropOutlived(std::chrono::steady_clock::time_point now);

  TSteadyClock clock_;
  std::map<std::string, TSession> sessions_;  // upper-cased token
};

// The idle limit the document sets: its "autoLockMinutes" when that is a
// positive whole number (capped at the session's maximum age), else none.
std::chrono::minutes SessionIdleLimit(const TJson& doc);

// The active user of the live session named by the token, or nullptr; the
// look-up counts as a use of the session.
const TJson* SessionUser(const TJson& doc, TSessionTable& sessions, const std::string& token);

// Counts wrong PINs per account and client address. Usernames are public, so
// counting per account alone let anyone on the shop Wi-Fi lock every account,
// the owner's included, with a few requests; counted per address, a guesser
// locks out only itself.
class TPinLockout {
 public:
  // Ten wrong PINs from one address, each within kLockTime of the one before,
  // lock that address out of the account for kLockTime.
  static constexpr int kMaxFailuresPerAddress = 10;
  // Many addresses guessing at one account together are stopped by a ceiling
  // over all of them: at this many wrong PINs within kLockTime the account is
  // locked for everyone for kLockTime. Staff mistyping never come near it,
  // and reaching it takes at least ten addresses each spending its own ten
  // tries, so one stray device cannot lock the owner out; yet however many
  // addresses join in, the search stays at 100 guesses per 5 minutes (half of
  // all 6-digit PINs then takes over two weeks).
  static constexpr int kMaxFailuresPerAccount = 100;
  static constexpr std::chrono::minutes kLockTime{5};

  enum class TLockStarted { None, Address, Account };

  explicit TPinLockout(TSteadyClock clock = std::chrono::steady_clock::now);

  bool IsLocked(const std::string& account, const std::string& address);
  // Counts a wrong PIN; says which lock, if any, it has just started.
  TLockStarted RecordFailure(const std::string& account, const std::string& address);
  // A right PIN clears the address's count; the account's ceiling keeps
  // counting, or the real user signing in would reset it for the guessers.
  void RecordSuccess(const std::string& account, const std::string& address);
  void SetClock(TSteadyClock clock) { clock_ = std::move(clock); }

 private:
  using TTime = std::chrono::steady_clock::time_point;
  struct TAddressState {
    int failures = 0;
    TTime last_failure{};
    TTime locked_until{};
  };
  struct TAccountState {
    std::deque<TTime> recent_failures;
    TTime locked_until{};
  };
  // Forgets counts nobody has added to for kLockTime, so that addresses that
  // tried once and left do not pile up in memory.
  void Forget(TTime now);

  TSteadyClock clock_;
  std::map<std::pair<std::string, std::string>, TAddressState> addresses_;  // (account, address)
  std::map<std::string, TAccountState> accounts_;  // lower-cased account
};

}  // namespace zalefi::uzalefi::access
