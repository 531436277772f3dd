/*
 * Keeps staff sessions and wrong-PIN counts in maps and decides, by an injected steady clock, when
 * each entry ends. SessionUser takes the idle limit from the document, has the table turn the
 * token into a user id, then looks that id up in the document as it is now. TPinLockout only
 * counts and answers: the caller asks IsLocked, then reports each result through RecordFailure or
 * RecordSuccess. Keys are case-folded on both storing and finding, so the two must stay alike.
 */
#include "uzalefi/access/staff_sessions.h"

#include <algorithm>

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {

std::string SessionTokenText(const std::string& random_bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string token = kSessionTokenPrefix;
  // The unsigned type keeps bytes from 0x80 up from giving a negative index: 0xAF becomes "AF".
  // Twelve bytes give 8 + 24 = 32 characters.
  for (unsigned char byte : random_bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0F]);
  }
  return token;
}

// --- Sessions ----------------------------------------------------------------

TSessionTable::TSessionTable(TSteadyClock clock) : clock_(std::move(clock)) {}

// Both limits are inclusive: with an idle limit of 15 minutes, a session last used exactly 15
// minutes ago has expired.
bool TSessionTable::Expired(const TSession& session, std::chrono::steady_clock::time_point now,
                            std::chrono::minutes idle_limit) const {
  if (now - session.opened >= kMaxAge) return true;
  return idle_limit.count() > 0 && now - session.last_used >= idle_limit;
}

void TSessionTable::DropOutlived(std::chrono::steady_clock::time_point now) {
  std::erase_if(sessions_, [&](const auto& item) { return now - item.second.opened >= kMaxAge; });
}

void TSessionTable::Add(const std::string& token, const std::string& user_id,
                        const std::string& address) {
  const auto now = clock_();
  // Sessions nobody signs out of would otherwise stay in memory until the
  // program ends; sign-ins are rare enough to sweep at each one.
  DropOutlived(now);
  // The key is not trimmed here, while look-ups trim theirs, so a token must arrive without
  // surrounding blanks to be found again.
  sessions_[ToUpperAscii(token)] = TSession{user_id, address, now, now};
}

std::string TSessionTable::Use(const std::string& token, std::chrono::minutes idle_limit) {
  const std::string trimmed = Trim(token);
  if (trimmed.empty()) return "";
  const auto it = sessions_.find(ToUpperAscii(trimmed));
  if (it == sessions_.end()) return "";
  const auto now = clock_();
  // Tested before last_used is renewed; the other way round, an idle session would revive itself.
  if (Expired(it->second, now, idle_limit)) {
    sessions_.erase(it);
    return "";
  }
  it->second.last_used = now;
  return it->second.user_id;
}

void TSessionTable::Remove(const std::string& token) { sessions_.erase(ToUpperAscii(Trim(token))); }

void TSessionTable::EndForUser(const std::string& user_id, const std::string& keep_token) {
  const std::string kept = ToUpperAscii(Trim(keep_token));
  std::erase_if(sessions_, [&](const auto& item) {
    return item.first != kept && EqualsNoCase(item.second.user_id, user_id);
  });
}

void TSessionTable::EndForUserFrom(const std::string& user_id, const std::string& address) {
  std::erase_if(sessions_, [&](const auto& item) {
    return item.second.address == address && EqualsNoCase(item.second.user_id, user_id);
  });
}

std::chrono::minutes SessionIdleLimit(const TJson& doc) {
  if (!doc.is_object()) return std::chrono::minutes(0);
  const auto it = doc.find("autoLockMinutes");
  if (it == doc.end() || !it->is_number_integer()) return std::chrono::minutes(0);
  const std::int64_t minutes = it->get<std::int64_t>();
  const std::int64_t cap = std::chrono::minutes(TSessionTable::kMaxAge).count();
  // 15 stays 15, -5 becomes 0 (no idle limit) and 1000 becomes 720, the 12-hour maximum age.
  return std::chrono::minutes(std::clamp<std::int64_t>(minutes, 0, cap));
}

// The result points into doc, so it must not outlive the document or a change to its users.
// Suspending a user takes effect at the next look-up, even if the session is still in the table.
const TJson* SessionUser(const TJson& doc, TSessionTable& sessions, const std::string& token) {
  const std::string user_id = sessions.Use(token, SessionIdleLimit(doc));
  if (user_id.empty()) return nullptr;
  const TJson* user = FindUser(doc, user_id);
  return user && IsActiveUser(*user) ? user : nullptr;
}

// --- Lock-out ----------------------------------------------------------------

TPinLockout::TPinLockout(TSteadyClock clock) : clock_(std::move(clock)) {}

void TPinLockout::Forget(TTime now) {
  std::erase_if(addresses_, [&](const auto& item) {
    const TAddressState& state = item.second;
    return now >= state.locked_until && now - state.last_failure >= kLockTime;
  });
  // Failures are queued in time order, so dropping old ones from the front leaves exactly those of
  // the last five minutes.
  for (auto& [account, state] : accounts_) {
    while (!state.recent_failures.empty() && now - state.recent_failures.front() >= kLockTime) {
      state.recent_failures.pop_front();
    }
  }
  // A lock empties the failure list, so the locked_until test is what keeps a locked account from
  // being forgotten early.
  std::erase_if(accounts_, [&](const auto& item) {
    return item.second.recent_failures.empty() && now >= item.second.locked_until;
  });
}

bool TPinLockout::IsLocked(const std::string& account, const std::string& address) {
  const TTime now = clock_();
  const std::string key = ToLowerAscii(account);
  if (const auto it = accounts_.find(key); it != accounts_.end() && now < it->second.locked_until) {
    return true;
  }
  const auto it = addresses_.find({key, address});
  return it != addresses_.end() && now < it->second.locked_until;
}

TPinLockout::TLockStarted TPinLockout::RecordFailure(const std::string& account,
                                                     const std::string& address) {
  const TTime now = clock_();
  // Runs before counting so that stale failures don't add up: after nine wrong PINs and a
  // five-minute pause, the next one counts as the first.
  Forget(now);
  const std::string key = ToLowerAscii(account);
  TLockStarted started = TLockStarted::None;

  TAddressState& from = addresses_[{key, address}];
  from.last_failure = now;
  if (++from.failures >= kMaxFailuresPerAddress) {
    from.failures = 0;  // after the lock, a fresh run of attempts
    from.locked_until = now + kLockTime;
    started = TLockStarted::Address;
  }

  // The same failure also counts towards the account. If it starts both locks, Account is the one
  // reported.
  TAccountState& all = accounts_[key];
  all.recent_failures.push_back(now);
  if (static_cast<int>(all.recent_failures.size()) >= kMaxFailuresPerAccount) {
    all.recent_failures.clear();
    all.locked_until = now + kLockTime;
    started = TLockStarted::Account;
  }
  return started;
}

void TPinLockout::RecordSuccess(const std::string& account, const std::string& address) {
  // Drops the address's whole entry, including any lock on it, for this account only.
  addresses_.erase({ToLowerAscii(account), address});
}

}  // namespace zalefi::uzalefi::access
