// Staff access as the manager runs it: the in-memory sessions and PIN
// lock-outs, the gate's check of one request, and the five staff routes.
// Every operation expects the caller to hold the staff lock (TStaffState::Run):
// each one is a read-modify-write of the document and of the sessions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uzalefi/access/pin_hash.h"
#include "uzalefi/access/staff_config.h"
#include "uzalefi/access/staff_rules.h"
#include "uzalefi/access/staff_sessions.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kTooManyPinsBody =
    "{\"ok\":false,\"error\":\"Too many incorrect PINs. Try again in a few minutes.\"}";

// Status and JSON body of a staff route.
struct TStaffAnswer {
  int status = 200;
  std::string body;
};

// What staff access works with: the store, the manager's sessions and
// lock-outs, and the seams for time and randomness.
struct TStaffWorld {
  std::string app_slug;
  std::function<TJson()> load;
  // False when the document could not be written; the old one then stays.
  std::function<bool(const TJson&)> save;
  TSessionTable& sessions;
  TPinLockout& lockout;
  // The local time of audit entries ("yyyy-mm-dd hh:nn:ss").
  std::function<std::string()> now_text;
  // Milliseconds since the workstation started; names users saved without an id.
  std::function<std::int64_t()> tick_ms;
  // Bytes from the operating system's cryptographic source.
  std::function<std::string(std::size_t)> random_bytes;
  // PBKDF2 iterations of the PIN hashes written from now on; tests lower it,
  // the program uses kPinHashIterations.
  int pin_hash_iterations = kPinHashIterations;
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
  // client_address: the address the request came from; wrong PINs are
  // counted per account and address.
  TStaffAnswer Login(const TJson& body, const std::string& client_address);
  TStaffAnswer Logout(const TJson& body);
  TStaffAnswer Save(const TJson& body, const std::string& client_address);
  TStaffAnswer Audit(const TJson& body);
  // Puts events of the laundry (corrections) in the audit log under the
  // actor's name ("Staff" when nobody was signed in); false when the
  // document could not be saved.
  bool RecordEvents(const std::string& actor, const std::vector<std::string>& events);

 private:
  // A session for the user, its token made of 12 random bytes.
  std::string NewSessionToken(const TJson& user, const std::string& address);
  std::string NewPinHash(const std::string& pin) const;
  bool PinMatches(const TJson& user, const std::string& pin) const;
  // After a right PIN: an old or cheaper hash is replaced in the document.
  bool UpgradePinHash(TJson& doc, const TJson& user, const std::string& pin) const;
  // Counts a wrong PIN for the user from the address; when that starts a
  // lock-out, records it and ends the sessions it concerns.
  void CountWrongPin(TJson& doc, const TJson& user, const std::string& address);
  // The save route's admin PIN, checked against every active user allowed to
  // manage users, with the sign-in's counters. Answers a refusal, or sets the
  // actor.
  std::optional<TStaffAnswer> CheckAdminPin(TJson& current, const std::string& pin,
                                            const std::string& address, const std::string& actor,
                                            std::optional<TJson>& admin);
  void Record(TJson& doc, const std::string& actor, const std::string& event);
  TJson BuildUsers(const TJson& body, const TJson& current, bool& has_admin, bool& admin_has_pin) const;
  // Ends the sessions of users that were removed, suspended, or given another
  // PIN or role, but keeps the session that made the change.
  void EndChangedSessions(const TJson& current, const TJson& saved, const std::string& keep_token);

  TStaffWorld world_;
};

}  // namespace zalefi::uzalefi::access
