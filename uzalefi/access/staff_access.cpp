/*
 * Runs staff sign-in, the gate's check of a request and changes to the staff settings. Each
 * operation loads the whole staff document, works on that copy and, where it changed something or
 * logged an event, saves it back. Sessions and PIN lock-outs live outside the document in two
 * shared tables, and a session is tied to its user by id. Wrong PINs from sign-in and from the
 * settings' admin PIN feed the same lock-out counters. Saving settings compares the document
 * before and after to decide which sessions must end.
 */
#include "uzalefi/access/staff_access.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {
namespace {

constexpr const char* kUserNotFoundBody = "{\"ok\":false,\"error\":\"User account not found.\"}";
constexpr const char* kSuspendedBody =
    "{\"ok\":false,\"error\":\"This staff account is currently suspended. Contact your "
    "administrator.\"}";
constexpr const char* kWrongPinBody = "{\"ok\":false,\"error\":\"Incorrect PIN. Please try again.\"}";
constexpr const char* kSaveDeniedBody =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Administrator permission or Admin PIN is "
    "required to update users and roles.\"}";
constexpr const char* kNoAdminBody =
    "{\"ok\":false,\"error\":\"At least one active Owner / Administrator account must remain "
    "enabled.\"}";
constexpr const char* kAdminPinNeededBody =
    "{\"ok\":false,\"error\":\"Set a 4-8 digit PIN on your Owner / Administrator account before "
    "turning on Staff Access.\"}";
constexpr const char* kOkBody = "{\"ok\":true}";
constexpr const char* kNotSavedBody =
    "{\"ok\":false,\"error\":\"The staff settings could not be saved. Check that the data "
    "folder can be written, then try again.\"}";
constexpr const char* kWrongAdminPinEvent = "Failed Admin PIN attempt blocked (staff settings)";
constexpr const char* kAdminPinLockedEvent =
    "Admin PIN refused: too many incorrect PINs, locked for 5 minutes";

TStaffAnswer Answer(int status, std::string body) { return TStaffAnswer{status, std::move(body)}; }

std::string AddressText(const std::string& address) {
  return address.empty() ? std::string("an unknown address") : address;
}

// The document's own user object of that id, for changing it in place.
TJson* MutableUser(TJson& doc, const std::string& user_id) {
  // The contains test comes first because indexing a mutable document by a missing name would add
  // that member to it.
  if (!doc.contains("users") || !doc["users"].is_array()) return nullptr;
  for (TJson& user : doc["users"]) {
    if (user.is_object() && EqualsNoCase(TextMember(user, "id"), user_id)) return &user;
  }
  return nullptr;
}

std::string NameOr(const TJson& user, const std::string& fallback) {
  const std::string name = TextMember(user, "name");
  return name.empty() ? fallback : name;
}

// A body member copied as it was sent, else the current document's value, else the default.
TJson MemberOr(const TJson& body, const TJson& current, const char* name, TJson fallback) {
  // Presence alone decides, so a null or a value of another type in the body is taken as sent.
  if (body.contains(name)) return body[name];
  if (current.contains(name)) return current[name];
  return fallback;
}

// Unlike MemberOr, this checks the type: "users": null falls back to the current list instead of
// wiping it, while an empty array is accepted as a real, empty list.
TJson ArrayOr(const TJson& body, const TJson& current, const char* name) {
  if (body.contains(name) && body[name].is_array()) return body[name];
  if (current.contains(name) && current[name].is_array()) return current[name];
  return TJson::array();
}

}  // namespace

std::int64_t MonotonicTickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TStaffAccess::TStaffAccess(TStaffWorld world) : world_(std::move(world)) {}

// Changes only the loaded document. The entry is lost unless the caller saves that document
// afterwards.
void TStaffAccess::Record(TJson& doc, const std::string& actor, const std::string& event) {
  AddAuditEntry(doc, actor, event, world_.now_text());
}

std::string TStaffAccess::NewSessionToken(const TJson& user, const std::string& address) {
  const std::string token = SessionTokenText(world_.random_bytes(kSessionTokenBytes));
  // The table gets the user's id and no copy of the account, so later requests look the account up
  // in the document as it is then.
  world_.sessions.Add(token, TextMember(user, "id"), address);
  return token;
}

std::string TStaffAccess::NewPinHash(const std::string& pin) const {
  return StretchedPinHash(pin, world_.random_bytes(kPinSaltBytes), world_.pin_hash_iterations);
}

bool TStaffAccess::PinMatches(const TJson& user, const std::string& pin) const {
  // The slug and id matter only to the old hash form, which was computed over them; a stretched
  // hash is checked with its own salt.
  return PinMatchesHash(TextMember(user, "pinHash"), world_.app_slug, TextMember(user, "id"), pin);
}

// The user passed in may be a copy, so the entry to change is found again by id. A false result
// means nothing was changed; after true the caller still has to get the document saved.
bool TStaffAccess::UpgradePinHash(TJson& doc, const TJson& user, const std::string& pin) const {
  if (!PinHashNeedsUpgrade(TextMember(user, "pinHash"), world_.pin_hash_iterations)) return false;
  TJson* stored = MutableUser(doc, TextMember(user, "id"));
  if (!stored) return false;
  (*stored)["pinHash"] = NewPinHash(pin);
  return true;
}

// Callers log the failed attempt before calling this and save afterwards. The log puts new entries
// at the front, so a lock entry ends up above the attempt that caused it.
void TStaffAccess::CountWrongPin(TJson& doc, const TJson& user, const std::string& address) {
  const std::string user_id = TextMember(user, "id");
  const std::string actor = NameOr(user, user_id);
  switch (world_.lockout.RecordFailure(user_id, address)) {
    case TPinLockout::TLockStarted::None:
      return;
    case TPinLockout::TLockStarted::Address:
      // Whoever typed ten wrong PINs at that device may be sitting at an
      // open session of the account: it ends with the lock.
      world_.sessions.EndForUserFrom(user_id, address);
      Record(doc, actor, "PIN sign-in locked for 5 minutes for " + AddressText(address) +
                             " after 10 incorrect PINs; its sessions of this account ended");
      return;
    case TPinLockout::TLockStarted::Account:
      // Only the sessions of the address that made the last guess end.
      // Sessions opened elsewhere stay: the staff at the till did not guess,
      // and ending their sessions would let guessers stop the shop.
      world_.sessions.EndForUserFrom(user_id, address);
      Record(doc, actor,
             "PIN sign-in locked for 5 minutes on every device after too many incorrect PINs "
             "from several addresses");
      return;
  }
}

// Works in two passes: first it gathers the administrators whose PIN may be tried from this
// address, then it tries the PIN on each. A match sets admin and returns no answer; a refusal has
// already been logged and saved when it returns.
std::optional<TStaffAnswer> TStaffAccess::CheckAdminPin(TJson& current, const std::string& pin,
                                                        const std::string& address,
                                                        const std::string& actor,
                                                        std::optional<TJson>& admin) {
  std::vector<TJson> open;
  bool any_locked = false;
  if (current.contains("users") && current["users"].is_array()) {
    for (const TJson& user : current["users"]) {
      if (!user.is_object() || !IsActiveUser(user) || !HasPin(user)) continue;
      if (!HasPermission(current, &user, "canManageUsers")) continue;
      if (world_.lockout.IsLocked(TextMember(user, "id"), address)) {
        any_locked = true;  // a locked account's PIN is not even tried
      } else {
        open.push_back(user);
      }
    }
  }
  // The lock answer is given only when no administrator is left to try. With two administrators
  // and one locked, the PIN is still tried against the other. With none locked and none open, the
  // code falls through to the plain refusal.
  if (open.empty() && any_locked) {
    Record(current, actor, kAdminPinLockedEvent);
    world_.save(current);
    return Answer(429, kTooManyPinsBody);
  }
  for (const TJson& user : open) {
    if (!PinMatches(user, pin)) continue;
    world_.lockout.RecordSuccess(TextMember(user, "id"), address);
    // Only the loaded document changes here. Save takes the new hash over when it builds the user
    // list from this document.
    UpgradePinHash(current, user, pin);
    admin = user;
    return std::nullopt;
  }
  // The PIN was tried against every open administrator: a wrong guess at each.
  Record(current, actor, kWrongAdminPinEvent);
  // One wrong PIN counts once per open administrator: with three of them, three accounts each move
  // one step closer to a lock.
  for (const TJson& user : open) CountWrongPin(current, user, address);
  world_.save(current);
  return Answer(403, kSaveDeniedBody);
}

TGateDecision TStaffAccess::Check(const std::string& method, const std::string& path,
                                  const std::string& query_token, const std::string& body) {
  // The path and verb tests need no document, so requests they settle never read the store.
  if (!IsGatedPath(path)) return {};
  const std::string verb = ToUpperAscii(Trim(method));
  if (verb == "OPTIONS") return {};
  const TJson doc = world_.load();
  if (!FlagIsTrue(doc, "enabled")) return {};
  const TJson* user = SessionUser(doc, world_.sessions, RequestToken(query_token, body));
  // The user may be null here, when the token belongs to no session; the decision for that case is
  // left to DecideStaffAccess.
  return DecideStaffAccess(doc, user, verb, path, body);
}

std::string TStaffAccess::SignedInName(const std::string& query_token, const std::string& body) {
  // The token first: most requests carry none, and then the store is not read.
  const std::string token = RequestToken(query_token, body);
  if (token.empty()) return "";
  const TJson doc = world_.load();
  if (!FlagIsTrue(doc, "enabled")) return "";
  const TJson* user = SessionUser(doc, world_.sessions, token);
  if (!user) return "";
  std::string name = TextMember(*user, "name");
  if (name.empty()) name = TextMember(*user, "username");
  return name.empty() ? TextMember(*user, "id") : name;
}

TStaffAnswer TStaffAccess::Config(const std::string& token) {
  const TJson doc = world_.load();
  const TJson* user = SessionUser(doc, world_.sessions, token);
  // The accounts' permissions and the audit log are for signed-in staff.
  if (!user && FlagIsTrue(doc, "enabled")) return Answer(200, SignInSheetConfig(doc, token).dump());
  // With staff access off and no session, PublicStaffConfig names the owner account as the current
  // user.
  return Answer(200, PublicStaffConfig(doc, user, token).dump());
}

TStaffAnswer TStaffAccess::Login(const TJson& body, const std::string& client_address) {
  std::string key = TextMember(body, "userId");
  if (key.empty()) key = TextMember(body, "username");
  const std::string pin = TextMember(body, "pin");

  TJson doc = world_.load();
  const TJson* found = FindUser(doc, key);
  if (!found) return Answer(404, kUserNotFoundBody);
  const TJson user = *found;  // the audit entries below may move the document's arrays
  if (!IsActiveUser(user)) return Answer(403, kSuspendedBody);
  const std::string actor = NameOr(user, key);
  const std::string user_id = TextMember(user, "id");

  if (HasPin(user)) {
    // The lock is tested before the PIN, so during a lock even the right PIN is refused and no
    // hash is computed.
    if (world_.lockout.IsLocked(user_id, client_address)) {
      Record(doc, actor, "Sign-in refused: too many incorrect PINs from " +
                             AddressText(client_address) + ", locked for 5 minutes");
      world_.save(doc);
      return Answer(429, kTooManyPinsBody);
    }
    if (!PinMatches(user, pin)) {
      Record(doc, actor, "Failed PIN sign-in attempt blocked");
      CountWrongPin(doc, user, client_address);
      world_.save(doc);
      return Answer(401, kWrongPinBody);
    }
    world_.lockout.RecordSuccess(user_id, client_address);
    // A hash from before stretching signs its user in this once more and is
    // replaced now, while the PIN is at hand.
    UpgradePinHash(doc, user, pin);
  }

  const std::string token = NewSessionToken(user, client_address);
  std::string role = TextMember(user, "roleId");
  Record(doc, actor, "Signed in (" + (role.empty() ? std::string("staff") : role) + ")");
  // The sign-in goes on whatever save returns, because the session is held in the table and not in
  // the document.
  world_.save(doc);

  TJson answer = TJson::object();
  answer["ok"] = true;
  answer["token"] = token;
  answer["user"] = PublicUser(user);
  answer["config"] = PublicStaffConfig(doc, SessionUser(doc, world_.sessions, token), token);
  return Answer(200, answer.dump());
}

TStaffAnswer TStaffAccess::Logout(const TJson& body) {
  const std::string token = TextMember(body, "token");
  TJson doc = world_.load();
  // The user must be found before the session is removed, or the log entry would have no name.
  if (const TJson* user = SessionUser(doc, world_.sessions, token)) {
    const std::string actor = NameOr(*user, "Staff");
    Record(doc, actor, "Signed out / locked workstation");
    world_.save(doc);
  }
  // The token is removed even when it led to no user, for example because the account is gone.
  // Signing out twice gives the same answer.
  if (!token.empty()) world_.sessions.Remove(token);
  return Answer(200, kOkBody);
}

// The list in the body replaces the stored one as a whole: a user left out of it is removed.
// Entries that are not objects are dropped. The two flags are reset first and describe the
// finished list, so Save can judge it before writing anything.
TJson TStaffAccess::BuildUsers(const TJson& body, const TJson& current, bool& has_admin,
                               bool& admin_has_pin) const {
  has_admin = false;
  admin_has_pin = false;
  TJson users = TJson::array();
  const TJson source = ArrayOr(body, current, "users");
  const std::int64_t tick = world_.tick_ms();
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (!source[i].is_object()) continue;
    TJson copy = source[i];
    std::string id = TextMember(copy, "id");
    if (id.empty()) {
      // The index keeps ids apart within one save: at tick 5000 the first and third entries, if
      // both lack an id, become "usr-5000-0" and "usr-5000-2".
      id = "usr-" + std::to_string(tick) + "-" + std::to_string(i);
      copy["id"] = id;
    }
    const std::string new_pin = TextMember(copy, "pin");
    // The typed PIN must not reach the stored document, and hasPin is worked out from the hash
    // whenever it is sent out.
    copy.erase("pin");
    copy.erase("hasPin");
    if (!new_pin.empty()) {
      copy["pinHash"] = NewPinHash(new_pin);
    } else if (TextMember(copy, "pinHash").empty()) {
      // Clients receive users without their hash, so an edited user normally comes back without
      // one. The stored hash is carried over by id; without this, changing a name would drop the
      // PIN. A new user gets a blank hash.
      const TJson* stored = FindUser(current, id);
      copy["pinHash"] = stored ? TextMember(*stored, "pinHash") : "";
    }
    // Only the role id kAdminRoleId counts here, not another role with full access. The test
    // follows the hash handling above because HasPin reads the finished pinHash.
    if (IsActiveUser(copy) && EqualsNoCase(TextMember(copy, "roleId"), kAdminRoleId)) {
      has_admin = true;
      if (HasPin(copy)) admin_has_pin = true;
    }
    users.push_back(std::move(copy));
  }
  return users;
}

// Goes through the users as they were before the save; newly added ones have no session to end.
void TStaffAccess::EndChangedSessions(const TJson& current, const TJson& saved,
                                      const std::string& keep_token) {
  if (!current.contains("users") || !current["users"].is_array()) return;
  for (const TJson& before : current["users"]) {
    if (!before.is_object()) continue;
    const std::string id = TextMember(before, "id");
    if (id.empty()) continue;
    const TJson* after = FindUser(saved, id);
    // Setting the same PIN again also counts as a change: the new hash has a fresh salt, so its
    // text differs.
    const bool changed = !after || !IsActiveUser(*after) ||
                         TextMember(*after, "pinHash") != TextMember(before, "pinHash") ||
                         !EqualsNoCase(TextMember(*after, "roleId"), TextMember(before, "roleId"));
    if (changed) world_.sessions.EndForUser(id, keep_token);
  }
}

TStaffAnswer TStaffAccess::Save(const TJson& body, const std::string& client_address) {
  std::string token = TextMember(body, "token");
  const std::string admin_pin = TextMember(body, "adminPin");
  TJson current = world_.load();

  std::optional<TJson> actor;
  // The user is copied because the log entries recorded below change the document the pointer
  // leads into.
  if (const TJson* session_user = SessionUser(current, world_.sessions, token)) actor = *session_user;
  const std::string actor_name = actor ? NameOr(*actor, "Staff") : "";
  if (actor && FlagIsTrue(current, "enabled") &&
      world_.lockout.IsLocked(TextMember(*actor, "id"), client_address)) {
    // A session of a locked account does not outrank the lock.
    Record(current, actor_name,
           "Staff settings save refused: account locked after too many incorrect PINs");
    world_.save(current);
    return Answer(429, kTooManyPinsBody);
  }
  // While staff access is off no permission is asked. The default owner has no PIN and there may
  // be no session yet, so first set-up could not pass either check.
  const bool allowed = !FlagIsTrue(current, "enabled") ||
                       (actor && HasPermission(current, &*actor, "canManageUsers"));
  if (!allowed) {
    // A missing admin PIN is not a guess, so it is neither logged nor counted towards a lock.
    if (admin_pin.empty()) return Answer(403, kSaveDeniedBody);
    std::optional<TJson> admin;
    if (std::optional<TStaffAnswer> refused =
            CheckAdminPin(current, admin_pin, client_address, actor_name, admin)) {
      return *refused;
    }
    // From here on the administrator who typed the PIN is the actor, and the log entry carries
    // that name.
    actor = std::move(admin);
  }

  bool has_admin = false;
  bool admin_has_pin = false;
  TJson users = BuildUsers(body, current, has_admin, admin_has_pin);
  const TJson enabled = MemberOr(body, current, "enabled", false);
  if (!has_admin) return Answer(422, kNoAdminBody);
  // Only a JSON true switches staff access on, matching FlagIsTrue. A text "true" would be stored
  // but read as off, so it needs no administrator PIN.
  if (enabled.is_boolean() && enabled.get<bool>() && !admin_has_pin) {
    return Answer(422, kAdminPinNeededBody);
  }

  // The document is built afresh from six known members, so anything else in the body is not
  // stored.
  TJson doc = TJson::object();
  doc["enabled"] = enabled;
  doc["requireLoginOnStart"] = MemberOr(body, current, "requireLoginOnStart", false);
  doc["autoLockMinutes"] = MemberOr(body, current, "autoLockMinutes", 0);
  doc["roles"] = ArrayOr(body, current, "roles");
  doc["users"] = std::move(users);
  // The empty object stands in for the body, so a client cannot replace the log with one of its
  // own.
  doc["auditLog"] = ArrayOr(TJson::object(), current, "auditLog");

  std::string note = TextMember(body, "auditNote");
  if (note.empty()) note = "Updated staff users, roles & screen permissions";
  Record(doc, actor ? NameOr(*actor, "Admin") : "Admin", note);
  if (!world_.save(doc)) return Answer(500, kNotSavedBody);
  // This comes after the save, so a failed write leaves sessions as they were. It also comes
  // before the new session below, which would otherwise be ended at once when its user's PIN or
  // role has just changed.
  EndChangedSessions(current, doc, token);

  // A caller that sent a token keeps it, even when someone else's admin PIN allowed the save.
  // Without one, the session goes to the actor, or to the owner account when there is no actor. If
  // that user is not in the new list, no session is made.
  if (token.empty()) {
    const TJson* holder = actor ? FindUser(doc, TextMember(*actor, "id")) : FindUser(doc, kOwnerUserId);
    if (holder) token = NewSessionToken(*holder, client_address);
  }
  return Answer(200, PublicStaffConfig(doc, SessionUser(doc, world_.sessions, token), token).dump());
}

TStaffAnswer TStaffAccess::Audit(const TJson& body) {
  const std::string event = TextMember(body, "event");
  if (event.empty()) return Answer(200, kOkBody);
  TJson doc = world_.load();
  std::string actor;
  // A session's own name wins over any "actor" in the body; the body is believed only while staff
  // access is off.
  if (const TJson* user = SessionUser(doc, world_.sessions, TextMember(body, "token"))) {
    actor = NameOr(*user, "Staff");
  } else if (FlagIsTrue(doc, "enabled")) {
    return Answer(401, kSignInRequiredBody);
  } else {
    actor = TextMember(body, "actor");
  }
  Record(doc, actor, event);
  if (!world_.save(doc)) return Answer(500, kNotSavedBody);
  return Answer(200, kOkBody);
}

bool TStaffAccess::RecordEvents(const std::string& actor, const std::vector<std::string>& events) {
  if (events.empty()) return true;
  TJson doc = world_.load();
  // All events share one load and one save. Each goes to the front of the log, so the last event
  // of the list ends up on top.
  for (const std::string& event : events) Record(doc, actor.empty() ? "Staff" : actor, event);
  return world_.save(doc);
}

}  // namespace zalefi::uzalefi::access
