// Staff access as the manager runs it: the in-memory sessions and PIN
// lock-outs, the gate's check of one request, and the five staff routes.
// Every operation expects the caller to hold the manager's lock: each one is
// a read-modify-write of the store and of the sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "uzalefi/access/staff_config.h"
#include "uzalefi/access/staff_rules.h"
#include "uzalefi/access/staff_sessions.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kPinHashLabel = "ZALEFI-PIN1|";
inline constexpr const char* kTooManyPinsBody =
    "{\"ok\":false,\"error\":\"Too many incorrect PINs. Try again in a few minutes.\"}";

// Status and JSON body of a staff route.
struct TStaffAnswer {
  int status = 200;
  std::string body;
};

// SHA-256 (lower-case hex) of label, slug, "|", trimmed id, "|", trimmed PIN;
// empty for a blank PIN.
std::string PinHash(const std::string& app_slug, const std::string& user_id, const std::string& pin);

class TStaffAccess {
 public:
  // Where the document lives: the manager's store functions, or a fake.
  struct TStore {
    std::function<TJson()> load;
    std::function<void(const TJson&)> save;
  };
  // Time seams: the local time of audit entries, the millisecond tick that
  // names new users, and the clock of the lock-out.
  struct TClocks {
    std::function<std::string()> now_text;
    std::function<std::int64_t()> tick_ms;
    TPinLockout::TClock steady;
  };

  TStaffAccess(std::string app_slug, TStore store);

  // The gate for one request; query_token is the raw "_zlf_tok" query value.
  TGateDecision Check(const std::string& method, const std::string& path,
                      const std::string& query_token, const std::string& body);

  TStaffAnswer Config(const std::string& token);
  TStaffAnswer Login(const TJson& body);
  TStaffAnswer Logout(const TJson& body);
  TStaffAnswer Save(const TJson& body);
  TStaffAnswer Audit(const TJson& body);

  void SetClocks(TClocks clocks);
  TStaffSessions& Sessions() { return sessions_; }

 private:
  // A session for the user, its token made of 12 random bytes.
  std::string NewSessionToken(const TJson& user);
  bool PinMatches(const TJson& user, const std::string& pin) const;
  // The active administrator whose PIN is the given one, or nullptr.
  const TJson* AdminByPin(const TJson& doc, const std::string& pin) const;
  void Record(TJson& doc, const std::string& actor, const std::string& event);
  TJson BuildUsers(const TJson& body, const TJson& current, bool& has_admin, bool& admin_has_pin) const;

  std::string app_slug_;
  TStore store_;
  TClocks clocks_;
  TStaffSessions sessions_;
  TPinLockout lockout_;
};

}  // namespace zalefi::uzalefi::access
