#include "uzalefi/access/staff_access.h"

#include <optional>
#include <chrono>
#include <utility>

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
// The lock-out key of the save route's admin PIN; user ids never contain a blank.
constexpr const char* kAdminPinLockKey = "admin pin";

TStaffAnswer Answer(int status, std::string body) { return TStaffAnswer{status, std::move(body)}; }

std::string NameOr(const TJson& user, const std::string& fallback) {
  const std::string name = TextMember(user, "name");
  return name.empty() ? fallback : name;
}

// A body member copied as it was sent, else the current document's value, else the default.
TJson MemberOr(const TJson& body, const TJson& current, const char* name, TJson fallback) {
  if (body.contains(name)) return body[name];
  if (current.contains(name)) return current[name];
  return fallback;
}

TJson ArrayOr(const TJson& body, const TJson& current, const char* name) {
  if (body.contains(name) && body[name].is_array()) return body[name];
  if (current.contains(name) && current[name].is_array()) return current[name];
  return TJson::array();
}

}  // namespace

std::string PinHash(const std::string& app_slug, const std::string& user_id, const std::string& pin) {
  const std::string trimmed = Trim(pin);
  if (trimmed.empty()) return "";
  return Sha256TextHex(std::string(kPinHashLabel) + app_slug + "|" + Trim(user_id) + "|" + trimmed);
}

std::int64_t MonotonicTickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TStaffAccess::TStaffAccess(TStaffWorld world) : world_(std::move(world)) {}

void TStaffAccess::Record(TJson& doc, const std::string& actor, const std::string& event) {
  AddAuditEntry(doc, actor, event, world_.now_text());
}

std::string TStaffAccess::NewSessionToken(const TJson& user) {
  const std::string token = SessionTokenText(world_.random_bytes(kSessionTokenBytes));
  AddSession(world_.sessions, token, TextMember(user, "id"));
  return token;
}

bool TStaffAccess::PinMatches(const TJson& user, const std::string& pin) const {
  const std::string given = PinHash(world_.app_slug, TextMember(user, "id"), pin);
  return !given.empty() && DigestEquals(given, TextMember(user, "pinHash"));
}

const TJson* TStaffAccess::AdminByPin(const TJson& doc, const std::string& pin) const {
  if (!doc.contains("users") || !doc["users"].is_array()) return nullptr;
  for (const TJson& user : doc["users"]) {
    if (!user.is_object() || !IsActiveUser(user) || !HasPin(user)) continue;
    if (HasPermission(doc, &user, "canManageUsers") && PinMatches(user, pin)) return &user;
  }
  return nullptr;
}

TGateDecision TStaffAccess::Check(const std::string& method, const std::string& path,
                                  const std::string& query_token, const std::string& body) {
  if (!IsGatedPath(path)) return {};
  const std::string verb = ToUpperAscii(Trim(method));
  if (verb == "OPTIONS") return {};
  const TJson doc = world_.load();
  if (!FlagIsTrue(doc, "enabled")) return {};
  const TJson* user = SessionUser(doc, world_.sessions, RequestToken(query_token, body));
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
  return Answer(200, PublicStaffConfig(doc, user, token).dump());
}

TStaffAnswer TStaffAccess::Login(const TJson& body) {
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
    if (world_.lockout.IsLocked(user_id)) {
      Record(doc, actor, "Sign-in refused: too many incorrect PINs, account locked for 5 minutes");
      world_.save(doc);
      return Answer(429, kTooManyPinsBody);
    }
    if (!PinMatches(user, pin)) {
      world_.lockout.RecordFailure(user_id);
      Record(doc, actor, "Failed PIN sign-in attempt blocked");
      world_.save(doc);
      return Answer(401, kWrongPinBody);
    }
    world_.lockout.RecordSuccess(user_id);
  }

  const std::string token = NewSessionToken(user);
  std::string role = TextMember(user, "roleId");
  Record(doc, actor, "Signed in (" + (role.empty() ? std::string("staff") : role) + ")");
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
  if (const TJson* user = SessionUser(doc, world_.sessions, token)) {
    const std::string actor = NameOr(*user, "Staff");
    Record(doc, actor, "Signed out / locked workstation");
    world_.save(doc);
  }
  if (!token.empty()) RemoveSession(world_.sessions, token);
  return Answer(200, kOkBody);
}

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
      id = "usr-" + std::to_string(tick) + "-" + std::to_string(i);
      copy["id"] = id;
    }
    const std::string new_pin = TextMember(copy, "pin");
    copy.erase("pin");
    copy.erase("hasPin");
    if (!new_pin.empty()) {
      copy["pinHash"] = PinHash(world_.app_slug, id, new_pin);
    } else if (TextMember(copy, "pinHash").empty()) {
      const TJson* stored = FindUser(current, id);
      copy["pinHash"] = stored ? TextMember(*stored, "pinHash") : "";
    }
    if (IsActiveUser(copy) && EqualsNoCase(TextMember(copy, "roleId"), kAdminRoleId)) {
      has_admin = true;
      if (HasPin(copy)) admin_has_pin = true;
    }
    users.push_back(std::move(copy));
  }
  return users;
}

TStaffAnswer TStaffAccess::Save(const TJson& body) {
  std::string token = TextMember(body, "token");
  const std::string admin_pin = TextMember(body, "adminPin");
  const TJson current = world_.load();

  std::optional<TJson> actor;
  if (const TJson* session_user = SessionUser(current, world_.sessions, token)) actor = *session_user;
  const bool allowed = !FlagIsTrue(current, "enabled") ||
                       (actor && HasPermission(current, &*actor, "canManageUsers"));
  if (!allowed) {
    if (admin_pin.empty()) return Answer(403, kSaveDeniedBody);
    if (world_.lockout.IsLocked(kAdminPinLockKey)) {
      TJson doc = current;
      Record(doc, actor ? NameOr(*actor, "Staff") : "",
             "Admin PIN refused: too many incorrect PINs, locked for 5 minutes");
      world_.save(doc);
      return Answer(429, kTooManyPinsBody);
    }
    const TJson* admin = AdminByPin(current, admin_pin);
    if (!admin) {
      world_.lockout.RecordFailure(kAdminPinLockKey);
      return Answer(403, kSaveDeniedBody);
    }
    world_.lockout.RecordSuccess(kAdminPinLockKey);
    actor = *admin;
  }

  bool has_admin = false;
  bool admin_has_pin = false;
  TJson users = BuildUsers(body, current, has_admin, admin_has_pin);
  const TJson enabled = MemberOr(body, current, "enabled", false);
  if (!has_admin) return Answer(422, kNoAdminBody);
  if (enabled.is_boolean() && enabled.get<bool>() && !admin_has_pin) {
    return Answer(422, kAdminPinNeededBody);
  }

  TJson doc = TJson::object();
  doc["enabled"] = enabled;
  doc["requireLoginOnStart"] = MemberOr(body, current, "requireLoginOnStart", false);
  doc["autoLockMinutes"] = MemberOr(body, current, "autoLockMinutes", 0);
  doc["roles"] = ArrayOr(body, current, "roles");
  doc["users"] = std::move(users);
  doc["auditLog"] = ArrayOr(TJson::object(), current, "auditLog");

  std::string note = TextMember(body, "auditNote");
  if (note.empty()) note = "Updated staff users, roles & screen permissions";
  Record(doc, actor ? NameOr(*actor, "Admin") : "Admin", note);
  if (!world_.save(doc)) return Answer(500, kNotSavedBody);

  if (token.empty()) {
    const TJson* holder = actor ? FindUser(doc, TextMember(*actor, "id")) : FindUser(doc, kOwnerUserId);
    if (holder) token = NewSessionToken(*holder);
  }
  return Answer(200, PublicStaffConfig(doc, SessionUser(doc, world_.sessions, token), token).dump());
}

TStaffAnswer TStaffAccess::Audit(const TJson& body) {
  const std::string event = TextMember(body, "event");
  if (event.empty()) return Answer(200, kOkBody);
  TJson doc = world_.load();
  std::string actor;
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

}  // namespace zalefi::uzalefi::access
