// The staff access document ("zalefi_rbac.json"): default roles and owner,
// look-ups, the permission test, the audit log and the public view of it that
// the front end sees. Pure functions over the JSON document; no I/O.
#pragma once

#include <cstddef>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kOwnerUserId = "usr-admin";
inline constexpr const char* kAdminRoleId = "admin";
inline constexpr std::size_t kAuditLogCap = 100;

// The permission flags, in the order every role and user writes them.
// "canManagePrices" (the service list and its prices) and "canVoidTickets"
// (voiding and re-issuing tickets) came last; see HasPermission for
// documents saved before them.
inline constexpr const char* kPermissionFlags[] = {
    "canCreate",         "canEdit",           "canDelete",      "canExport",      "canPrint",
    "canViewFinancials", "canManageSettings", "canManageUsers", "canManagePrices",
    "canVoidTickets"};
inline constexpr const char* kManagerRoleId = "manager";

// A fresh default document: staff access off, the five built-in roles and the
// owner account without a PIN, created at created_at ("yyyy-mm-dd hh:nn:ss").
TJson DefaultStaffConfig(const std::string& created_at);

// A member read as trimmed text: strings as they are, numbers and flags as
// their JSON text, anything else (missing, null, arrays, objects) as empty.
std::string TextMember(const TJson& object, const char* name);
// True only for a member that holds the JSON value true.
bool FlagIsTrue(const TJson& object, const char* name);
// A user counts as active unless its "active" member is the value false.
bool IsActiveUser(const TJson& user);
bool HasPin(const TJson& user);
// ASCII letters compared without regard to case.
bool EqualsNoCase(const std::string& a, const std::string& b);

// The first user whose id, then username, equals the key (letter case
// ignored); nullptr when the key is blank or nothing matches.
const TJson* FindUser(const TJson& doc, const std::string& key);
// The first role whose id equals role_id (letter case ignored).
const TJson* FindRole(const TJson& doc, const std::string& role_id);

// Whether the user may do what the flag names; false without a user or for a
// suspended one. Owners (a full-access role, or the "admin" role id) may do
// everything; custom permissions replace the role's. Actions saved before
// "canManagePrices" existed lack it: managers then have it, as the built-in
// role gives them, and anyone else only with the settings permission. Those
// saved before "canVoidTickets" give it to managers only.
bool HasPermission(const TJson& doc, const TJson* user, const std::string& flag);

// Longest audit event kept, in characters.
inline constexpr std::size_t kMaxAuditEventChars = 500;

// Puts {ts, actor, event} at the front of the audit log and keeps the newest
// 100; a blank actor is recorded as "System"; actor and event are cut to
// their limits. The caller saves the document.
void AddAuditEntry(TJson& doc, const std::string& actor, const std::string& event,
                   const std::string& ts);

// A user as the front end may see it: no PIN hash, no PIN, "hasPin" last.
TJson PublicUser(const TJson& user);

// The answer of the config route: settings, roles, users without their PIN
// hashes, the current user (or null), the audit log, and the token when given.
// current_user is the signed-in user, or nullptr.
TJson PublicStaffConfig(const TJson& doc, const TJson* current_user, const std::string& token);

// The config answer for a client without a session while staff access is on:
// only what the sign-in sheet needs. The settings, the active users' ids,
// names, usernames, roles and whether they have a PIN, and the roles' ids and
// names; no permissions, no suspended accounts, an empty audit log, no
// current user.
TJson SignInSheetConfig(const TJson& doc, const std::string& token);

}  // namespace zalefi::uzalefi::access
