#include "uzalefi/access/staff_sessions.h"

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {

void AddSession(TSessionMap& sessions, const std::string& token, const std::string& user_id) {
  sessions[ToUpperAscii(token)] = user_id;
}

std::string SessionUserId(const TSessionMap& sessions, const std::string& token) {
  const auto it = sessions.find(ToUpperAscii(token));
  return it == sessions.end() ? std::string() : it->second;
}

void RemoveSession(TSessionMap& sessions, const std::string& token) {
  sessions.erase(ToUpperAscii(token));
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

const TJson* SessionUser(const TJson& doc, const TSessionMap& sessions, const std::string& token) {
  const std::string trimmed = Trim(token);
  if (trimmed.empty()) return nullptr;
  const std::string user_id = SessionUserId(sessions, trimmed);
  if (user_id.empty()) return nullptr;
  const TJson* user = FindUser(doc, user_id);
  return user && IsActiveUser(*user) ? user : nullptr;
}

TPinLockout::TPinLockout(TClock clock) : clock_(std::move(clock)) {}

bool TPinLockout::IsLocked(const std::string& key) {
  const auto it = keys_.find(ToLowerAscii(key));
  if (it == keys_.end() || it->second.failures < kMaxFailures) return false;
  if (clock_() < it->second.locked_until) return true;
  keys_.erase(it);  // the lock has run out: a fresh run of attempts
  return false;
}

void TPinLockout::RecordFailure(const std::string& key) {
  TState& state = keys_[ToLowerAscii(key)];
  if (++state.failures >= kMaxFailures) state.locked_until = clock_() + kLockTime;
}

void TPinLockout::RecordSuccess(const std::string& key) { keys_.erase(ToLowerAscii(key)); }

}  // namespace zalefi::uzalefi::access
