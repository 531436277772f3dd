// The five staff routes over an in-memory document: sign-in, its lock-out per
// address and its PIN hashes, sign-out, saving users and roles with every
// refusal, the sessions a save ends, and the audit route.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "uzalefi/access/staff_access.h"

namespace zalefi::uzalefi::access {
namespace {

// The PIN hashes depend on this value, so the tests must check them with the same one that the
// World hands to the staff routes.
constexpr const char* kSlug = "zalefi-laundry-pos";

// The tests call TStaffAccess directly, without a server or files: World gives it callbacks for
// storage, time and randomness that work on the fixture's own members. A test therefore acts
// through Login, Save and access_, moves time by changing now_, and reads the result straight from
// stored_. Entry 0 of the audit log is the newest.
class StaffRoutes : public ::testing::Test {
 protected:
  // access_ is declared last, so the document, the clock, the session table and the lock-out
  // already exist when World hands them on.
  StaffRoutes() : access_(World(kTestPinCost)) {}

  // PIN hashes at a cost the sanitizers can afford many times over; one test
  // below runs the real cost.
  static constexpr int kTestPinCost = 1000;
  // Loading returns stored_ and saving replaces it and counts the write. Calling this a second
  // time gives another TStaffAccess over the same document, which one test uses to change the PIN
  // cost between two of them.
  TStaffWorld World(int pin_cost) {
    // The fixed values show up in results: the date as the ts of audit entries, and 777 inside ids
    // made for new users. The random source returns n copies of one byte that grows by one per
    // call, so consecutive draws differ and salts and tokens can be repeated from run to run.
    return TStaffWorld{kSlug,
                       [this] { return stored_; },
                       [this](const TJson& d) { stored_ = d; ++saves_; return true; },
                       sessions_,
                       lockout_,
                       [] { return std::string("2026-03-01 10:00:00"); },
                       [] { return std::int64_t{777}; },
                       [this](std::size_t n) { return std::string(n, static_cast<char>(++random_)); },
                       pin_cost};
  }

  // Staff access on: the owner (PIN 2468), a cashier (PIN 1357), a viewer
  // without a PIN and a suspended cashier.
  TJson TurnOn() {
    // Tests refer to these users by position: 0 is the owner, 1 the cashier, 2 the viewer and 3
    // the suspended cashier. A user added to the list lands at 4.
    TJson body = {{"enabled", true},
                  {"users",
                   {{{"id", "usr-admin"}, {"name", "Admin / Owner"}, {"username", "admin"}, {"roleId", "admin"}, {"pin", "2468"}},
                    {{"id", "u-cash"}, {"name", "Wanjiru"}, {"username", "wanjiru"}, {"roleId", "cashier"}, {"pin", "1357"}},
                    {{"id", "u-view"}, {"name", "Otieno"}, {"username", "otieno"}, {"roleId", "viewer"}},
                    {{"id", "u-gone"}, {"name", "Gone"}, {"roleId", "cashier"}, {"active", false}, {"pin", "1111"}}}}};
    // Sent without a session, which is accepted only because staff access is still off at this
    // point.
    const TStaffAnswer a = access_.Save(body, kTill);
    EXPECT_EQ(a.status, 200) << a.body;
    return Json(a);
  }

  // Throws when the body is not JSON, so a malformed answer fails the test at once.
  static TJson Json(const TStaffAnswer& a) { return TJson::parse(a.body); }
  // Attempts come from the till unless a test names another address; the lock-out counts by
  // address.
  TStaffAnswer Login(const std::string& user, const std::string& pin, const std::string& from = kTill) {
    return access_.Login({{"username", user}, {"pin", pin}}, from);
  }
  TStaffAnswer Save(const TJson& body, const std::string& from = kTill) { return access_.Save(body, from); }
  // New entries go to the front, so this changes with each recorded event, including a refused
  // sign-in.
  std::string LatestEvent() const { return stored_["auditLog"][0]["event"]; }
  std::string StoredHash(std::size_t user) const { return stored_["users"][user]["pinHash"]; }
  // Relies on the config answering null as current user for a token without a live session. This
  // holds only while staff access is on: when it is off, the owner is reported whatever the token.
  bool SignedIn(const std::string& token) { return !Json(access_.Config(token))["currentUser"].is_null(); }
  // The gate's view of a session: a write it lets through.
  bool SessionWorks(const std::string& token) {
    // Asks the gate about creating an order, so it needs a role that may create records. For a
    // viewer it would be false even with a live session; SignedIn suits such a user.
    return !access_.Check("POST", "/api/order", "", TJson{{"_zlfToken", token}}.dump()).refused;
  }

  // Stands for the shop's own device, and is the address used where a test gives none.
  static constexpr const char* kTill = "192.168.1.10";
  // Stands for the device that guesses PINs; it appears literally in the audit texts the tests
  // expect.
  static constexpr const char* kStranger = "192.168.1.66";

  // Staff access starts off, with one owner account that has no PIN. The date is an hour before
  // the one World gives, so the two can be told apart.
  TJson stored_ = DefaultStaffConfig("2026-03-01 09:00:00");
  // Counts writes, so a refusal can be shown to store nothing at all and not merely the same
  // content.
  int saves_ = 0;
  unsigned char random_ = 0;
  // Stands still unless a test advances it, which makes the limits exact to the second.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(2);
  // The session table and the lock-out below both read now_ through a callback, so one change
  // moves them together.
  TSessionTable sessions_{[this] { return now_; }};
  TPinLockout lockout_{[this] { return now_; }};
  TStaffAccess access_;
};

TEST_F(StaffRoutes, FirstTurnOnWithoutSessionSignsInTheOwner) {
  // The save itself answers with a token, so whoever turns staff access on is not locked out by
  // it.
  const TJson answer = TurnOn();
  EXPECT_EQ(stored_["enabled"], true);
  const TJson& owner = stored_["users"][0];
  // The hash is checked against the slug and the user id as well as the PIN, so both must be
  // passed as they were when it was made.
  EXPECT_TRUE(PinMatchesHash(owner["pinHash"], kSlug, "usr-admin", "2468"));
  // The number in the prefix is the iteration count, here kTestPinCost.
  EXPECT_TRUE(owner["pinHash"].get<std::string>().starts_with("pbkdf2-sha256$1000$"));
  // The first 19 characters, "pbkdf2-sha256$1000$", are the same for both users, so the difference
  // has to lie in the 33 that follow.
  EXPECT_NE(StoredHash(0).substr(0, 52), StoredHash(1).substr(0, 52)) << "a salt of each user's own";
  EXPECT_FALSE(owner.contains("pin"));
  // The exact text also fixes the key order, ts before actor before event, so TJson has to keep
  // insertion order. The actor is plain "Admin" because no session made this save; a save with the
  // owner's token below is recorded under the account's name.
  EXPECT_EQ(stored_["auditLog"][0].dump(),
            "{\"ts\":\"2026-03-01 10:00:00\",\"actor\":\"Admin\",\"event\":\"Updated staff users, "
            "roles & screen permissions\"}");
  ASSERT_TRUE(answer.contains("token"));
  EXPECT_EQ(answer["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(answer["enabled"], true);

  EXPECT_EQ(Save({}).status, 403) << "on now: no session, no save";
  // The note becomes the event text, with the spaces around it removed.
  const TStaffAnswer again = Save({{"token", answer["token"]}, {"auditNote", " Night shift "}});
  EXPECT_EQ(again.status, 200) << "the issued token is an owner session";
  // Accepts an answer without a token or with the same one; a different token would fail.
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
  // Sent without an id, which makes the save create one.
  users.push_back({{"name", "New hire"}, {"roleId", "cashier"}, {"pin", "9999"}});
  const TStaffAnswer saved = Save({{"token", token}, {"users", users}, {"auditNote", "Hired"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const TJson answer = Json(saved);
  // The caller's session goes on under its own token; the save does not issue a new one.
  EXPECT_EQ(answer["token"], token);
  EXPECT_EQ(answer["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(answer["users"][0]["hasPin"], true);
  // Searches the raw text, so a hash would be found at any depth of the answer.
  EXPECT_EQ(saved.body.find("pinHash"), std::string::npos);
  // Byte equality shows that the hash was carried over: hashing the PIN again would have drawn a
  // new salt.
  EXPECT_EQ(stored_["users"][0]["pinHash"], owner_hash);
  EXPECT_EQ(stored_["users"][2]["pinHash"], "") << "the viewer still has no PIN";
  // The id is built from World's 777 and the new user's position in the list, 4. Its hash is bound
  // to that id, so the check below uses it too.
  EXPECT_EQ(stored_["users"][4]["id"], "usr-777-4");
  EXPECT_TRUE(PinMatchesHash(StoredHash(4), kSlug, "usr-777-4", "9999"));
  EXPECT_EQ(stored_["auditLog"][0]["event"], "Hired");
}

TEST_F(StaffRoutes, SaveRefusalsLeaveTheStoreUntouched) {
  struct Case {
    const char* what;
    TJson body;
    int status;
    const char* error;
  };
  // Staff access is off for these cases, so none is refused for want of a session; they fail on
  // the document they would produce.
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
    const TStaffAnswer a = Save(c.body);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(Json(a)["error"], c.error) << c.what;
    EXPECT_EQ(stored_, before) << c.what;
  }
  // Covers the whole loop: none of the refused cases reached the store.
  EXPECT_EQ(saves_, 0);

  // A role id written "Admin" counts as an administrator.
  EXPECT_EQ(Save({{"users", {{{"id", "boss"}, {"roleId", "Admin"}}}}}).status, 200);

  // Replaces the single user left by the save above with the usual four and turns staff access on.
  TurnOn();
  const std::string cashier = Json(Login("wanjiru", "1357"))["token"];
  // Taken after the sign-in, because that writes an audit entry.
  const TJson signed_in = stored_;
  // Three ways to lack authority: no session, a cashier's session, and a cashier's PIN given as
  // the admin PIN.
  for (const TJson& body : {TJson{{"enabled", false}}, TJson{{"token", cashier}, {"enabled", false}},
                            TJson{{"enabled", false}, {"adminPin", "1357"}}}) {
    const TStaffAnswer a = Save(body);
    EXPECT_EQ(a.status, 403) << body.dump();
    EXPECT_EQ(a.body, "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Administrator permission or "
                      "Admin PIN is required to update users and roles.\"}");
  }
  // Users and the switch are compared instead of the whole document, because a wrong admin PIN is
  // itself recorded in the audit log.
  EXPECT_EQ(stored_["users"], signed_in["users"]);
  EXPECT_EQ(stored_["enabled"], true);

  const TStaffAnswer by_pin = Save({{"token", cashier}, {"enabled", false}, {"adminPin", "2468"}});
  EXPECT_EQ(by_pin.status, 200) << "the owner's PIN authorises a cashier's screen";
  EXPECT_EQ(stored_["enabled"], false);
  // The save is recorded under the owner, whose PIN authorised it, and not under the cashier whose
  // session sent it.
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Admin / Owner");
}

TEST_F(StaffRoutes, SignInByNameInAnyCaseWithOrWithoutPin) {
  TurnOn();
  const TStaffAnswer a = Login("WANJIRU", "1357");
  ASSERT_EQ(a.status, 200) << a.body;
  const TJson answer = Json(a);
  // The token is the prefix and 24 upper-case hex digits, the text form of 12 bytes.
  EXPECT_TRUE(std::regex_match(answer["token"].get<std::string>(), std::regex("ZLFSESS-[0-9A-F]{24}")));
  EXPECT_EQ(answer["user"]["id"], "u-cash");
  EXPECT_EQ(answer["user"]["hasPin"], true);
  EXPECT_FALSE(answer["user"].contains("pinHash"));
  EXPECT_EQ(answer["config"]["currentUser"]["id"], "u-cash");
  // The answer holds the full config for the new session, so a screen needs no second request
  // after signing in.
  EXPECT_EQ(answer["config"]["token"], answer["token"]);
  EXPECT_EQ(LatestEvent(), "Signed in (cashier)");
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Wanjiru");

  EXPECT_EQ(Login("otieno", "").status, 200) << "no PIN set: none needed";
  // With no PIN set, a PIN that is typed anyway is ignored and not counted as wrong.
  EXPECT_EQ(Login("otieno", "0000").status, 200);
  // userId is matched in any letter case too, and it decides even though the username matches
  // nobody.
  EXPECT_EQ(access_.Login({{"userId", "U-VIEW"}, {"username", "nobody"}}, kTill).status, 200);

  const TStaffAnswer wrong = Login("wanjiru", "0000");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "{\"ok\":false,\"error\":\"Incorrect PIN. Please try again.\"}");
  EXPECT_EQ(LatestEvent(), "Failed PIN sign-in attempt blocked");
  // An empty PIN does not pass for an account that has one.
  EXPECT_EQ(Login("wanjiru", "").status, 401);
  EXPECT_EQ(Login("nobody", "1").body, "{\"ok\":false,\"error\":\"User account not found.\"}");
  // This account was saved without a username and is found under its id. The PIN is right, so the
  // 403 is for the suspension alone.
  const TStaffAnswer gone = Login("u-gone", "1111");
  EXPECT_EQ(gone.status, 403);
  EXPECT_EQ(Json(gone)["error"], "This staff account is currently suspended. Contact your administrator.");
}

TEST_F(StaffRoutes, TenWrongPinsLockOutTheGuessingAddressNotTheAccount) {
  TurnOn();
  const std::string till_session = Json(Login("wanjiru", "1357"))["token"];
  const std::string stranger_session = Json(Login("wanjiru", "1357", kStranger))["token"];
  // One short of the limit, and the right PIN that follows sets the count back to zero. Otherwise
  // the first of the next ten wrong PINs would be the tenth and the second would already get 429.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Login("wanjiru", "0000", kStranger).status, 401);
  EXPECT_EQ(Login("wanjiru", "1357", kStranger).status, 200) << "nine wrong PINs do not lock";
  // The tenth wrong PIN sets the lock but is itself still answered as a wrong PIN, with 401.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Login("wanjiru", "0000", kStranger).status, 401);
  EXPECT_EQ(LatestEvent(), "PIN sign-in locked for 5 minutes for 192.168.1.66 after 10 incorrect "
                           "PINs; its sessions of this account ended");
  // The tenth attempt leaves two entries: the failure first, then the lock on top of it.
  EXPECT_EQ(stored_["auditLog"][1]["event"], "Failed PIN sign-in attempt blocked");

  const TStaffAnswer locked = Login("wanjiru", "1357", kStranger);
  EXPECT_EQ(locked.status, 429) << "the right PIN too";
  EXPECT_EQ(locked.body, "{\"ok\":false,\"error\":\"Too many incorrect PINs. Try again in a few minutes.\"}");
  EXPECT_EQ(LatestEvent(), "Sign-in refused: too many incorrect PINs from 192.168.1.66, locked for 5 minutes");
  EXPECT_FALSE(SessionWorks(stranger_session)) << "the locked address's session ended";
  EXPECT_TRUE(SessionWorks(till_session)) << "the till's session goes on";
  EXPECT_EQ(Login("wanjiru", "1357").status, 200) << "the till still signs in";
  EXPECT_EQ(Login("admin", "2468", kStranger).status, 200) << "other accounts are not locked";

  // One second short of five minutes the lock still holds. The refused attempt made then does not
  // extend it, as the next second brings the end and the sign-in works.
  now_ += std::chrono::minutes(4) + std::chrono::seconds(59);
  EXPECT_EQ(Login("wanjiru", "1357", kStranger).status, 429);
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(Login("wanjiru", "1357", kStranger).status, 200);
}

TEST_F(StaffRoutes, GuessesFromManyAddressesLockTheAccountEverywhere) {
  TurnOn();
  const std::string till_session = Json(Login("admin", "2468"))["token"];
  int refused = 0;
  for (int a = 0; a < 10; ++a) {
    // Ten wrong PINs from each of ten addresses make 100. Each address stays within its own limit,
    // so all are answered 401; the comparison adds 1 for each of them.
    for (int i = 0; i < 10; ++i) refused += Login("admin", "0000", "10.9.0." + std::to_string(a)).status == 401;
  }
  EXPECT_EQ(refused, 100);
  // The till has entered no wrong PIN, so this refusal can come only from the count kept for the
  // account over all addresses.
  EXPECT_EQ(Login("admin", "2468").status, 429) << "the ceiling over all addresses";
  EXPECT_TRUE(SessionWorks(till_session)) << "guessers cannot end the till's session";
  now_ += std::chrono::minutes(5);
  EXPECT_EQ(Login("admin", "2468").status, 200);
}

TEST_F(StaffRoutes, WrongAdminPinsShareTheSignInCountersAndAreAudited) {
  TurnOn();
  const std::string cashier = Json(Login("wanjiru", "1357", kStranger))["token"];
  // A wrong admin PIN counts against the owner's account at the sender's address, although a
  // cashier's session sends it.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Save({{"token", cashier}, {"adminPin", "0000"}}, kStranger).status, 403);
    // On the tenth round, i equal to 9, the lock entry is on top and the failure moves to position
    // 1.
    EXPECT_EQ(stored_["auditLog"][i == 9 ? 1 : 0]["event"], "Failed Admin PIN attempt blocked (staff settings)");
    // Failures are recorded under the session's user, Wanjiru, but the lock under the owner, whose
    // account it concerns.
    EXPECT_EQ(stored_["auditLog"][0]["actor"], i == 9 ? "Admin / Owner" : "Wanjiru");
  }
  EXPECT_EQ(LatestEvent(), "PIN sign-in locked for 5 minutes for 192.168.1.66 after 10 incorrect "
                           "PINs; its sessions of this account ended");

  // The right PIN is refused as well while the lock holds, and the setting it would have changed
  // keeps its 0.
  const TStaffAnswer locked = Save({{"adminPin", "2468"}, {"autoLockMinutes", 5}}, kStranger);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(Json(locked)["error"], "Too many incorrect PINs. Try again in a few minutes.");
  EXPECT_EQ(stored_["autoLockMinutes"], 0);
  EXPECT_EQ(LatestEvent(), "Admin PIN refused: too many incorrect PINs, locked for 5 minutes");
  // The guesses were made through Save, yet they block Login too, so trying PINs on one route
  // gives no extra attempts on the other.
  EXPECT_EQ(Login("admin", "2468", kStranger).status, 429) << "the same counter as sign-in";

  EXPECT_EQ(Save({{"adminPin", "2468"}, {"autoLockMinutes", 5}}).status, 200) << "from the till";
  now_ += std::chrono::minutes(5);
  // Uses 6 where the till's save used 5, so the check below can tell which of the two was stored.
  EXPECT_EQ(Save({{"adminPin", "2468"}, {"autoLockMinutes", 6}}, kStranger).status, 200);
  EXPECT_EQ(stored_["autoLockMinutes"], 6);
}

TEST_F(StaffRoutes, ALockedOwnersSessionCannotSave) {
  TurnOn();
  // Two sessions of the same owner, one opened at the address about to be locked and one at the
  // till, so the test can tell the fate of each.
  const std::string owner = Json(Login("admin", "2468", kStranger))["token"];
  const std::string elsewhere = Json(Login("admin", "2468"))["token"];
  for (int i = 0; i < 10; ++i) Login("admin", "0000", kStranger);
  // Refused with 403 and not 429: the lock has removed this session, so the save is treated as
  // having no authority.
  const TStaffAnswer refused = Save({{"token", owner}, {"autoLockMinutes", 5}}, kStranger);
  EXPECT_EQ(refused.status, 403) << "its session ended with the lock";
  // This session is still live, as the last save from the till shows, but for a locked account the
  // sending address counts as well.
  const TStaffAnswer borrowed = Save({{"token", elsewhere}, {"autoLockMinutes", 5}}, kStranger);
  EXPECT_EQ(borrowed.status, 429) << "nor does a session carried over from another device";
  EXPECT_EQ(stored_["autoLockMinutes"], 0);
  EXPECT_EQ(Save({{"token", elsewhere}, {"autoLockMinutes", 5}}).status, 200);
}

TEST_F(StaffRoutes, OldPinHashSignsInOnceAndIsReplacedByTheStretchedForm) {
  TurnOn();
  // As an earlier version stored them: unsalted and unstretched.
  stored_["users"][0]["pinHash"] = LegacyPinHash(kSlug, "usr-admin", "2468");
  // Both accounts get the old form, as the cashier's is replaced by a sign-in and the owner's by
  // an admin PIN on a save.
  stored_["users"][1]["pinHash"] = LegacyPinHash(kSlug, "u-cash", "1357");

  EXPECT_EQ(Login("wanjiru", "9999").status, 401);
  // The old hash can be replaced only when the right PIN is at hand, since the new one is computed
  // from the PIN itself.
  EXPECT_EQ(StoredHash(1), LegacyPinHash(kSlug, "u-cash", "1357")) << "a wrong PIN changes nothing";
  ASSERT_EQ(Login("wanjiru", "1357").status, 200);
  const std::string upgraded = StoredHash(1);
  EXPECT_TRUE(upgraded.starts_with("pbkdf2-sha256$1000$")) << upgraded;
  EXPECT_TRUE(PinMatchesHash(upgraded, kSlug, "u-cash", "1357"));
  ASSERT_EQ(Login("wanjiru", "1357").status, 200);
  // Hashing again would draw a new salt and change the text, so equality shows that a hash already
  // at the current cost is left alone.
  EXPECT_EQ(StoredHash(1), upgraded) << "replaced once only";

  // The admin PIN of a save upgrades the owner's hash in the saved document.
  ASSERT_EQ(Save({{"adminPin", "2468"}, {"autoLockMinutes", 5}}).status, 200);
  // The save loads, changes and writes the document, so the new hash has to be part of what it
  // writes or it would be lost.
  EXPECT_TRUE(StoredHash(0).starts_with("pbkdf2-sha256$1000$"));
  EXPECT_TRUE(PinMatchesHash(StoredHash(0), kSlug, "usr-admin", "2468"));
}

TEST_F(StaffRoutes, RealCostHashesAreWrittenCheckedAndRaisedFromCheaperOnes) {
  TurnOn();  // hashes at the test cost
  // A second TStaffAccess over the same stored_, differing only in its PIN cost.
  TStaffAccess shop(World(kPinHashIterations));
  ASSERT_EQ(shop.Login({{"username", "wanjiru"}, {"pin", "1357"}}, kTill).status, 200);
  // The sign-in first matches the hash made with 1000 iterations, then stores one made with 200000
  // in its place.
  EXPECT_TRUE(StoredHash(1).starts_with("pbkdf2-sha256$200000$")) << "a cheaper hash is raised";
  // One digit off the right PIN, now checked against the raised hash.
  EXPECT_EQ(shop.Login({{"username", "wanjiru"}, {"pin", "1358"}}, kTill).status, 401);
  EXPECT_EQ(shop.Login({{"username", "wanjiru"}, {"pin", "1357"}}, kTill).status, 200);
}

TEST_F(StaffRoutes, SessionsEndOnTheServerWhenTheirUserChanges) {
  TurnOn();
  const std::string owner = Json(Login("admin", "2468"))["token"];
  const std::string second_owner = Json(Login("admin", "2468", kStranger))["token"];
  // Kept as the unchanged list: each case alters a copy of it, then saves the list itself to undo
  // the change.
  const TJson users = Json(access_.Config(owner))["users"];  // as the settings screen has them
  // index is the user's place in the list, and change is merged into that user; a null change
  // stands for removing the user.
  const struct {
    const char* what;
    std::size_t index;
    const char* username;
    const char* pin;
    TJson change;
  } cases[] = {
      {"suspended", 1, "wanjiru", "1357", {{"active", false}}},
      {"role changed", 2, "otieno", "", {{"roleId", "cashier"}}},
      {"removed", 1, "wanjiru", "1357", nullptr},
  };
  for (const auto& c : cases) {
    // A new session for each case, checked to be live first, so its end can be put down to the
    // save that follows.
    const std::string token = Json(Login(c.username, c.pin))["token"];
    ASSERT_TRUE(SignedIn(token)) << c.what;
    TJson changed = users;
    if (c.change.is_null()) {
      changed.erase(c.index);
    } else {
      // Merges just the given keys, so the rest of the user stays as the config listed it.
      changed[c.index].update(c.change);
    }
    ASSERT_EQ(Save({{"token", owner}, {"users", changed}}).status, 200) << c.what;
    EXPECT_FALSE(SignedIn(token)) << c.what;
    // Restores the list for the next case and shows that the session was really removed, not
    // merely hidden while the user was changed.
    ASSERT_EQ(Save({{"token", owner}, {"users", users}}).status, 200) << c.what << ": undone";
    EXPECT_FALSE(SignedIn(token)) << c.what << ": undoing it does not bring the session back";
  }

  // A new PIN for the owner ends the owner's other sessions, not the one that set it.
  TJson new_pin = users;
  // Index 0 is the owner, who has two sessions at this point: the one making the save and one
  // opened from the other address.
  new_pin[0]["pin"] = "8642";
  ASSERT_EQ(Save({{"token", owner}, {"users", new_pin}}).status, 200);
  EXPECT_TRUE(SignedIn(owner));
  EXPECT_FALSE(SignedIn(second_owner));
  EXPECT_EQ(Login("admin", "8642").status, 200);

  // Saving the users unchanged, as the settings screen does, ends nobody's session.
  const std::string cashier = Json(Login("wanjiru", "1357"))["token"];
  ASSERT_EQ(Save({{"token", owner}, {"users", Json(access_.Config(owner))["users"]}}).status, 200);
  // Goes through the gate as a cashier, a role that may create orders.
  EXPECT_TRUE(SessionWorks(cashier));
}

TEST_F(StaffRoutes, SessionsLapseAfterTheAutoLockTimeWithoutUse) {
  TurnOn();
  const std::string owner = Json(Login("admin", "2468"))["token"];
  // The limit applies to sessions of all users, so the cashier signing in next falls under it as
  // well.
  ASSERT_EQ(Save({{"token", owner}, {"autoLockMinutes", 10}}).status, 200);
  const std::string cashier = Json(Login("wanjiru", "1357"))["token"];
  // Nine minutes are within the limit of ten; ten more without use after the check reach it.
  now_ += std::chrono::minutes(9);
  EXPECT_TRUE(SessionWorks(cashier));
  now_ += std::chrono::minutes(10);
  // Calls the gate directly, because SessionWorks would hide the status and body.
  const TGateDecision lapsed = access_.Check("POST", "/api/order", "", TJson{{"_zlfToken", cashier}}.dump());
  EXPECT_EQ(lapsed.status, 401);
  EXPECT_EQ(lapsed.body, kSignInRequiredBody);
  const std::size_t entries = stored_["auditLog"].size();
  // The owner's session has gone unused for 9 plus 10 minutes and has lapsed too, so signing out
  // succeeds without recording anything.
  EXPECT_EQ(access_.Logout({{"token", owner}}).body, "{\"ok\":true}");
  EXPECT_EQ(stored_["auditLog"].size(), entries) << "a lapsed session has nobody left to sign out";
}

TEST_F(StaffRoutes, SignOutAuditRouteAndConfigCurrentUser) {
  EXPECT_EQ(Json(access_.Config(""))["currentUser"]["id"], "usr-admin") << "off: the owner";
  // With staff access off there is no session to take a name from, so the actor is read from the
  // request, with its spaces removed.
  EXPECT_EQ(access_.Audit({{"event", "Drawer opened"}, {"actor", " Till 2 "}}).body, "{\"ok\":true}");
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Till 2");

  TurnOn();
  // The token has the right form but was never issued, so there is no fallback to the owner as
  // there was while staff access was off.
  EXPECT_TRUE(Json(access_.Config("ZLFSESS-000000000000000000000000"))["currentUser"].is_null());
  const std::string token = Json(Login("wanjiru", "1357"))["token"];
  EXPECT_EQ(Json(access_.Config(token))["currentUser"]["id"], "u-cash");

  const TStaffAnswer refused = access_.Audit({{"event", "Drawer opened"}, {"actor", "Till 2"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(Json(refused)["rbacRequired"], true);
  // With a session the actor comes from the signed-in user, and the name in the request is
  // ignored, so nobody can write an entry under another name.
  ASSERT_EQ(access_.Audit({{"token", token}, {"event", "Drawer opened"}, {"actor", "Someone else"}}).status, 200);
  EXPECT_EQ(stored_["auditLog"][0]["actor"], "Wanjiru");
  // Both calls below answer ok: a blank event and an unknown token are passed over without an
  // entry, which the unchanged size shows.
  const std::size_t entries = stored_["auditLog"].size();
  EXPECT_EQ(access_.Audit({{"token", token}, {"event", "  "}}).body, "{\"ok\":true}");
  EXPECT_EQ(access_.Logout({{"token", "ZLFSESS-UNKNOWN"}}).body, "{\"ok\":true}");
  EXPECT_EQ(stored_["auditLog"].size(), entries) << "nothing recorded for either";

  EXPECT_EQ(access_.Logout({{"token", token}}).body, "{\"ok\":true}");
  EXPECT_EQ(LatestEvent(), "Signed out / locked workstation");
  // Reads the config with the ended token, which now names nobody.
  EXPECT_TRUE(Json(access_.Config(token))["currentUser"].is_null());
}

}  // namespace
}  // namespace zalefi::uzalefi::access
