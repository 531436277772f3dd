// Staff access over HTTP against the real server: who may do what with staff
// access on, across laundry and suite routes, with every refusal's text.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "uzalefi/access/staff_state.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::THttpResult;
using zalefi::testing::TTestServer;

// The refusal bodies are compared byte for byte, so their key order and wording are part of what
// the tests pin down. This one goes with status 401 and carries rbacRequired, while the three
// below go with 403 and carry rbacDenied.
constexpr const char* kSignIn =
    "{\"ok\":false,\"rbacRequired\":true,\"error\":\"Please sign in with your staff account to "
    "perform this action.\"}";
// Expected where the caller is signed in but the action is kept for other roles, such as a cashier
// posting to /api/settings.
constexpr const char* kRestricted =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"This action is restricted by your administrator.\"}";
// Expected where an account that may look but not write posts a record, such as a viewer adding an
// order.
constexpr const char* kReadOnly =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Your account has read-only access and cannot "
    "create or modify records.\"}";
// Expected on the export and download routes, for example when a cashier asks for /api/export/csv.
constexpr const char* kNoExport =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Your account does not have permission to export "
    "or download data.\"}";

// This has to stay a valid JSON object, because Send parses it to add the session token before
// posting it.
const char* kOrder =
    "{\"customer_name\":\"Achieng\",\"service_name\":\"Suit dry clean\",\"qty\":1,\"unit_price\":500}";

// Parses without exceptions: a body that is not JSON gives a discarded value instead of a parse
// error thrown from here.
TJson Parse(const THttpResult& r) { return TJson::parse(r.body, nullptr, false); }
// Text answers go out as CR LF lines.
std::string Line(const std::string& text) { return text + "\r\n"; }

// GoogleTest builds a new fixture for each test, so each starts with its own server and staff
// access off. A test that needs accounts calls TurnOnAndSignInEveryone first, then passes entries
// of tokens_ to Send. Calls made on server_ directly add no token, which is how the tests act as
// nobody or place a token by hand.
class StaffGateHttp : public ::testing::Test {
 protected:
  // Every test signs in several times; the PIN hash cost is lowered for them
  // (the staff route tests run the real cost).
  StaffGateHttp() { access::StaffStateOf(server_.api().Manager()).SetPinHashIterations(1000); }

  // Sends a request as the holder of a token, in the form that suits the method: a POST carries it
  // in the JSON body as _zlfToken, other methods in the query as _zlf_tok. An empty token leaves
  // path and body as given.
  THttpResult Send(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& token) {
    std::string target = path;
    std::string sent = body;
    if (!token.empty()) {
      if (method == "POST") {
        // An empty body is read as an empty object, so a POST without content, such as
        // /api/zalefi/restart-update, can still carry the token.
        TJson object = TJson::parse(body.empty() ? "{}" : body);
        object["_zlfToken"] = token;
        sent = object.dump();
      } else {
        // Joins with "&" when the path already has a query: with token T, /api/orders?q=Achieng
        // becomes /api/orders?q=Achieng&_zlf_tok=T, and /api/state becomes /api/state?_zlf_tok=T.
        // The std::string is needed because two character pointers cannot be added.
        target += (path.find('?') == std::string::npos ? "?" : "&") + std::string("_zlf_tok=") + token;
      }
    }
    // The content type is sent only along with a body, so a plain GET or DELETE goes out without
    // one.
    return zalefi::testing::HttpRequest(server_.port(), method, target, sent,
                                        sent.empty() ? "" : "application/json");
  }

  // Staff access on with one account per role, a user with permissions of
  // their own, and a session for each.
  void TurnOnAndSignInEveryone() {
    // The PINs here must match those in the sign-in loop below. The last account has the viewer
    // role but its own action list with canDelete, so it shows that such a list is followed in
    // place of the role's.
    const TJson users = TJson::array({
        {{"id", "usr-admin"}, {"name", "Owner"}, {"username", "admin"}, {"roleId", "admin"}, {"pin", "2468"}},
        {{"id", "u-mgr"}, {"name", "Manager"}, {"username", "manager"}, {"roleId", "manager"}, {"pin", "1001"}},
        {{"id", "u-cash"}, {"name", "Cashier"}, {"username", "cashier"}, {"roleId", "cashier"}, {"pin", "1002"}},
        {{"id", "u-acc"}, {"name", "Accountant"}, {"username", "accountant"}, {"roleId", "accountant"}, {"pin", "1003"}},
        {{"id", "u-view"}, {"name", "Viewer"}, {"username", "viewer"}, {"roleId", "viewer"}, {"pin", "1004"}},
        {{"id", "u-own"}, {"name", "Custom"}, {"username", "custom"}, {"roleId", "viewer"}, {"pin", "1005"},
         {"useCustomPermissions", true}, {"actions", {{"canDelete", true}}}},
    });
    // No token is sent: while staff access is still off, this first save is accepted without a
    // session. The owner's PIN has to be in the same request, as turning on without one is
    // refused.
    const THttpResult saved = server_.Post("/api/zalefi/rbac/save",
                                           TJson{{"enabled", true}, {"users", users}}.dump());
    // A failed ASSERT leaves this helper but not the test that called it, so later failures in the
    // same test may merely follow from this one.
    ASSERT_EQ(saved.status, 200) << saved.body;
    for (const auto& [who, pin] : std::vector<std::pair<std::string, std::string>>{
             {"manager", "1001"}, {"cashier", "1002"}, {"accountant", "1003"}, {"viewer", "1004"},
             {"custom", "1005"}, {"admin", "2468"}}) {
      const THttpResult login = server_.Post("/api/zalefi/rbac/login",
                                             TJson{{"username", who}, {"pin", pin}}.dump());
      ASSERT_EQ(login.status, 200) << who << ": " << login.body;
      // The JSON value is converted to a string here; an answer without a token would make the
      // conversion throw and fail the test.
      tokens_[who] = Parse(login)["token"];
    }
  }

  // Constructed before the fixture's constructor body runs, which already reaches through it to
  // the staff state.
  TTestServer server_;
  // Session tokens by username. Looking up a name that never signed in gives an empty string,
  // which Send treats as having no token.
  std::map<std::string, std::string> tokens_;
};

// With staff access off, a request without a token counts as the owner's: the order is accepted
// and the config names usr-admin as current user.
TEST_F(StaffGateHttp, StaffAccessOffLetsEveryoneWriteAndWritesNoStore) {
  EXPECT_EQ(server_.Post("/api/order", kOrder).status, 200);
  const THttpResult config = server_.Get("/api/zalefi/rbac/config");
  ASSERT_EQ(config.status, 200);
  EXPECT_EQ(config.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Parse(config)["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(Parse(config)["roles"].size(), 5u);
  // Checked after both a write to another route and a read of the staff config, so neither of them
  // may create the staff file as a side effect. The folder is joined without a separator and must
  // therefore end in one.
  EXPECT_FALSE(std::filesystem::exists(server_.app_folder() + "data/zalefi_rbac.json"));
}

// Every route family against every built-in role, a user with permissions of
// their own, and nobody. Desktop tools are fakes, so a request that passes the
// gate runs its route without touching the machine.
TEST_F(StaffGateHttp, PermissionMatrixAcrossRolesAndRoutes) {
  // Declared before the fake programs, so it is destroyed after them; they are set up in its
  // folder. All of them stay in scope until the whole matrix has run.
  const zalefi::testing::TTempDir bin;
  const zalefi::testing::TFakeProgram notifier(bin.path(), "notify-send");
  const zalefi::testing::TFakeProgram picker(bin.path(), "zenity", 1);
  const zalefi::testing::TFakeProgram browser(bin.path(), "xdg-open");
  const zalefi::testing::TFakeProgram printers(bin.path(), "lpstat");
  TurnOnAndSignInEveryone();
  // The position of a name here is the position of its letter in expected. "SPOOPPO" thus reads:
  // nobody must sign in, cashier passes, viewer and accountant are read-only, manager and admin
  // pass, custom is read-only. Reordering this list means rewriting the rows.
  const std::vector<std::string> who = {"", "cashier", "viewer", "accountant", "manager", "admin", "custom"};
  // Per column of `who`: P passes the gate, S needs a sign-in, R restricted,
  // O read-only, E export refused.
  struct Row {
    const char* method;
    const char* path;
    const char* body;
    // Needs exactly seven letters, one per entry of who. A row that is one short would read the
    // closing NUL, for which refusals.at throws.
    const char* expected;
  };
  // The rows share one server, and a request that passes really runs its route, so earlier rows
  // leave their changes for later ones. Two rows use /api/order-status and differ only in the
  // body, which shows that the gate looks into the body and not just at the path; " Delete " as a
  // customer action likewise counts as deleting despite its spaces and capital. The custom column
  // equals the viewer column except in the three deleting rows, where canDelete turns R into P.
  const std::vector<Row> rows = {
      // Reads show tickets, customers, takings and settings: a session each.
      {"GET", "/api/state", "", "SPPPPPP"},
      {"GET", "/api/state?_zlf_local=00", "", "SPPPPPP"},
      {"GET", "/api/orders?q=Achieng", "", "SPPPPPP"},
      {"GET", "/api/receipt/1", "", "SPPPPPP"},
      {"GET", "/api/tags/1", "", "SPPPPPP"},
      {"GET", "/api/payments", "", "SPPPPPP"},
      {"GET", "/api/report-preview?type=revenue", "", "SPPPPPP"},
      {"GET", "/api/zalefi/customers", "", "SPPPPPP"},
      {"GET", "/api/zalefi/business-profile", "", "SPPPPPP"},
      {"GET", "/api/zalefi/info", "", "SPPPPPP"},
      {"GET", "/api/zalefi/hardware/scan", "", "SPPPPPP"},
      {"POST", "/api/zalefi/hardware/scan", "{}", "SPPPPPP"},
      {"GET", "/api/zalefi/backup/status", "", "SPPPPPP"},
      // Records.
      {"POST", "/api/order", kOrder, "SPOOPPO"},
      {"POST", "/api/order-status", "{\"id\":1,\"status\":\"Ready\"}", "SPOOPPO"},
      {"POST", "/api/order-pay", "{\"id\":1,\"amount\":1}", "SPOOPPO"},
      // Handing a ticket over with money owing lets that money go: owners.
      {"POST", "/api/order-status", "{\"id\":1,\"status\":\"Collected\",\"confirm_balance_owed\":true}",
       "SRRRRPR"},
      {"POST", "/api/zalefi/customers", "{\"name\":\"Wanjiru\"}", "SPOOPPO"},
      {"POST", "/api/zalefi/sms/send", "{}", "SPOOPPO"},
      {"GET", "/api/zalefi/customer-paypal/verify?orderId=5O190127TN364715T", "", "SPOOPPO"},
      {"POST", "/api/zalefi/open-url", "{\"url\":\"https://example.com/\"}", "SPOOPPO"},
      {"POST", "/api/zalefi/notify", "{\"title\":\"Hello\"}", "SPOOPPO"},
      // Deleting.
      {"DELETE", "/api/zalefi/customers?id=1", "", "SRRRRPP"},
      {"POST", "/api/zalefi/customers", "{\"action\":\" Delete \",\"id\":\"1\"}", "SRRRRPP"},
      {"POST", "/api/zalefi/backup/cloud/delete", "{}", "SRRRRPP"},
      // Prices: owners and managers.
      {"POST", "/api/service", "{\"name\":\"Duvet\",\"price\":900}", "SRRRPPR"},
      // Settings, restores and restarts: owners.
      {"POST", "/api/settings", "{\"shop_name\":\"Clean Co\"}", "SRRRRPR"},
      {"POST", "/api/preset", "{\"preset\":\"laundromat_ke\"}", "SRRRRPR"},
      {"POST", "/api/zalefi/integrations", "{}", "SRRRRPR"},
      {"POST", "/api/zalefi/backup/run-now", "{}", "SRRRRPR"},
      {"POST", "/api/zalefi/backup/first-use", "{}", "SRRRRPR"},
      {"GET", "/api/zalefi/backup/protection", "", "SPPPPPP"},
      {"POST", "/api/zalefi/business-profile", "{}", "SRRRRPR"},
      {"POST", "/api/zalefi/backup/cloud/restore", "{}", "SRRRRPR"},
      {"POST", "/api/zalefi/backup/pick-folder", "{}", "SRRRRPR"},
      {"POST", "/api/zalefi/restart-update", "", "SRRRRPR"},
      // Exports.
      {"GET", "/api/export/csv?type=revenue", "", "SEEPPPE"},
      {"GET", "/api/export/excel?type=revenue", "", "SEEPPPE"},
      {"GET", "/api/zalefi/backup/download?source=local&file=x", "", "SEEPPPE"},
      {"GET", "/api/zalefi/sync/export", "", "SEEPPPE"},
      // The end of day: closed by whoever reconciles the drawer.
      {"POST", "/api/cashup", "{\"counted\":{}}", "SRRPPPR"},
  };
  // Three of the refusals share status 403, so only the body tells them apart; that is why the
  // loop compares both.
  const std::map<char, std::pair<int, const char*>> refusals = {
      {'S', {401, kSignIn}}, {'R', {403, kRestricted}}, {'O', {403, kReadOnly}}, {'E', {403, kNoExport}}};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < who.size(); ++i) {
      // Nobody is sent as an empty token, so Send leaves the request unchanged.
      const std::string token = who[i].empty() ? "" : tokens_[who[i]];
      const THttpResult r = Send(row.method, row.path, row.body, token);
      const char want = row.expected[i];
      // Names the failing cell of the matrix, since all cells report from the same few lines.
      const std::string where = std::string(row.method) + " " + row.path + " as " +
                                (who[i].empty() ? "nobody" : who[i]);
      if (want == 'P') {
        EXPECT_NE(r.status, 0) << where;
        // Both rbacRequired and rbacDenied begin with this text, so its absence means the gate did
        // not refuse. The status is left open on purpose of the check: a route may still reject an
        // empty object for reasons of its own, and that counts as passing the gate.
        EXPECT_EQ(r.body.find("\"rbac"), std::string::npos) << where << ": " << r.body;
      } else {
        EXPECT_EQ(r.status, refusals.at(want).first) << where;
        // The whole body is compared, including the CR LF that Line adds.
        EXPECT_EQ(r.body, Line(refusals.at(want).second)) << where;
      }
    }
  }
}

// Staff access stays off here, so the gate lets the request through and the 409 is the route's own
// answer.
TEST_F(StaffGateHttp, RestartWithoutAWaitingUpdateIsRefusedAndStopsNothing) {
  bool stop_requested = false;
  // The callback replaces a real stop with a flag. It refers to a local variable, so it must not
  // be called once the test body has ended.
  server_.api().SetStopRequest([&stop_requested] { stop_requested = true; });
  const THttpResult r = server_.Post("/api/zalefi/restart-update", "");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Parse(r)["ok"], false);
  EXPECT_FALSE(stop_requested);
}

TEST_F(StaffGateHttp, WithoutASessionTheStaffDocumentShowsOnlyTheSignInSheet) {
  TurnOnAndSignInEveryone();
  // The list sent replaces the stored one: six accounts become two, one of them suspended. The
  // owner is sent without a PIN, which keeps the existing one, as hasPin below shows.
  ASSERT_EQ(server_.Post("/api/zalefi/rbac/save",
                         TJson{{"token", tokens_["admin"]},
                               {"users", TJson::array({
                                   {{"id", "usr-admin"}, {"name", "Owner"}, {"roleId", "admin"}},
                                   {{"id", "u-gone"}, {"name", "Gone"}, {"roleId", "cashier"}, {"active", false}},
                               })}}.dump())
                .status,
            200);
  // Asked without a token, as the sign-in screen does before anyone has signed in.
  const TJson sheet = Parse(server_.Get("/api/zalefi/rbac/config"));
  EXPECT_EQ(sheet["enabled"], true);
  EXPECT_EQ(sheet["currentUser"], nullptr);
  EXPECT_EQ(sheet["auditLog"], TJson::array()) << "the audit log is for signed-in staff";
  ASSERT_EQ(sheet["users"].size(), 1u) << "suspended accounts are not listed";
  // Equality on the whole object means that one more key, such as username, would fail the test.
  EXPECT_EQ(sheet["users"][0], TJson({{"id", "usr-admin"}, {"name", "Owner"}, {"roleId", "admin"}, {"hasPin", true}}));
  // Index 1 is the manager role; here it has just its id and name, while the signed-in view below
  // also has its actions.
  EXPECT_EQ(sheet["roles"][1], TJson({{"id", "manager"}, {"name", "Branch / Shift Manager"}}))
      << "no permissions in the sheet";

  // The same route with a session shows both accounts, the suspended one included, and the session
  // itself has outlived the save above.
  const TJson full = Parse(server_.Get("/api/zalefi/rbac/config?token=" + tokens_["admin"]));
  EXPECT_EQ(full["users"].size(), 2u);
  EXPECT_TRUE(full["roles"][1].contains("actions"));
  EXPECT_FALSE(full["auditLog"].empty());
}

// The tokens are placed by hand because Send would put a POST's token in the body, and this test
// also needs it in the query.
TEST_F(StaffGateHttp, TokenInTheQueryOrBodyInAnyLetterCaseAndSignOutEndsIt) {
  TurnOnAndSignInEveryone();
  std::string lower = tokens_["cashier"];
  // std::tolower is defined only for values of unsigned char and EOF, hence the cast before the
  // call.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(server_.Post("/api/order?_zlf_tok=" + lower, kOrder).status, 200);
  // A token that was never issued is answered with 401, the same status as no token at all.
  EXPECT_EQ(server_.Post("/api/order", "{\"_zlfToken\":\"ZLFSESS-0\"}").status, 401);

  // The staff routes take the session under the key token, unlike the _zlfToken that the gate
  // reads on other routes.
  ASSERT_EQ(server_.Post("/api/zalefi/rbac/logout", TJson{{"token", tokens_["cashier"]}}.dump()).body,
            Line("{\"ok\":true}"));
  // The same session wrote an order a few lines above, so the refusal comes from signing out.
  EXPECT_EQ(Send("POST", "/api/order", kOrder, tokens_["cashier"]).status, 401);
  // Signing the cashier out leaves the owner's session alone, which can still read the audit log.
  // Entry 0 is the newest, and its actor is the display name "Cashier", not the username.
  const TJson config = Parse(server_.Get("/api/zalefi/rbac/config?token=" + tokens_["admin"]));
  EXPECT_EQ(config["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(config["auditLog"][0]["event"], "Signed out / locked workstation");
  EXPECT_EQ(config["auditLog"][0]["actor"], "Cashier");
}

TEST_F(StaffGateHttp, RefusedSavesLeaveTheStoreFileUnchanged) {
  TurnOnAndSignInEveryone();
  const std::string path = server_.app_folder() + "data/zalefi_rbac.json";
  // Reads the file anew on each call and in binary mode, so the comparison covers its exact bytes.
  auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Taken after the accounts are set up, since turning staff access on writes this file.
  const std::string before = bytes();
  // A valid session is not enough: a cashier is refused for lacking the administrator role, with
  // 403.
  const THttpResult cashier = server_.Post("/api/zalefi/rbac/save",
                                           TJson{{"token", tokens_["cashier"]}, {"enabled", false}}.dump());
  EXPECT_EQ(cashier.status, 403);
  // Here the caller is allowed to save, but the result would leave no active administrator, so the
  // content is refused with 422.
  const THttpResult no_admin = server_.Post(
      "/api/zalefi/rbac/save",
      TJson{{"token", tokens_["admin"]}, {"users", {{{"id", "usr-admin"}, {"roleId", "admin"}, {"active", false}}}}}.dump());
  EXPECT_EQ(no_admin.status, 422);
  EXPECT_EQ(bytes(), before);

  // Sends back the users just as the config route lists them, with hasPin but without hashes, as a
  // settings screen would.
  const THttpResult added = server_.Post(
      "/api/zalefi/rbac/save",
      TJson{{"token", tokens_["admin"]},
            {"users", Parse(server_.Get("/api/zalefi/rbac/config?token=" + tokens_["admin"]))["users"]}}.dump());
  ASSERT_EQ(added.status, 200);
  EXPECT_EQ(Parse(added)["users"][0]["hasPin"], true) << "hashes kept for users sent without a PIN";
  EXPECT_EQ(Send("POST", "/api/order", kOrder, tokens_["cashier"]).status, 200)
      << "sessions survive a save";
}

TEST_F(StaffGateHttp, LockOutOutlivesTheRequestAndEndsAfterFiveMinutes) {
  TurnOnAndSignInEveryone();
  auto now = std::chrono::steady_clock::now();
  // From here on the staff state reads this variable, so the test moves time by changing it
  // instead of waiting. It starts at the real steady clock, in line with the sessions opened
  // before the switch.
  access::StaffStateOf(server_.api().Manager()).SetClock([&now] { return now; });
  const std::string wrong = TJson{{"username", "cashier"}, {"pin", "0000"}}.dump();
  const std::string right = TJson{{"username", "cashier"}, {"pin", "1002"}}.dump();
  // The tenth wrong PIN is still answered with 401; the lock shows from the next attempt on, even
  // though that one has the right PIN.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(server_.Post("/api/zalefi/rbac/login", wrong).status, 401);
  const THttpResult locked = server_.Post("/api/zalefi/rbac/login", right);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body, Line("{\"ok\":false,\"error\":\"Too many incorrect PINs. Try again in a few minutes.\"}"));
  // Exactly five minutes are enough: the lock no longer holds at its end point.
  now += std::chrono::minutes(5);
  EXPECT_EQ(server_.Post("/api/zalefi/rbac/login", right).status, 200);
}

// One request from another address of the loopback network, as from a phone.
THttpResult PostFrom(std::uint16_t port, const std::string& from, const std::string& path,
                     const std::string& body) {
  // The second argument is the local address to connect from, which is what the server's lock-out
  // tells callers apart by.
  zalefi::testing::THeldConnection connection(port, from);
  // EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a
  // value.
  EXPECT_TRUE(connection.connected()) << from;
  // The request is written out as raw bytes, so Content-Length has to equal the body's size in
  // bytes; otherwise the server would cut the JSON short or wait for more.
  connection.Send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  return connection.Receive();
}

TEST_F(StaffGateHttp, WrongPinsLockOutOnlyTheAddressTheyCameFrom) {
  TurnOnAndSignInEveryone();
  const std::string wrong = TJson{{"username", "admin"}, {"pin", "0000"}}.dump();
  const std::string right = TJson{{"username", "admin"}, {"pin", "2468"}}.dump();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(PostFrom(server_.port(), "127.0.0.2", "/api/zalefi/rbac/login", wrong).status, 401);
  }
  EXPECT_EQ(PostFrom(server_.port(), "127.0.0.2", "/api/zalefi/rbac/login", right).status, 429);
  EXPECT_EQ(server_.Post("/api/zalefi/rbac/login", right).status, 200) << "the owner's own till";
  // The owner's earlier session also goes on, although the guesses were made against that very
  // account.
  EXPECT_EQ(Send("POST", "/api/order", kOrder, tokens_["admin"]).status, 200);
  const TJson config = Parse(server_.Get("/api/zalefi/rbac/config?token=" + tokens_["admin"]));
  // Entry 1, because the owner's successful sign-in just above is newer and sits at entry 0.
  EXPECT_EQ(config["auditLog"][1]["event"],
            "Sign-in refused: too many incorrect PINs from 127.0.0.2, locked for 5 minutes");
}

TEST_F(StaffGateHttp, SessionsLapseOnTheServer) {
  TurnOnAndSignInEveryone();
  auto now = std::chrono::steady_clock::now();
  access::StaffStateOf(server_.api().Manager()).SetClock([&now] { return now; });
  // Signs in after the clock is replaced, so this session's times are taken from now.
  const std::string owner = Parse(server_.Post("/api/zalefi/rbac/login",
                                               TJson{{"username", "admin"}, {"pin", "2468"}}.dump()))["token"];
  // The token is already in the body under the staff route's own key, so Send gets an empty one
  // and adds nothing.
  ASSERT_EQ(Send("POST", "/api/zalefi/rbac/save", TJson{{"token", owner}, {"autoLockMinutes", 30}}.dump(), "")
                .status, 200);
  // With a limit of 30 minutes, 29 unused minutes leave the session valid; another 30 after that
  // request reach the limit and end it.
  now += std::chrono::minutes(29);
  EXPECT_EQ(Send("POST", "/api/order", kOrder, owner).status, 200);
  now += std::chrono::minutes(30);
  const THttpResult lapsed = Send("POST", "/api/order", kOrder, owner);
  EXPECT_EQ(lapsed.status, 401);
  // A lapsed session gets the same text as no session, so the screen can ask for a sign-in in both
  // cases.
  EXPECT_EQ(lapsed.body, Line(kSignIn));
}

}  // namespace
}  // namespace zalefi::uzalefi
