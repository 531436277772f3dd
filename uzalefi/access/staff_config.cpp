/*
 * Builds the default staff document, reads it leniently and produces the copies of it that may be
 * sent to clients. The small readers settle what a missing or wrongly typed member means, and the
 * lookups and the permission test are built on them. Lookups return pointers into the document
 * passed in, so they hold only while it lives and is not changed. Two outgoing forms exist: the
 * full one without PIN hashes, and a reduced one for the sign-in sheet, which starts from an empty
 * full form and is filled member by member.
 */
#include "uzalefi/access/staff_config.h"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {
namespace {

TJson TextArray(std::initializer_list<const char*> items) {
  TJson a = TJson::array();
  for (const char* item : items) a.push_back(item);
  return a;
}

// All eight flags in their order, the named ones true.
TJson Actions(const std::set<std::string>& granted) {
  TJson actions = TJson::object();
  // The loop runs over kPermissionFlags, so each listed flag is written, false included, and a
  // granted name the list lacks is ignored.
  for (const char* flag : kPermissionFlags) actions[flag] = granted.count(flag) > 0;
  return actions;
}

TJson AllActions() {
  return Actions({std::begin(kPermissionFlags), std::end(kPermissionFlags)});
}

TJson Role(const char* id, const char* name, const char* description, bool full_access,
           TJson views, TJson tabs, TJson actions) {
  TJson role = TJson::object();
  role["id"] = id;
  role["name"] = name;
  role["description"] = description;
  role["isSystem"] = true;
  role["fullAccess"] = full_access;
  role["allowedViews"] = std::move(views);
  role["allowedSuiteTabs"] = std::move(tabs);
  role["actions"] = std::move(actions);
  return role;
}

TJson DefaultRoles() {
  TJson roles = TJson::array();
  roles.push_back(Role("admin", "Owner / Administrator",
                       "Full unrestricted access to every screen, financial report, user "
                       "management, backups & settings.",
                       true, TextArray({"*"}), TextArray({"*"}), AllActions()));
  // canManageUsers is not among the granted flags, so a manager's PIN is not tried as an admin PIN
  // unless custom permissions grant it.
  roles.push_back(Role("manager", "Branch / Shift Manager",
                       "Operational oversight, daily reports, stock & staff workflows; cannot "
                       "delete backups or manage admin accounts.",
                       false, TextArray({"*"}),
                       TextArray({"customers", "hardware", "backups", "updates", "support", "about"}),
                       Actions({"canCreate", "canEdit", "canExport", "canPrint", "canViewFinancials",
                                "canManagePrices", "canVoidTickets"})));
  roles.push_back(Role("cashier", "Cashier / Front Desk",
                       "Counter operations, sales, collections, check-ins & receipts. Hides "
                       "financial reports, payouts & settings.",
                       false, TextArray({"__preset_frontdesk__"}), TextArray({"customers", "hardware"}),
                       Actions({"canCreate", "canPrint"})));
  roles.push_back(Role("accountant", "Accountant / Auditor",
                       "Financial oversight, reconciliation, reports & exports. Cannot alter "
                       "system settings or delete records.",
                       false, TextArray({"__preset_finance__"}),
                       TextArray({"customers", "backups", "about"}),
                       Actions({"canExport", "canPrint", "canViewFinancials"})));
  roles.push_back(Role("viewer", "Read-Only Viewer",
                       "Inspect assigned screens only. All create, edit, delete, refund & settings "
                       "actions are blocked.",
                       false, TextArray({"0"}), TJson::array(), Actions({"canPrint"})));
  return roles;
}

TJson DefaultOwner(const std::string& created_at) {
  TJson user = TJson::object();
  user["id"] = kOwnerUserId;
  user["name"] = "Admin / Owner";
  user["username"] = "admin";
  user["roleId"] = kAdminRoleId;
  // Blank means no PIN is set. Save refuses to turn staff access on until an active administrator
  // has one.
  user["pinHash"] = "";
  user["active"] = true;
  user["useCustomPermissions"] = false;
  user["allowedViews"] = TextArray({"*"});
  user["allowedSuiteTabs"] = TextArray({"*"});
  user["actions"] = AllActions();
  user["createdAt"] = created_at;
  return user;
}

const TJson* ArrayMember(const TJson& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find(name);
  return it != doc.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

TJson DefaultStaffConfig(const std::string& created_at) {
  TJson doc = TJson::object();
  doc["enabled"] = false;
  doc["requireLoginOnStart"] = false;
  doc["autoLockMinutes"] = 0;
  doc["roles"] = DefaultRoles();
  doc["users"] = TJson::array({DefaultOwner(created_at)});
  doc["auditLog"] = TJson::array();
  return doc;
}

// Numbers and booleans come back as their JSON text, so an id stored as 7 matches "7". Missing
// members, null, arrays and objects all read as empty, which callers treat as not given.
std::string TextMember(const TJson& object, const char* name) {
  if (!object.is_object()) return "";
  const auto it = object.find(name);
  if (it == object.end()) return "";
  if (it->is_string()) return Trim(it->get<std::string>());
  if (it->is_number() || it->is_boolean()) return it->dump();
  return "";
}

bool FlagIsTrue(const TJson& object, const char* name) {
  if (!object.is_object()) return false;
  const auto it = object.find(name);
  // Strict on type: 1 and "true" do not count as true.
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool IsActiveUser(const TJson& user) {
  const auto it = user.find("active");
  // The default is the opposite of FlagIsTrue: only a JSON false suspends a user, and a missing or
  // wrongly typed member leaves the account active.
  return it == user.end() || !(it->is_boolean() && !it->get<bool>());
}

bool HasPin(const TJson& user) { return !TextMember(user, "pinHash").empty(); }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return ToLowerAscii(a) == ToLowerAscii(b);
}

// One key is matched against both id and username, ignoring case. The first match in list order
// wins, so if one user's id equals another's username, position decides. A blank key finds nobody,
// so users without a username are not matched by accident.
const TJson* FindUser(const TJson& doc, const std::string& key) {
  const std::string wanted = Trim(key);
  const TJson* users = ArrayMember(doc, "users");
  if (wanted.empty() || !users) return nullptr;
  for (const TJson& user : *users) {
    if (!user.is_object()) continue;
    if (EqualsNoCase(TextMember(user, "id"), wanted) ||
        EqualsNoCase(TextMember(user, "username"), wanted)) {
      return &user;
    }
  }
  return nullptr;
}

const TJson* FindRole(const TJson& doc, const std::string& role_id) {
  const TJson* roles = ArrayMember(doc, "roles");
  if (role_id.empty() || !roles) return nullptr;
  for (const TJson& role : *roles) {
    if (role.is_object() && EqualsNoCase(TextMember(role, "id"), role_id)) return &role;
  }
  return nullptr;
}

// Goes from the widest grant to the narrowest: full-access role, administrator role id, the user's
// own flags, then the role's flags. A null or suspended user is refused before any of these.
bool HasPermission(const TJson& doc, const TJson* user, const std::string& flag) {
  if (!user || !user->is_object() || !IsActiveUser(*user)) return false;
  const std::string role_id = TextMember(*user, "roleId");
  const TJson* role = FindRole(doc, role_id);
  if (role && FlagIsTrue(*role, "fullAccess")) return true;
  // Holds even when the roles list has lost this role or no longer marks it as full access, so an
  // administrator cannot be shut out by an edit of the roles.
  if (EqualsNoCase(role_id, kAdminRoleId)) return true;
  const TJson* actions = nullptr;
  const auto custom = user->find("actions");
  // Custom flags replace the role's flags and are not merged with them. If the member is not an
  // object, the role's flags are used after all.
  if (FlagIsTrue(*user, "useCustomPermissions") && custom != user->end() && custom->is_object()) {
    actions = &*custom;
  } else if (role) {
    const auto found = role->find("actions");
    if (found != role->end() && found->is_object()) actions = &*found;
  }
  if (!actions) return false;
  // This fallback is only for a missing flag; a stored false stays false. For example, a role with
  // canManageSettings true and no canManagePrices may manage prices.
  if (flag == "canManagePrices" && !actions->contains(flag)) {
    return EqualsNoCase(role_id, kManagerRoleId) || FlagIsTrue(*actions, "canManageSettings");
  }
  if (flag == "canVoidTickets" && !actions->contains(flag)) {
    return EqualsNoCase(role_id, kManagerRoleId);
  }
  return FlagIsTrue(*actions, flag.c_str());
}

void AddAuditEntry(TJson& doc, const std::string& actor, const std::string& event,
                   const std::string& ts) {
  if (!doc.contains("auditLog") || !doc["auditLog"].is_array()) doc["auditLog"] = TJson::array();
  TJson& log = doc["auditLog"];
  const std::string who = Trim(actor);
  TJson entry = TJson::object();
  entry["ts"] = ts;
  // The log is read with the staff document on every gated request: its
  // entries stay short whatever a client posts.
  entry["actor"] = who.empty() ? "System" : LimitText(who, kMaxStoredShortText);
  entry["event"] = LimitText(event, kMaxAuditEventChars);
  // Newest first, so cutting from the end below drops the oldest entries.
  log.insert(log.begin(), std::move(entry));
  while (log.size() > kAuditLogCap) log.erase(log.size() - 1);
}

TJson PublicUser(const TJson& user) {
  TJson copy = user;
  copy.erase("pinHash");
  copy.erase("pin");
  copy.erase("hasPin");
  // Read from the original user, because the copy has already lost its hash.
  copy["hasPin"] = HasPin(user);
  return copy;
}

TJson PublicStaffConfig(const TJson& doc, const TJson* current_user, const std::string& token) {
  const bool enabled = FlagIsTrue(doc, "enabled");
  TJson answer = TJson::object();
  answer["ok"] = true;
  answer["enabled"] = enabled;
  answer["requireLoginOnStart"] = doc.contains("requireLoginOnStart") ? doc["requireLoginOnStart"] : TJson(false);
  answer["autoLockMinutes"] = doc.contains("autoLockMinutes") ? doc["autoLockMinutes"] : TJson(0);
  const TJson* roles = ArrayMember(doc, "roles");
  answer["roles"] = roles ? *roles : TJson::array();
  TJson users = TJson::array();
  if (const TJson* list = ArrayMember(doc, "users")) {
    for (const TJson& user : *list) {
      if (user.is_object()) users.push_back(PublicUser(user));
    }
  }
  answer["users"] = std::move(users);
  // With staff access off nobody has to sign in, so the owner account stands as current user. With
  // it on, the member stays null.
  if (!current_user && !enabled) current_user = FindUser(doc, kOwnerUserId);
  answer["currentUser"] = current_user ? PublicUser(*current_user) : TJson(nullptr);
  const TJson* log = ArrayMember(doc, "auditLog");
  answer["auditLog"] = log ? *log : TJson::array();
  if (!Trim(token).empty()) answer["token"] = token;
  return answer;
}

namespace {

// The named members of an object, in the order given, where present.
TJson MembersOf(const TJson& object, std::initializer_list<const char*> names) {
  TJson copy = TJson::object();
  for (const char* name : names) {
    const auto it = object.find(name);
    if (it != object.end()) copy[name] = *it;
  }
  return copy;
}

}  // namespace

TJson SignInSheetConfig(const TJson& doc, const std::string& token) {
  // Starting from an empty document gives the same members as the full form, with empty lists and
  // a null current user. Only what is added below leaves the manager, so permissions and the audit
  // log stay out.
  TJson answer = PublicStaffConfig(TJson::object(), nullptr, token);
  answer["enabled"] = FlagIsTrue(doc, "enabled");
  answer["requireLoginOnStart"] = doc.contains("requireLoginOnStart") ? doc["requireLoginOnStart"] : TJson(false);
  answer["autoLockMinutes"] = doc.contains("autoLockMinutes") ? doc["autoLockMinutes"] : TJson(0);
  if (const TJson* roles = ArrayMember(doc, "roles")) {
    for (const TJson& role : *roles) {
      // Roles are cut down to id and name, enough to label a user without showing what the role
      // allows.
      if (role.is_object()) answer["roles"].push_back(MembersOf(role, {"id", "name"}));
    }
  }
  if (const TJson* users = ArrayMember(doc, "users")) {
    for (const TJson& user : *users) {
      // Suspended users are not offered, as Login would refuse them anyway.
      if (!user.is_object() || !IsActiveUser(user)) continue;
      TJson entry = MembersOf(user, {"id", "name", "username", "roleId"});
      entry["hasPin"] = HasPin(user);
      answer["users"].push_back(std::move(entry));
    }
  }
  return answer;
}

}  // namespace zalefi::uzalefi::access
