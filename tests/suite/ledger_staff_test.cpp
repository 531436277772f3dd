// The payment ledger and the cash-up with staff access on, over HTTP: who may
// read and close a day, and every payment and closing signed by the session's user.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_server.h"
#include "udb/payment_ledger.h"
#include "uzalefi/access/staff_state.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::THttpResult;

// The last argument turns parse exceptions off, so an answer that is not JSON gives a discarded
// value instead of throwing here.
TJson Parse(const THttpResult& r) { return TJson::parse(r.body, nullptr, false); }

// Turns staff access on with one user for each of four roles, signs them all in and keeps their
// tokens by username. The tests then say who makes a request by that username, or by an empty text
// for nobody.
class LedgerWithStaff : public ::testing::Test {
 protected:
  LedgerWithStaff() {
    // Four saves and four sign-ins: the PIN hash cost is lowered for them (the
    // staff route tests run the real cost).
    access::StaffStateOf(server_.api().Manager()).SetPinHashIterations(1000);
    const TJson users = TJson::array({
        {{"id", "usr-admin"}, {"name", "Owner"}, {"username", "admin"}, {"roleId", "admin"}, {"pin", "2468"}},
        {{"id", "u-mgr"}, {"name", "Njeri"}, {"username", "manager"}, {"roleId", "manager"}, {"pin", "1001"}},
        {{"id", "u-cash"}, {"name", "Wanjiru"}, {"username", "cashier"}, {"roleId", "cashier"}, {"pin", "1002"}},
        {{"id", "u-acc"}, {"name", "Baraka"}, {"username", "accountant"}, {"roleId", "accountant"}, {"pin", "1003"}},
    });
    // Sent without a token and expected to succeed, as staff access is not on until this save. The
    // sign-ins have to come after it because it creates the users. Checks are EXPECT here because
    // ASSERT cannot be used in a constructor.
    EXPECT_EQ(server_.Post("/api/zalefi/rbac/save", TJson{{"enabled", true}, {"users", users}}.dump()).status, 200);
    for (const auto& [who, pin] : std::map<std::string, std::string>{
             {"admin", "2468"}, {"manager", "1001"}, {"cashier", "1002"}, {"accountant", "1003"}}) {
      const THttpResult login =
          server_.Post("/api/zalefi/rbac/login", TJson{{"username", who}, {"pin", pin}}.dump());
      EXPECT_EQ(login.status, 200) << login.body;
      tokens_[who] = Parse(login)["token"];
    }
  }

  // The body is taken by value, so the token goes into a copy. The name must be one that signed in
  // above: for another one tokens_ would add and send an empty token.
  THttpResult Post(const std::string& path, TJson body, const std::string& who) {
    if (!who.empty()) body["_zlfToken"] = tokens_[who];
    return server_.Post(path, body.dump());
  }
  // A read carries its token in the query, under another name than in a posted body. The path must
  // not have a query of its own, since "?" is added here.
  THttpResult Get(const std::string& path, const std::string& who) {
    return server_.Get(who.empty() ? path : path + "?_zlf_tok=" + tokens_[who]);
  }

  zalefi::testing::TTestServer server_;
  std::map<std::string, std::string> tokens_;
};

TEST_F(LedgerWithStaff, CashupReadsNeedFinancialViewClosingNeedsSettingsAManagerOrAccountant) {
  const std::vector<std::string> who = {"", "cashier", "manager", "accountant", "admin"};
  // One letter for each entry of who: S stands for 401, R for 403 and P for 200. The letters are a
  // space apart, so entry i is at 2 * i; the manager is entry 2 and reads the P at index 4.
  const std::string read = "S R P P P";
  const std::string close = "S R P P P";
  for (std::size_t i = 0; i < who.size(); ++i) {
    SCOPED_TRACE(who[i].empty() ? "nobody" : who[i]);
    const int read_status = Get("/api/cashup", who[i]).status;
    // Three users close the same day one after another and each expects 200, so an earlier closing
    // must not block a later one.
    const int close_status = Post("/api/cashup", {{"counted", {{"Cash", 0}}}}, who[i]).status;
    const auto expected = [](char c) { return c == 'S' ? 401 : c == 'R' ? 403 : 200; };
    EXPECT_EQ(read_status, expected(read[2 * i]));
    EXPECT_EQ(close_status, expected(close[2 * i]));
  }
  // Payment history stays with the counter: any signed-in reader may see it.
  EXPECT_NE(Get("/api/payments", "cashier").status, 401);
}

TEST_F(LedgerWithStaff, PaymentsAndClosingsAreSignedByTheSessionsUser) {
  // The 100 paid when the order is created becomes the first ledger entry, signed by the cashier.
  const THttpResult created = Post("/api/order",
                                   {{"customer_name", "Amina"}, {"service_name", "Duvet"},
                                    {"unit_price", 900}, {"paid_amount", 100}},
                                   "cashier");
  ASSERT_EQ(created.status, 200) << created.body;
  const int id = Parse(created)["id"];
  ASSERT_EQ(Post("/api/order-pay", {{"order_id", id}, {"amount", 50}}, "manager").status, 200);
  // The counted 150 is the 100 and the 50 together. The accountant took no payment, so Baraka
  // appears as the closer but not in by_staff.
  const THttpResult closed = Post("/api/cashup", {{"counted", {{"M-Pesa", 150}}}}, "accountant");
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(Parse(closed)["closing"]["closed_by"], "Baraka");
  // Njeri comes first although Wanjiru's payment was earlier, so this list does not follow the
  // order of payment.
  EXPECT_EQ(Parse(closed)["by_staff"],
            (TJson{{{"staff_user", "Njeri"}, {"count", 1}, {"total", 50.0}},
                   {{"staff_user", "Wanjiru"}, {"count", 1}, {"total", 100.0}}}));

  // Reads the ledger from the server's store instead of the HTTP answer. Here the entries do stand
  // in the order of payment.
  const std::vector<udb::TPaymentEntry> ledger = udb::ListOrderPayments(server_.store(), id);
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].staff_user, "Wanjiru");
  EXPECT_EQ(ledger[1].staff_user, "Njeri");
}

}  // namespace
}  // namespace zalefi::uzalefi
