// The five staff routes over an in-memory document: sign-in and its lock-out,
// sign-out, saving users and roles with every refusal, and the audit route.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "uzalefi/access/staff_access.h"

namespace zalefi::uzalefi::access {
namespace {

constexpr const char* kSlug = "zalefi-laundry-pos";

class StaffRoutes : public ::testing::Test {
 protected:
  StaffRoutes()
      : lockout_([this] { return now_; }),
        access_(TStaffWorld{kSlug,
                            [this] { return stored_; },
                            [this](const TJson& d) { stored_ = d; ++saves_; return true; },
                            sessions_,
                            lockout_,
                            [] { return std::string("2026-03-01 10:00:00"); },
                            [] { return std::int64_t{777}; },
                            [](std::size_t n) { return std::string(n, '\x5a'); }}) {}

  // Staff access on: the owner (PIN 2468), a cashier (PIN 1357), a viewer
  // without a PIN and a suspended cashier.
  TJson TurnOn() {
    TJson body = {{"enabled", true},
                  {"users",
                   {{{"id", "usr-admin"}, {"name", "Admin / Owner"}, {"username", "admin"}, {"roleId", "admin"}, {"pin", "2468"}},
                    {{"id", "u-cash"}, {"name", "Wanjiru"}, {"username", "wanjiru"}, {"roleId", "cashier"}, {"pin", "1357"}},
                    {{"id", "u-view"}, {"name", "Otieno"}, {"username", "otieno"}, {"roleId", "viewer"}},
                    {{"id", "u-gone"}, {"name", "Gone"}, {"roleId", "cashier"}, {"active", false}, {"pin", "1111"}}}}};
    const TStaffAnswer a = access_.Save(body);
    EXPECT_EQ(a.status, 200) << a.body;
    return Json(a);
  }

  static TJson Json(const TStaffAnswer& a) { return TJson::parse(a.body); }
  TStaffAnswer Login(const std::string& user, const std::string& pin) {
    return access_.Login({{"username", user}, {"pin", pin}});
  }
  std::string LatestEvent() const { return stored_["auditLog"][0]["event"]; }

  TJson stored_ = DefaultStaffConfig("2026-03-01 09:00:00");
  int saves_ = 0;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(2);
  TSessionMap sessions_;
  TPinLockout lockout_;
  TStaffAccess access_;
};

TEST_F(StaffRoutes, PinHashIsLabelledSaltedWithSlugAndId) {
  const std::string hash = PinHash(kSlug, " usr-admin ", " 2468 ");
  EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(hash, PinHash(kSlug, "usr-admin", "2468"));
  EXPECT_NE(hash, PinHash(kSlug, "u-cash", "2468"));
  EXPECT_NE(hash, PinHash("other-app", "usr-admin", "2468"));
  EXPECT_EQ(PinHash(kSlug, "usr-admin", "  "), "");
  // SHA-256 of "ZALEFI-PIN1|zalefi-laundry-pos|usr-admin|2468", fixed for good:
  // every stored PIN hash depends on it.
  EXPECT_EQ(hash, "83a207fc8f275208f3e26b1c9e6341d518113d3ee3266f3e3ada3c8bc7975e47");
}

TEST_F(StaffRoutes, FirstTurnOnWithoutSessionSignsInTheOwner) {
  const TJson answer = TurnOn();
  EXPECT_EQ(stored_["enabled"], true);
  const TJson& owner = stored_["users"][0];
  EXPECT_EQ(owner["pinHash"], PinHash(kSlug, "usr-admin", "2468"));
  EXPECT_FALSE(owner.contains("pin"));
  EXPECT_EQ(stored_["auditLog"][0].dump(),
            "{\"ts\":\"2026-03-01 10:00:00\",\"actor\":\"Admin\",\"event\":\"Updated staff users, "
            "roles & screen permissions\"}");
  ASSERT_TRUE(answer.contains("token"));
  EXPECT_EQ(answer["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(answer["enabled"], true);

  EXPECT_EQ(access_.Save({}).status, 403) << "on now: no session, no save";
  const TStaffAnswer again = access_.Save({{"token", answer["token"]}, {"auditNote", " Night shift "}});
  EXPECT_EQ(again.status, 200) << "the issued token is an owner session";
  EXPECT_FALSE(Json(again).contains("token") && Json(again)["token"] != answer["token"]);
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Admin / Owner");
  EXPECT_EQ(stored_["auditLog"][0]["event"], "Night shift");
}

TEST_F(StaffRoutes, SaveAnswersWithOwnerTokenAndKeepsHashesOfUsersSentWithoutPin) {
  TurnOn();
  const std::string owner_hash = stored_["users"][0]["pinHash"];
  const TJson login = Json(Login("admin", "2468"));
  const std::string token = login["token"];

  TJson users = Json(access_.Config(token))["users"];  // as the screen has them: no hashes
  users.push_back({{"name", "New hire"}, {"roleId", "cashier"}, {"pin", "9999"}});
  const TStaffAnswer saved = access_.Save({{"token", token}, {"users", users}, {"auditNote", "Hired"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const TJson answer = Json(saved);
  EXPECT_EQ(answer["token"], token);
  EXPECT_EQ(answer["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(answer["users"][0]["hasPin"], true);
  EXPECT_EQ(saved.body.find("pinHash"), std::string::npos);
  EXPECT_EQ(stored_["users"][0]["pinHash"], owner_hash);
  EXPECT_EQ(stored_["users"][2]["pinHash"], "") << "the viewer still has no PIN";
  EXPECT_EQ(stored_["users"][4]["id"], "usr-777-4");
  EXPECT_EQ(stored_["users"][4]["pinHash"], PinHash(kSlug, "usr-777-4", "9999"));
  EXPECT_EQ(stored_["auditLog"][0]["event"], "Hired");
}

TEST_F(StaffRoutes, SaveRefusalsLeaveTheStoreUntouched) {
  struct Case {
    const char* what;
    TJson body;
    int status;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"only administrator suspended",
       {{"users", {{{"id", "usr-admin"}, {"roleId", "admin"}, {"active", false}}}}},
       422, "At least one active Owner / Administrator account must remain enabled."},
      {"turning on while the owner has no PIN", {{"enabled", true}}, 422,
       "Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access."},
      {"turning on with a PIN only on a suspended administrator",
       {{"enabled", true},
        {"users", {{{"id", "usr-admin"}, {"roleId", "admin"}},
                   {{"id", "a2"}, {"roleId", "admin"}, {"active", false}, {"pin", "1234"}}}}},
       422, "Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access."},
  };
  for (const Case& c : cases) {
    const TJson before = stored_;
    const TStaffAnswer a = access_.Save(c.body);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(Json(a)["error"], c.error) << c.what;
    EXPECT_EQ(stored_, before) << c.what;
  }
  EXPECT_EQ(saves_, 0);

  // A role id written "Admin" counts as an administrator.
  EXPECT_EQ(access_.Save({{"users", {{{"id", "boss"}, {"roleId", "Admin"}}}}}).status, 200);

  TurnOn();
  const std::string cashier = Json(Login("wanjiru", "1357"))["token"];
  const TJson signed_in = stored_;
  for (const TJson& body : {TJson{{"enabled", false}}, TJson{{"token", cashier}, {"enabled", false}},
                            TJson{{"enabled", false}, {"adminPin", "1357"}}}) {
    const TStaffAnswer a = access_.Save(body);
    EXPECT_EQ(a.status, 403) << body.dump();
    EXPECT_EQ(a.body, "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Administrator permission or "
                      "Admin PIN is required to update users and roles.\"}");
  }
  EXPECT_EQ(stored_, signed_in);

  const TStaffAnswer by_pin = access_.Save({{"token", cashier}, {"enabled", false}, {"adminPin", "2468"}});
  EXPECT_EQ(by_pin.status, 200) << "the owner's PIN authorises a cashier's screen";
  EXPECT_EQ(stored_["enabled"], false);
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Admin / Owner");
}

TEST_F(StaffRoutes, SignInByNameInAnyCaseWithOrWithoutPin) {
  TurnOn();
  const TStaffAnswer a = Login("WANJIRU", "1357");
  ASSERT_EQ(a.status, 200) << a.body;
  const TJson answer = Json(a);
  EXPECT_TRUE(std::regex_match(answer["token"].get<std::string>(), std::regex("ZLFSESS-[0-9A-F]{24}")));
  EXPECT_EQ(answer["user"]["id"], "u-cash");
  EXPECT_EQ(answer["user"]["hasPin"], true);
  EXPECT_FALSE(answer["user"].contains("pinHash"));
  EXPECT_EQ(answer["config"]["currentUser"]["id"], "u-cash");
  EXPECT_EQ(answer["config"]["token"], answer["token"]);
  EXPECT_EQ(LatestEvent(), "Signed in (cashier)");
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Wanjiru");

  EXPECT_EQ(Login("otieno", "").status, 200) << "no PIN set: none needed";
  EXPECT_EQ(Login("otieno", "0000").status, 200);
  EXPECT_EQ(access_.Login({{"userId", "U-VIEW"}, {"username", "nobody"}}).status, 200);

  const TStaffAnswer wrong = Login("wanjiru", "0000");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "{\"ok\":false,\"error\":\"Incorrect PIN. Please try again.\"}");
  EXPECT_EQ(LatestEvent(), "Failed PIN sign-in attempt blocked");
  EXPECT_EQ(Login("wanjiru", "").status, 401);
  EXPECT_EQ(Login("nobody", "1").body, "{\"ok\":false,\"error\":\"User account not found.\"}");
  const TStaffAnswer gone = Login("u-gone", "1111");
  EXPECT_EQ(gone.status, 403);
  EXPECT_EQ(Json(gone)["error"], "This staff account is currently suspended. Contact your administrator.");
}

TEST_F(StaffRoutes, TenWrongPinsLockTheAccountForFiveMinutes) {
  TurnOn();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Login("wanjiru", "0000").status, 401);
  EXPECT_EQ(Login("wanjiru", "1357").status, 200) << "nine wrong PINs do not lock";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Login("wanjiru", "0000").status, 401);
  const TStaffAnswer locked = Login("wanjiru", "1357");
  EXPECT_EQ(locked.status, 429) << "the right PIN too";
  EXPECT_EQ(locked.body, "{\"ok\":false,\"error\":\"Too many incorrect PINs. Try again in a few minutes.\"}");
  EXPECT_EQ(LatestEvent(), "Sign-in refused: too many incorrect PINs, account locked for 5 minutes");
  EXPECT_EQ(Login("admin", "2468").status, 200) << "other accounts are not locked";

  now_ += std::chrono::minutes(4) + std::chrono::seconds(59);
  EXPECT_EQ(Login("wanjiru", "1357").status, 429);
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(Login("wanjiru", "1357").status, 200);
}

TEST_F(StaffRoutes, TenWrongAdminPinsLockAdminPinSaves) {
  TurnOn();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(access_.Save({{"adminPin", "0000"}}).status, 403);
  const TStaffAnswer locked = access_.Save({{"adminPin", "2468"}, {"autoLockMinutes", 5}});
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(Json(locked)["error"], "Too many incorrect PINs. Try again in a few minutes.");
  EXPECT_EQ(stored_["autoLockMinutes"], 0);
  EXPECT_EQ(LatestEvent(), "Admin PIN refused: too many incorrect PINs, locked for 5 minutes");
  now_ += std::chrono::minutes(5);
  EXPECT_EQ(access_.Save({{"adminPin", "2468"}, {"autoLockMinutes", 5}}).status, 200);
  EXPECT_EQ(stored_["autoLockMinutes"], 5);
}

TEST_F(StaffRoutes, SignOutAuditRouteAndConfigCurrentUser) {
  EXPECT_EQ(Json(access_.Config(""))["currentUser"]["id"], "usr-admin") << "off: the owner";
  EXPECT_EQ(access_.Audit({{"event", "Drawer opened"}, {"actor", " Till 2 "}}).body, "{\"ok\":true}");
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Till 2");

  TurnOn();
  EXPECT_TRUE(Json(access_.Config("ZLFSESS-000000000000000000000000"))["currentUser"].is_null());
  const std::string token = Json(Login("wanjiru", "1357"))["token"];
  EXPECT_EQ(Json(access_.Config(token))["currentUser"]["id"], "u-cash");

  const TStaffAnswer refused = access_.Audit({{"event", "Drawer opened"}, {"actor", "Till 2"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(Json(refused)["rbacRequired"], true);
  ASSERT_EQ(access_.Audit({{"token", token}, {"event", "Drawer opened"}, {"actor", "Someone else"}}).status, 200);
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Wanjiru");
  const std::size_t entries = stored_["auditLog"].size();
  EXPECT_EQ(access_.Audit({{"token", token}, {"event", "  "}}).body, "{\"ok\":true}");
  EXPECT_EQ(access_.Logout({{"token", "ZLFSESS-UNKNOWN"}}).body, "{\"ok\":true}");
  EXPECT_EQ(stored_["auditLog"].size(), entries) << "nothing recorded for either";

  EXPECT_EQ(access_.Logout({{"token", token}}).body, "{\"ok\":true}");
  EXPECT_EQ(LatestEvent(), "Signed out / locked workstation");
  EXPECT_TRUE(Json(access_.Config(token))["currentUser"].is_null());
}

}  // namespace
}  // namespace zalefi::uzalefi::access
