#include "uzalefi/access/staff_sessions.h"

#include <algorithm>

#include "udb/vocabulary.h"

namespace zalefi::uzalefi::access {

void TStaffSessions::Add(const std::string& token, const std::string& user_id) {
  Remove(token);
  items_.emplace_back(udb::ToUpperAscii(token), user_id);
}

std::string TStaffSessions::UserIdOf(const std::string& token) const {
  const std::string wanted = udb::ToUpperAscii(token);
  for (const auto& [name, user_id] : items_) {
    if (name == wanted) return user_id;
  }
  return "";
}

void TStaffSessions::Remove(const std::string& token) {
  const std::string wanted = udb::ToUpperAscii(token);
  std::erase_if(items_, [&](const auto& item) { return item.first == wanted; });
}

std::string SessionTokenText(const std::string& random_bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string token = kSessionTokenPrefix;
  for (unsigned char byte : random_bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0F]);
  }
  return token;
}

const TJson* SessionUser(const TJson& doc, const TStaffSessions& sessions, const std::string& token) {
  const std::string trimmed = udb::Trim(token);
  if (trimmed.empty()) return nullptr;
  const std::string user_id = sessions.UserIdOf(trimmed);
  if (user_id.empty()) return nullptr;
  const TJson* user = FindUser(doc, user_id);
  return user && IsActiveUser(*user) ? user : nullptr;
}

TPinLockout::TPinLockout(TClock clock) : clock_(std::move(clock)) {}

bool TPinLockout::IsLocked(const std::string& key) {
  const auto it = keys_.find(udb::ToLowerAscii(key));
  if (it == keys_.end() || it->second.failures < kMaxFailures) return false;
  if (clock_() < it->second.locked_until) return true;
  keys_.erase(it);  // the lock has run out: a fresh run of attempts
  return false;
}

void TPinLockout::RecordFailure(const std::string& key) {
  TState& state = keys_[udb::ToLowerAscii(key)];
  if (++state.failures >= kMaxFailures) state.locked_until = clock_() + kLockTime;
}

void TPinLockout::RecordSuccess(const std::string& key) { keys_.erase(udb::ToLowerAscii(key)); }

}  // namespace zalefi::uzalefi::access
