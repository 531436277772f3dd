// The staff document: default roles and owner, look-ups, permissions, the
// audit log and the public view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uzalefi/access/staff_config.h"
#include "uzalefi/access/staff_sessions.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {
namespace {

// A fixed time handed to the functions under test, so that whole entries can be compared as text.
const char* kStamp = "2026-03-01 09:30:00";

// Names come out in document order, so a comparison also checks the order of the flags. A flag
// that is not a boolean makes get<bool>() throw and fails the test.
std::vector<std::string> TrueFlags(const TJson& actions) {
  std::vector<std::string> names;
  for (const auto& [name, value] : actions.items()) {
    if (value.get<bool>()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> Keys(const TJson& object) {
  std::vector<std::string> keys;
  for (const auto& [name, value] : object.items()) keys.push_back(name);
  return keys;
}

TEST(StaffDefaults, DocumentRolesAndOwnerAreAsShipped) {
  const TJson doc = DefaultStaffConfig(kStamp);
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"enabled", "requireLoginOnStart", "autoLockMinutes",
                                                 "roles", "users", "auditLog"}));
  EXPECT_EQ(doc["enabled"], false);
  EXPECT_EQ(doc["autoLockMinutes"], 0);
  EXPECT_EQ(doc["auditLog"], TJson::array());

  // What one default role must hold. A braced list of texts becomes a JSON array, but empty braces
  // would become null, which is why the viewer's tabs are written as TJson::array(). The flags
  // member lists only the permissions that are true.
  struct Expected {
    const char* id;
    const char* name;
    bool full;
    TJson views;
    TJson tabs;
    std::vector<std::string> flags;
  };
  const std::vector<Expected> roles = {
      {"admin", "Owner / Administrator", true, {"*"}, {"*"},
       {"canCreate", "canEdit", "canDelete", "canExport", "canPrint", "canViewFinancials",
        "canManageSettings", "canManageUsers", "canManagePrices", "canVoidTickets"}},
      {"manager", "Branch / Shift Manager", false, {"*"},
       {"customers", "hardware", "backups", "updates", "support", "about"},
       {"canCreate", "canEdit", "canExport", "canPrint", "canViewFinancials", "canManagePrices",
        "canVoidTickets"}},
      {"cashier", "Cashier / Front Desk", false, {"__preset_frontdesk__"}, {"customers", "hardware"},
       {"canCreate", "canPrint"}},
      {"accountant", "Accountant / Auditor", false, {"__preset_finance__"},
       {"customers", "backups", "about"}, {"canExport", "canPrint", "canViewFinancials"}},
      {"viewer", "Read-Only Viewer", false, {"0"}, TJson::array(), {"canPrint"}},
  };
  // Stops the test when the number of roles differs, because the loop below reads both lists by
  // the same index.
  ASSERT_EQ(doc["roles"].size(), roles.size());
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const TJson& role = doc["roles"][i];
    SCOPED_TRACE(roles[i].id);
    EXPECT_EQ(Keys(role), (std::vector<std::string>{"id", "name", "description", "isSystem",
                                                    "fullAccess", "allowedViews",
                                                    "allowedSuiteTabs", "actions"}));
    EXPECT_EQ(role["id"], roles[i].id);
    EXPECT_EQ(role["name"], roles[i].name);
    EXPECT_EQ(role["isSystem"], true);
    EXPECT_EQ(role["fullAccess"], roles[i].full);
    EXPECT_EQ(role["allowedViews"], roles[i].views);
    EXPECT_EQ(role["allowedSuiteTabs"], roles[i].tabs);
    // Every role names all permission flags in the order of kPermissionFlags, also those it does
    // not grant. The next check then looks at which of them are true.
    EXPECT_EQ(Keys(role["actions"]), std::vector<std::string>(std::begin(kPermissionFlags),
                                                              std::end(kPermissionFlags)));
    EXPECT_EQ(TrueFlags(role["actions"]), roles[i].flags);
  }
  EXPECT_EQ(doc["roles"][4]["description"],
            "Inspect assigned screens only. All create, edit, delete, refund & settings actions "
            "are blocked.");

  ASSERT_EQ(doc["users"].size(), 1u);
  const TJson& owner = doc["users"][0];
  // Comparing the dumped text pins member order and types together. The owner starts with an empty
  // pinHash, and createdAt is the stamp passed in.
  EXPECT_EQ(owner.dump(),
            "{\"id\":\"usr-admin\",\"name\":\"Admin / Owner\",\"username\":\"admin\","
            "\"roleId\":\"admin\",\"pinHash\":\"\",\"active\":true,\"useCustomPermissions\":false,"
            "\"allowedViews\":[\"*\"],\"allowedSuiteTabs\":[\"*\"],\"actions\":{\"canCreate\":true,"
            "\"canEdit\":true,\"canDelete\":true,\"canExport\":true,\"canPrint\":true,"
            "\"canViewFinancials\":true,\"canManageSettings\":true,\"canManageUsers\":true,"
            "\"canManagePrices\":true,\"canVoidTickets\":true},"
            "\"createdAt\":\"2026-03-01 09:30:00\"}");
}

// The default document with its users replaced; the default roles stay, so look-ups by role still
// work.
TJson Doc(TJson users) {
  TJson doc = DefaultStaffConfig(kStamp);
  doc["users"] = std::move(users);
  return doc;
}

TEST(StaffLookups, UsersByIdOrNameInAnyCaseAndRoles) {
  // The leading 42 is there to be skipped. " AMINA " fits the first user by username and the
  // second by id; u1 wins because each user is tested on both before the next one is looked at.
  const TJson doc = Doc({42, {{"id", "u1"}, {"username", "Amina"}},
                         {{"id", "amina"}, {"username", "other"}}});
  ASSERT_NE(FindUser(doc, " AMINA "), nullptr);
  EXPECT_EQ((*FindUser(doc, " AMINA "))["id"], "u1") << "users are walked in order";
  EXPECT_EQ((*FindUser(doc, "U1"))["id"], "u1");
  EXPECT_EQ(FindUser(doc, "  "), nullptr);
  EXPECT_EQ(FindUser(doc, "nobody"), nullptr);
  // A users member that is not an array counts as having no users, not as an error.
  EXPECT_EQ(FindUser(TJson::object({{"users", "x"}}), "u1"), nullptr);

  EXPECT_EQ((*FindRole(doc, "CASHIER"))["name"], "Cashier / Front Desk");
  EXPECT_EQ(FindRole(doc, ""), nullptr);
}

TEST(StaffPermissions, RoleOwnerCustomAndSuspendedUsers) {
  TJson doc = DefaultStaffConfig(kStamp);
  // After this no role has the id "admin", so the "Admin" case below can pass only through the
  // role id itself, compared in any case. The renamed role still has fullAccess, which the
  // "owner-role" case relies on.
  doc["roles"][0]["id"] = "owner-role";  // "admin" id no longer names a role
  struct Case {
    const char* what;
    TJson user;
    const char* flag;
    bool expected;
  };
  // Each case is a user, a flag and the expected answer. Suspension wins over everything, even the
  // owner's role. Custom actions count only when the switch is on and the actions are present;
  // otherwise the role decides. Two flags have a rule for actions that do not name them:
  // canManagePrices is granted to a manager or to anyone with canManageSettings, canVoidTickets to
  // a manager only. A value saved as false is kept, so the rule fills a gap and never overrides.
  const std::vector<Case> cases = {
      {"cashier may create", {{"roleId", "cashier"}}, "canCreate", true},
      {"cashier may not change settings", {{"roleId", "cashier"}}, "canManageSettings", false},
      {"full-access role", {{"roleId", "owner-role"}}, "canManageUsers", true},
      {"admin role id without a role", {{"roleId", "Admin"}}, "canDelete", true},
      {"unknown role", {{"roleId", "ghost"}}, "canPrint", false},
      {"custom permissions replace the role's",
       {{"roleId", "viewer"}, {"useCustomPermissions", true}, {"actions", {{"canDelete", true}}}},
       "canDelete", true},
      {"custom permissions also take away",
       {{"roleId", "cashier"}, {"useCustomPermissions", true}, {"actions", {{"canDelete", true}}}},
       "canCreate", false},
      {"custom flag without custom actions falls back to the role",
       {{"roleId", "cashier"}, {"useCustomPermissions", true}}, "canCreate", true},
      {"custom actions unused while the switch is off",
       {{"roleId", "viewer"}, {"actions", {{"canDelete", true}}}}, "canDelete", false},
      {"suspended owner", {{"roleId", "admin"}, {"active", false}}, "canCreate", false},
      {"managers change prices", {{"roleId", "manager"}}, "canManagePrices", true},
      {"cashiers do not", {{"roleId", "cashier"}}, "canManagePrices", false},
      {"actions saved before the price flag: a manager keeps it",
       {{"roleId", "manager"}, {"useCustomPermissions", true}, {"actions", {{"canCreate", true}}}},
       "canManagePrices", true},
      {"actions saved before the price flag: settings imply it",
       {{"roleId", "cashier"}, {"useCustomPermissions", true}, {"actions", {{"canManageSettings", true}}}},
       "canManagePrices", true},
      {"actions saved before the price flag: nobody else",
       {{"roleId", "cashier"}, {"useCustomPermissions", true}, {"actions", {{"canCreate", true}}}},
       "canManagePrices", false},
      {"a flag saved as false stays false",
       {{"roleId", "manager"}, {"useCustomPermissions", true}, {"actions", {{"canManagePrices", false}}}},
       "canManagePrices", false},
      {"managers void tickets", {{"roleId", "manager"}}, "canVoidTickets", true},
      {"cashiers do not", {{"roleId", "cashier"}}, "canVoidTickets", false},
      {"actions saved before the void flag: a manager keeps it",
       {{"roleId", "manager"}, {"useCustomPermissions", true}, {"actions", {{"canCreate", true}}}},
       "canVoidTickets", true},
      {"actions saved before the void flag: settings do not imply it",
       {{"roleId", "cashier"}, {"useCustomPermissions", true}, {"actions", {{"canManageSettings", true}}}},
       "canVoidTickets", false},
      {"a void flag saved as false stays false",
       {{"roleId", "manager"}, {"useCustomPermissions", true}, {"actions", {{"canVoidTickets", false}}}},
       "canVoidTickets", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPermission(doc, &c.user, c.flag), c.expected) << c.what;
  }
  // Without a user nothing is permitted, even though staff access is switched off in this default
  // document.
  EXPECT_FALSE(HasPermission(doc, nullptr, "canPrint"));
}

TEST(StaffAudit, NewestFirstCappedAtOneHundred) {
  TJson doc = TJson::object({{"auditLog", "damaged"}});
  // The log starts as a text, not an array, and the first entry has to replace it with a fresh
  // list. The blank actor is recorded as "System".
  for (int i = 1; i <= 150; ++i) AddAuditEntry(doc, "  ", "event " + std::to_string(i), kStamp);
  const TJson& log = doc["auditLog"];
  ASSERT_EQ(log.size(), 100u);
  EXPECT_EQ(log[0].dump(), "{\"ts\":\"2026-03-01 09:30:00\",\"actor\":\"System\",\"event\":\"event 150\"}");
  // With the newest entry first, place n holds event 150 - n, so the last kept place, 99, holds
  // event 51 and events 1 to 50 are gone.
  EXPECT_EQ(log[99]["event"], "event 51");
}

// The log travels with the staff document on every gated request: a posted
// megabyte never lands in it whole.
TEST(StaffAudit, EntriesAreCutToTheirLimits) {
  TJson doc = TJson::object();
  AddAuditEntry(doc, std::string(1000, 'a'), std::string(1 << 20, 'e') + "\xC3\xA9", kStamp);
  EXPECT_EQ(doc["auditLog"][0]["actor"].get<std::string>().size(), kMaxStoredShortText);
  // Everything kept is a one-byte "e", so the byte size equals the limit in characters; the
  // two-byte letter at the far end is cut off with the rest.
  EXPECT_EQ(doc["auditLog"][0]["event"].get<std::string>().size(), kMaxAuditEventChars);
  // The limit counts characters, not bytes. One place is left after the run of "e", so the first
  // two-byte letter fits and the second is dropped, which makes the text one byte longer than the
  // limit.
  AddAuditEntry(doc, "x", std::string(kMaxAuditEventChars - 1, 'e') + "\xC3\xA9\xC3\xA9", kStamp);
  EXPECT_EQ(doc["auditLog"][0]["event"].get<std::string>(),
            std::string(kMaxAuditEventChars - 1, 'e') + "\xC3\xA9")
      << "a character is never cut in two";
}

TEST(StaffPublicConfig, NoPinHashesAndCurrentUserRules) {
  // Three kinds of element: a user with both a hash and a plain PIN, one whose hash is only
  // spaces, and a text that is no user at all.
  TJson doc = Doc({{{"id", "usr-admin"}, {"name", "Owner"}, {"pinHash", "abc"}, {"pin", "1234"}},
                   {{"id", "u2"}, {"pinHash", "  "}},
                   "not a user"});
  TJson answer = PublicStaffConfig(doc, nullptr, "");
  // No token member is listed here because the token passed in was empty; it appears further down,
  // once one is given.
  EXPECT_EQ(Keys(answer), (std::vector<std::string>{"ok", "enabled", "requireLoginOnStart",
                                                    "autoLockMinutes", "roles", "users",
                                                    "currentUser", "auditLog"}));
  // Searching the whole text also covers nested places, such as currentUser, that a check of the
  // users list alone would miss.
  EXPECT_EQ(answer.dump().find("pinHash"), std::string::npos);
  EXPECT_EQ(answer.dump().find("1234"), std::string::npos);
  ASSERT_EQ(answer["users"].size(), 2u);
  // The hash and the plain PIN are replaced by hasPin, which tells only whether a hash is set. A
  // hash of spaces counts as none, so the second user gets false.
  EXPECT_EQ(answer["users"][0].dump(), "{\"id\":\"usr-admin\",\"name\":\"Owner\",\"hasPin\":true}");
  EXPECT_EQ(answer["users"][1]["hasPin"], false);
  EXPECT_EQ(answer["currentUser"]["id"], "usr-admin") << "staff access off: the owner";

  doc["enabled"] = true;
  answer = PublicStaffConfig(doc, nullptr, " ZLFSESS-X ");
  // With staff access on, the missing user is no longer replaced by the owner. The token is handed
  // back exactly as given, spaces included.
  EXPECT_TRUE(answer["currentUser"].is_null());
  EXPECT_EQ(answer["token"], " ZLFSESS-X ");
  // A user passed in is reported as the current one, whatever their place in the list.
  EXPECT_EQ(PublicStaffConfig(doc, &doc["users"][1], "")["currentUser"]["id"], "u2");
}

}  // namespace
}  // namespace zalefi::uzalefi::access
