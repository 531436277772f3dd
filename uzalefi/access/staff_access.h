// Staff access as the manager runs it: the in-memory sessions and PIN
// lock-outs, the gate's check of one request, and the five staff routes.
// Every operation expects the caller to hold the manager's lock: each one is
// a read-modify-write of the store and of the sessions.
#pragma once

#include <cstddef>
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

// What staff access works with: the store, the manager's sessions and
// lock-outs, and the seams for time and randomness.
struct TStaffWorld {
  std::string app_slug;
  std::function<TJson()> load;
  // False when the document could not be written; the old one then stays.
  std::function<bool(const TJson&)> save;
  TSessionMap& sessions;
  TPinLockout& lockout;
  // The local time of audit entries ("yyyy-mm-dd hh:nn:ss").
  std::function<std::string()> now_text;
  // Milliseconds since the workstation started; names users saved without an id.
  std::function<std::int64_t()> tick_ms;
  // Bytes from the operating system's cryptographic source.
  std::function<std::string(std::size_t)> random_bytes;
};

// Milliseconds of the monotonic clock, which counts from the workstation's start.
std::int64_t MonotonicTickMs();

class TStaffAccess {
 public:
  explicit TStaffAccess(TStaffWorld world);

  // The gate for one request; query_token is the raw "_zlf_tok" query value.
  TGateDecision Check(const std::string& method, const std::string& path,
                      const std::string& query_token, const std::string& body);
  // The name of the request's signed-in user while staff access is on (the
  // user name, else the id, when the account has no name); empty otherwise.
  std::string SignedInName(const std::string& query_token, const std::string& body);

  TStaffAnswer Config(const std::string& token);
  TStaffAnswer Login(const TJson& body);
  TStaffAnswer Logout(const TJson& body);
  TStaffAnswer Save(const TJson& body);
  TStaffAnswer Audit(const TJson& body);

 private:
  // A session for the user, its token made of 12 random bytes.
  std::string NewSessionToken(const TJson& user);
  bool PinMatches(const TJson& user, const std::string& pin) const;
  // The active user allowed to manage users whose PIN is the given one, or nullptr.
  const TJson* AdminByPin(const TJson& doc, const std::string& pin) const;
  void Record(TJson& doc, const std::string& actor, const std::string& event);
  TJson BuildUsers(const TJson& body, const TJson& current, bool& has_admin, bool& admin_has_pin) const;

  TStaffWorld world_;
};

}  // namespace zalefi::uzalefi::access
