// Corrections of tickets through their routes, called as the dispatcher calls
// them (under the lock, with the signed-in user acting on the store): amend,
// void with refund, re-issue carrying the payment, the history, the order
// objects' marks, and every refusal leaving the store as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/route_runners.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_server.h"
#include "uapi/json_fields.h"
#include "uapi/state_document.h"
#include "udb/order_corrections.h"
#include "udb/payment_ledger.h"

namespace zalefi::testing {
namespace {

using http::THttpRequest;
using http::THttpResponse;
using uapi::TJson;

// The same answer is expected for a missing reason, a blank one and one of 201 characters.
const std::string kReasonRequired = "A reason is required (1 to 200 characters).";

// Takes the store as a parameter so that the concurrent test can give each thread its own
// connection; the fixture's tests pass db_. The acting staff object lives until the function
// returns and so covers the whole route call.
THttpResponse CallOn(udb::TLaundryDB& db, const std::string& method, const std::string& path,
                     const std::string& query, const std::string& body,
                     const std::string& staff_user) {
  const THttpRequest request{method, path, query, body};
  udb::TActingStaff acting(db, staff_user);
  auto answer = app::RunLaundryRoute(db, request);
  EXPECT_TRUE(answer.has_value()) << method << " " << path;
  // When no route answers, the failure is already recorded above, and an empty response lets the
  // caller carry on to its own checks.
  return answer.value_or(THttpResponse{});
}

class CorrectionRoutes : public TStoreTest {
 protected:
  // An empty staff name stands for a request with nobody signed in.
  THttpResponse Post(const std::string& path, const TJson& body, const std::string& staff = "") {
    return CallOn(db_, "POST", path, "", body.dump(), staff);
  }

  // Parsing is told not to throw, so a body that is not JSON becomes a test failure that prints
  // the body.
  TJson Json(const THttpResponse& r, int status = 200) {
    EXPECT_EQ(r.status, status) << r.body;
    TJson j = TJson::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.body;
    return j;
  }

  // Compares the whole object, so a refusal has to consist of exactly ok and error: one extra
  // field fails the check.
  void ExpectRefusal(const THttpResponse& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(TJson::parse(r.body, nullptr, false), (TJson{{"ok", false}, {"error", message}}))
        << r.body;
  }

  // A Cash ticket of `total` with `paid` taken at the counter; returns its object.
  TJson Take(double total, double paid, const std::string& staff = "Wanjiru") {
    // Goes through the order route like any other request, so the ticket arrives with its deposit
    // in the ledger and its first stage change recorded. Both are credited to the staff name given
    // here.
    return Json(Post("/api/order",
                     {{"customer_name", "Amina Otieno"},
                      {"customer_phone", "0712 000 111"},
                      {"service_name", "Suit dry clean"},
                      {"unit_price", total},
                      {"paid_amount", paid},
                      {"payment_method", "Cash"}},
                     staff))["order"];
  }

  std::vector<udb::TPaymentEntry> Ledger(int id) { return udb::ListOrderPayments(db_, id); }

  // Every row of the tables a correction may write, to show that a refused
  // one wrote nothing.
  std::string Snapshot() {
    // Each table's rows are joined into one string, and the five strings into one value that can
    // be compared before and after a request. updated_at is among the order columns, so a refusal
    // that merely touched a ticket would show too.
    auto rs = db_.Query(
        "SELECT (SELECT group_concat(id || ticket_no || customer_name || customer_phone || "
        "total_amount || paid_amount || balance_amount || payment_method || status || due_date "
        "|| garment_notes || hanger_bin || updated_at, ';') FROM orders) AS o, "
        "(SELECT group_concat(id || order_id || amount || kind || method || reference || paid_at "
        "|| staff_user, ';') FROM payments) AS p, "
        "(SELECT group_concat(order_id || reason || refund_amount || reissued_as, ';') FROM "
        "order_voids) AS v, "
        "(SELECT group_concat(id || field || after_value, ';') FROM order_amendments) AS a, "
        "(SELECT group_concat(id || to_status, ';') FROM order_stage_changes) AS s;");
    return rs->Text("o") + "/" + rs->Text("p") + "/" + rs->Text("v") + "/" + rs->Text("a") + "/" +
           rs->Text("s");
  }
};

// ---- void with refund ---------------------------------------------------------

TEST_F(CorrectionRoutes, AVoidRefundsInTheLedgerAndKeepsTheTicketsMoney) {
  // 1000 billed and 600 paid; refunding only 400 keeps the amount paid, the amount refunded and
  // the amount retained apart.
  const int id = Take(1000, 600)["id"];
  SetNow(2026, 3, 16, 9, 15);  // voided two days later: the refund is that day's
  // The reason has spaces around it and the method is in lower case; they are expected back as
  // "Customer cancelled" and "Cash".
  const TJson j = Json(Post("/api/order-void",
                            {{"id", id},
                             {"reason", " Customer cancelled "},
                             {"refund", {{"method", "cash"}, {"amount", 400}}}},
                            "Manager Joy"));
  const TJson& order = j["order"];
  EXPECT_EQ(order["paid_amount"], 600.0) << "a ticket's money never changes";
  EXPECT_EQ(order["balance_amount"], 400.0);
  // The whole mark is compared. reissued_as is present but empty, as this void has no ticket that
  // replaces it.
  EXPECT_EQ(order["voided"], (TJson{{"at", "2026-03-16 09:15:00"},
                                    {"by", "Manager Joy"},
                                    {"reason", "Customer cancelled"},
                                    {"refund_amount", 400.0},
                                    {"refund_method", "Cash"},
                                    {"reissued_as", ""}}));
  const auto ledger = Ledger(id);
  // Entry 0 is the 600 deposit and entry 1 the refund, which is negative and dated by the void,
  // not by the day the ticket was taken.
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[1].kind, "refund");
  EXPECT_EQ(ledger[1].amount, -400.0);
  EXPECT_EQ(ledger[1].method, "Cash");
  EXPECT_EQ(ledger[1].paid_at, "2026-03-16 09:15:00");
  EXPECT_EQ(ledger[1].staff_user, "Manager Joy");
  // The 200 not refunded stays the shop's: the void row says what went back.
  udb::TOrderVoid record;
  // Reads the stored void row itself, where the refund is positive, unlike the ledger entry.
  ASSERT_TRUE(udb::ReadOrderVoid(db_, id, record));
  EXPECT_EQ(record.refund_amount, 400.0);

  // Nothing more happens to a voided ticket.
  ExpectRefusal(Post("/api/order-void", {{"id", id}, {"reason", "Again"}}), 409,
                "This ticket is void.");
  // The corrections answer 409 on a voided ticket, while paying and moving it answer 400 with the
  // same message.
  ExpectRefusal(Post("/api/order-pay", {{"id", id}, {"amount", 100}}), 400,
                "This ticket is void.");
  ExpectRefusal(Post("/api/order-status", {{"id", id}, {"status", "Ready"}}), 400,
                "This ticket is void.");
  ExpectRefusal(Post("/api/order-amend", {{"id", id}, {"reason", "x"}, {"hanger_bin", "B2"}}),
                409, "This ticket is void.");
}

TEST_F(CorrectionRoutes, CollectedAndUnpaidTicketsCanBeVoided) {
  // This ticket is handed over and fully paid before it is voided, so neither state may block the
  // void.
  const int collected = Take(500, 500)["id"];
  Json(Post("/api/order-status", {{"id", collected}, {"status", "Collected"}}));
  const TJson j = Json(Post("/api/order-void", {{"id", collected},
                                                {"reason", "Garment returned"},
                                                {"refund", {{"method", "M-Pesa"}, {"amount", 500}}}}));
  // A void is a mark beside the stage and does not replace it.
  EXPECT_EQ(j["order"]["status"], "Collected");
  EXPECT_EQ(j["order"]["voided"]["refund_amount"], 500.0);

  // Nothing paid: no refund needed, none recorded.
  const int unpaid = Take(300, 0)["id"];
  // A refund may be left out only because nothing was paid; the refusal cases below show the same
  // request failing on a ticket with money on it.
  const TJson k = Json(Post("/api/order-void", {{"id", unpaid}, {"reason", "Taken twice"}}));
  EXPECT_EQ(k["order"]["voided"]["refund_amount"], 0.0);
  EXPECT_EQ(k["order"]["voided"]["refund_method"], "");
  // Neither the order nor the void wrote a ledger entry, as no money moved.
  EXPECT_TRUE(Ledger(unpaid).empty());
}

// ---- re-issue -------------------------------------------------------------------

TEST_F(CorrectionRoutes, AReissueCarriesThePaymentAndTheTicketsPointAtEachOther) {
  const TJson old_order = Take(800, 600);
  const int old_id = old_order["id"];
  SetNow(2026, 3, 15, 11, 0);
  // paid_amount is new money handed over with the re-issue, on top of the 600 the old ticket
  // brings along.
  const TJson j = Json(Post("/api/order-reissue",
                            {{"id", old_id},
                             {"reason", "Suit rung up as a shirt"},
                             {"customer_name", "Amina Otieno"},
                             {"service_name", "Two-piece suit"},
                             {"unit_price", 1200},
                             {"paid_amount", 100},
                             {"payment_method", "M-Pesa"},
                             {"mpesa_ref", "qk77"}},
                            "Manager Joy"));
  const TJson& fresh = j["order"];
  const TJson& voided = j["voided"];
  const int new_id = fresh["id"];
  EXPECT_EQ(fresh["total_amount"], 1200.0);
  // 600 + 100 = 700 paid, which leaves 1200 - 700 = 500 open.
  EXPECT_EQ(fresh["paid_amount"], 700.0) << "600 carried and 100 paid now";
  EXPECT_EQ(fresh["balance_amount"], 500.0);
  // The two tickets name each other by ticket number: reissue_of on the new one, reissued_as on
  // the old one.
  EXPECT_EQ(fresh["reissue_of"], old_order["ticket_no"]);
  EXPECT_EQ(voided["id"], old_id);
  EXPECT_EQ(voided["voided"]["reissued_as"], fresh["ticket_no"]);
  // Carrying money over is not a refund, so the void records 0, and the old ticket still states
  // the 600 it was paid.
  EXPECT_EQ(voided["voided"]["refund_amount"], 0.0);
  EXPECT_EQ(voided["paid_amount"], 600.0);

  const auto out = Ledger(old_id);
  // The original deposit is entry 0, and the outgoing transfer follows it.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].kind, "transfer_out");
  EXPECT_EQ(out[1].amount, -600.0);
  EXPECT_EQ(out[1].reference, fresh["ticket_no"]);
  const auto in = Ledger(new_id);
  ASSERT_EQ(in.size(), 2u);
  // The carried money is entered before the new deposit. It keeps the old ticket's method, while
  // the 100 paid now has its own method and reference.
  EXPECT_EQ(in[0].kind, "transfer_in");
  EXPECT_EQ(in[0].amount, 600.0);
  EXPECT_EQ(in[0].reference, old_order["ticket_no"]);
  EXPECT_EQ(in[0].method, out[1].method) << "the two entries cancel out in any count by method";
  EXPECT_EQ(in[1].kind, "deposit");
  EXPECT_EQ(in[1].amount, 100.0);
  // The reference was sent as qk77 and is stored in capitals.
  EXPECT_EQ(in[1].reference, "QK77");
}

// Carrying 1000 onto a 300 ticket would leave it paid beyond its total, so the request is refused
// until a refund covers the 700 between them.
TEST_F(CorrectionRoutes, AReissueSmallerThanWhatWasPaidRefundsTheDifferenceFirst) {
  const int id = Take(1000, 1000)["id"];
  const TJson smaller = {{"id", id},
                         {"reason", "Only the shirt"},
                         {"customer_name", "Amina Otieno"},
                         {"service_name", "Shirt"},
                         {"unit_price", 300}};
  // Taken after the ticket is created and before the refused request, so the comparison covers
  // that request alone.
  const std::string before = Snapshot();
  ExpectRefusal(Post("/api/order-reissue", smaller), 400,
                "The money carried over (KES 1,000.00) is more than the new ticket's total "
                "(KES 300.00): refund the difference.");
  EXPECT_EQ(Snapshot(), before);

  TJson with_refund = smaller;
  // 1000 paid less 700 refunded leaves 300 to carry, which is exactly the new total, so the
  // balance is 0.
  with_refund["refund"] = {{"method", "Cash"}, {"amount", 700}};
  const TJson j = Json(Post("/api/order-reissue", with_refund));
  EXPECT_EQ(j["order"]["paid_amount"], 300.0);
  EXPECT_EQ(j["order"]["balance_amount"], 0.0);
  EXPECT_EQ(j["voided"]["voided"]["refund_amount"], 700.0);
  const auto old_ledger = Ledger(id);
  // The ledger lists the transfer ahead of the refund. With the 1000 deposit, -300 and -700 bring
  // the old ticket's entries to zero.
  ASSERT_EQ(old_ledger.size(), 3u);
  EXPECT_EQ(old_ledger[1].kind, "transfer_out");
  EXPECT_EQ(old_ledger[1].amount, -300.0);
  EXPECT_EQ(old_ledger[2].kind, "refund");
  EXPECT_EQ(old_ledger[2].amount, -700.0);
}

// Two counters re-issue the same ticket at the same moment, each through its
// own connection to the store file: the payment moves exactly once.
TEST_F(CorrectionRoutes, ConcurrentReissuesMoveThePaymentExactlyOnce) {
  const int id = Take(500, 500)["id"];
  const std::string body = TJson{{"id", id},
                                 {"reason", "Wrong service"},
                                 {"customer_name", "Amina Otieno"},
                                 {"service_name", "Suit"},
                                 {"unit_price", 900}}
                               .dump();
  // All the threads send the same body, so whichever gets there first wins and the outcome does
  // not depend on which one it was.
  constexpr int kCounters = 4;
  std::vector<std::unique_ptr<udb::TLaundryDB>> stores;
  for (int i = 0; i < kCounters; ++i) {
    // Each store opens the same file with a connection of its own. Its clock reads now_ from the
    // fixture, so now_ must not be changed while the threads run.
    stores.push_back(std::make_unique<udb::TLaundryDB>(db_.Path(), [this] { return now_; }));
  }
  // Sized before the threads start. Each thread writes only the element at its own index, so the
  // vector needs no lock.
  std::vector<int> statuses(kCounters, 0);
  std::vector<std::thread> counters;
  for (int i = 0; i < kCounters; ++i) {
    // i is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    counters.emplace_back([&, i] {
      statuses[i] = CallOn(*stores[i], "POST", "/api/order-reissue", "", body, "").status;
    });
  }
  // Every thread has to finish before its store is closed and before the statuses are read.
  for (std::thread& t : counters) t.join();
  stores.clear();

  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  // The three that come too late find the ticket already void and get the same 409 as any later
  // attempt.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kCounters - 1);
  // The original and one re-issue: the refused attempts left no new ticket behind.
  EXPECT_EQ(Count("orders"), 2);
  EXPECT_EQ(db_.Query("SELECT COUNT(*) AS n FROM payments WHERE kind = 'transfer_out';")->Int("n"),
            1);
  // The single pair is -500 and +500. A half-written transfer would leave the sum away from zero.
  EXPECT_EQ(db_.Query("SELECT SUM(amount) AS s FROM payments WHERE kind LIKE 'transfer%';")
                ->Float("s"),
            0.0);
}

// ---- amend ------------------------------------------------------------------------

TEST_F(CorrectionRoutes, AnAmendChangesOnlyTheGivenDetailsAndKeepsEachChange) {
  const TJson taken = Take(700, 0);
  const int id = taken["id"];
  // The clock moves on from the time the ticket was taken, so a time stamped on the order by the
  // amend would differ from the one in `taken`.
  SetNow(2026, 3, 14, 15, 30);
  // Five details are handled in three ways: the phone is trimmed and changed, the unchanged name
  // is skipped, and the null due date counts as not given.
  const TJson j = Json(Post("/api/order-amend",
                            {{"id", id},
                             {"reason", "Wrong number"},
                             {"customer_phone", " 0722 333 444 "},
                             {"customer_name", "Amina Otieno"},  // as it is: no change
                             {"hanger_bin", "Rack 4"},
                             {"due_date", nullptr}},
                            "Cashier Ann"));
  // Lists only the fields whose value really changed, with the old and the new value.
  EXPECT_EQ(j["changes"], TJson::parse(R"([
      {"field":"customer_phone","before":"0712 000 111","after":"0722 333 444"},
      {"field":"hanger_bin","before":"Intake Bin","after":"Rack 4"}])"));
  // Starting from the ticket as it was taken and changing two fields makes the comparison cover
  // every other field too.
  TJson expected = taken;
  expected["customer_phone"] = "0722 333 444";
  expected["hanger_bin"] = "Rack 4";
  EXPECT_EQ(j["order"], expected) << "money, stage and last change stay";

  const auto rows = udb::ListOrderAmendments(db_, id);
  // One row is stored for each changed field, and the rows of one request share staff member, time
  // and reason.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].changed_by, "Cashier Ann");
  EXPECT_EQ(rows[0].changed_at, "2026-03-14 15:30:00");
  EXPECT_EQ(rows[0].reason, "Wrong number");

  const std::string before = Snapshot();
  // The trailing space is trimmed before comparing, so this phone number equals the stored one and
  // nothing is left to change.
  ExpectRefusal(Post("/api/order-amend",
                     {{"id", id}, {"reason", "Again"}, {"customer_phone", "0722 333 444 "}}),
                400, "Nothing to change.");
  ExpectRefusal(Post("/api/order-amend", {{"id", id}, {"reason", "Blank"}, {"customer_name", " "}}),
                400, "Customer name is required.");
  EXPECT_EQ(Snapshot(), before);
}

// ---- refusals change nothing ----------------------------------------------------------

TEST_F(CorrectionRoutes, EveryRefusedCorrectionAnswersClearlyAndChangesNothing) {
  const int paid = Take(1000, 400)["id"];
  const int voided = Take(200, 0)["id"];
  Json(Post("/api/order-void", {{"id", voided}, {"reason", "Duplicate"}}));
  // The id as text, used by the last request of this test to show that a quoted id is accepted as
  // well.
  const std::string ids = std::to_string(paid);
  const std::string long_reason(201, 'x');
  // One refused request and its expected answer. `what` only labels the case in a failure message.
  struct Case {
    const char* what;
    const char* path;
    TJson body;
    int status;
    std::string message;
  };
  // All the cases share two tickets: one with 400 of 1000 paid, and one already void. Some also
  // fix which check answers first. Id 0 gives 404 although the new ticket's details are missing
  // too, and the blank name is reported although a total of 10 is below the 400 to be carried. The
  // refund of 400.01 is one cent over the limit.
  const std::vector<Case> cases = {
      {"unknown ticket", "/api/order-void", {{"id", 999}, {"reason", "x"}}, 404,
       "Ticket not found."},
      {"unknown ticket", "/api/order-amend", {{"id", 999}, {"reason", "x"}, {"hanger_bin", "B"}},
       404, "Ticket not found."},
      {"unknown ticket", "/api/order-reissue", {{"id", 0}, {"reason", "x"}}, 404,
       "Ticket not found."},
      {"no reason", "/api/order-void", {{"id", paid}}, 400, kReasonRequired},
      {"blank reason", "/api/order-amend", {{"id", paid}, {"reason", " \t"}, {"hanger_bin", "B"}},
       400, kReasonRequired},
      {"reason too long", "/api/order-reissue", {{"id", paid}, {"reason", long_reason}}, 400,
       kReasonRequired},
      {"void of a void", "/api/order-void", {{"id", voided}, {"reason", "x"}}, 409,
       "This ticket is void."},
      {"re-issue of a void", "/api/order-reissue",
       {{"id", voided}, {"reason", "x"}, {"customer_name", "A"}, {"service_name", "S"},
        {"unit_price", 10}},
       409, "This ticket is void."},
      {"paid but no refund", "/api/order-void", {{"id", paid}, {"reason", "x"}}, 400,
       "This ticket has KES 400.00 paid: give a refund of more than zero and up to that amount."},
      {"refund above paid", "/api/order-void",
       {{"id", paid}, {"reason", "x"}, {"refund", {{"method", "Cash"}, {"amount", 400.01}}}}, 400,
       "The refund is more than was paid on this ticket (KES 400.00)."},
      {"refund not a number", "/api/order-void",
       {{"id", paid}, {"reason", "x"}, {"refund", {{"method", "Cash"}, {"amount", "lots"}}}}, 400,
       "The refund amount must be greater than zero."},
      {"new ticket fails its own checks", "/api/order-reissue",
       {{"id", paid}, {"reason", "x"}, {"customer_name", " "}, {"service_name", "S"},
        {"unit_price", 10}},
       400, "Customer name is required."},
      {"new ticket with no total", "/api/order-reissue",
       {{"id", paid}, {"reason", "x"}, {"customer_name", "A"}, {"service_name", "S"}}, 400,
       "Order total must be greater than zero."},
  };
  // Taken after the setup void, which is a stored correction and part of the state that must not
  // change.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    // Several cases share a label, so the path is added to tell them apart.
    SCOPED_TRACE(std::string(c.what) + " " + c.path);
    ExpectRefusal(Post(c.path, c.body), c.status, c.message);
    // Checked after each case and not just at the end, so a stray write is pinned to the request
    // that made it.
    EXPECT_EQ(Snapshot(), before);
  }
  // The longest reason allowed, one character less than the refused one above.
  const std::string reason_200(200, 'y');
  EXPECT_EQ(Post("/api/order-amend", {{"id", ids}, {"reason", reason_200}, {"hanger_bin", "B"}})
                .status,
            200)
      << "200 characters is a reason";
}

// ---- history -------------------------------------------------------------------------

TEST_F(CorrectionRoutes, TheHistoryOfATicketThroughEveryKindOfChange) {
  // Each step is given an hour of its own, so the time in every history line shows which request
  // it came from.
  SetNow(2026, 3, 14, 9, 0);
  const TJson taken = Take(1000, 200, "Wanjiru");
  const int id = taken["id"];
  SetNow(2026, 3, 14, 10, 0);
  Json(Post("/api/order-status", {{"id", id}, {"status", "Washing"}}, "Otieno"));
  SetNow(2026, 3, 14, 11, 0);
  // Brings the paid amount to 200 + 300 = 500, half of the 1000 total.
  Json(Post("/api/order-pay", {{"id", id}, {"amount", 300}, {"payment_method", "M-Pesa"}},
            "Otieno"));
  SetNow(2026, 3, 14, 12, 0);
  Json(Post("/api/order-amend", {{"id", id}, {"reason", "Typo"}, {"customer_name", "Amina Otieno W."}},
            "Wanjiru"));
  SetNow(2026, 3, 14, 13, 0);
  // The ticket is handed over with 500 still owed, so the request confirms the balance and gives a
  // reason for the release.
  Json(Post("/api/order-status", {{"id", id}, {"status", "Collected"}, {"confirm_balance_owed", true},
                                   {"release_reason", "Pays Friday"}},
            "Joy"));
  SetNow(2026, 3, 15, 8, 0);
  // Of the 500 paid, 100 is refunded and the other 400 is carried onto the new 900 ticket.
  const TJson re = Json(Post("/api/order-reissue",
                             {{"id", id},
                              {"reason", "Wrong service"},
                              {"refund", {{"method", "Cash"}, {"amount", 100}}},
                              {"customer_name", "Amina Otieno W."},
                              {"service_name", "Suit"},
                              {"unit_price", 900}},
                             "Joy"));
  const std::string new_ticket = re["order"]["ticket_no"];

  const TJson h = Json(CallOn(db_, "GET", "/api/order-history", "id=" + std::to_string(id), "", ""));
  EXPECT_EQ(h["order_id"], id);
  EXPECT_EQ(h["ticket_no"], taken["ticket_no"]);
  std::vector<std::string> seen;
  for (const TJson& e : h["events"]) {
    // `at` looks like "2026-03-14 09:00:00", so five characters from position 11 give "09:00".
    // Each event is reduced to one line with time, kind, staff member and text.
    seen.push_back(e["at"].get<std::string>().substr(11, 5) + " " + e["kind"].get<std::string>() +
                   " " + e["by"].get<std::string>() + ": " + e["text"].get<std::string>());
  }
  // One request can give several events: taking the ticket also shows its deposit, the handover
  // shows a stage change and a release, and the re-issue shows four lines with the same time. The
  // last four come from the next day, which is why 08:00 follows 13:00.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "09:00 taken Wanjiru: Ticket taken",
                      "09:00 payment Wanjiru: Deposit of KES 200.00 (Cash)",
                      "10:00 stage Otieno: Moved from Received to Washing",
                      "11:00 payment Otieno: Payment of KES 300.00 (M-Pesa)",
                      "12:00 amend Wanjiru: Customer name changed from \"Amina Otieno\" to "
                      "\"Amina Otieno W.\"",
                      "13:00 stage Joy: Moved from Washing to Collected",
                      "13:00 release Joy: Handed over with KES 500.00 owing",
                      "08:00 transfer_out Joy: KES 400.00 carried to " + new_ticket,
                      "08:00 refund Joy: Refund of KES 100.00 (Cash)",
                      "08:00 void Joy: Voided with a refund of KES 100.00",
                      "08:00 reissue Joy: Re-issued as " + new_ticket,
                  }));
  // Events also carry their parts as separate fields, so a reader need not take the sentence
  // apart.
  const TJson& amend = h["events"][4];
  EXPECT_EQ(amend["field"], "customer_name");
  EXPECT_EQ(amend["before"], "Amina Otieno");
  EXPECT_EQ(amend["reason"], "Typo");
  // The amount keeps the ledger's sign, while the sentence for the same event says KES 400.00.
  EXPECT_EQ(h["events"][7]["amount"], -400.0);
  EXPECT_EQ(h["events"][7]["ticket_no"], new_ticket);

  const TJson n = Json(CallOn(db_, "GET", "/api/order-history",
                              "id=" + std::to_string(re["order"]["id"].get<int>()), "", ""));
  std::vector<std::string> kinds;
  for (const TJson& e : n["events"]) kinds.push_back(e["kind"]);
  // The new ticket's history opens with where it came from. There is no payment event, because its
  // only money is the amount carried over.
  EXPECT_EQ(kinds, (std::vector<std::string>{"reissue", "taken", "transfer_in"}));
  EXPECT_EQ(n["events"][0]["ticket_no"], taken["ticket_no"]);

  ExpectRefusal(CallOn(db_, "GET", "/api/order-history", "id=77", "", ""), 404,
                "Ticket not found.");
}

TEST_F(CorrectionRoutes, ATicketFromBeforeStageChangesShowsWhatTheStoreKnows) {
  const int id = Take(400, 400)["id"];
  // Brings the store to the state of a ticket that has no recorded stage changes and whose payment
  // names no staff member.
  db_.ExecWrite("DELETE FROM order_stage_changes;", {});
  db_.ExecWrite("UPDATE payments SET kind = 'opening', staff_user = '';", {});
  const TJson h = Json(CallOn(db_, "GET", "/api/order-history", "id=" + std::to_string(id), "", ""));
  // What remains is the order row, which still yields the "taken" event, and the one payment.
  ASSERT_EQ(h["events"].size(), 2u);
  EXPECT_EQ(h["events"][0]["kind"], "taken");
  // With the stage changes deleted and the payment's name blanked, nobody can be named, so the
  // field is empty.
  EXPECT_EQ(h["events"][0]["by"], "");
  EXPECT_EQ(h["events"][0]["at"], "2026-03-14 13:00:00");
  EXPECT_EQ(h["events"][1]["kind"], "payment");
  // The event kind is the general "payment"; the ledger's own kind is passed on separately.
  EXPECT_EQ(h["events"][1]["payment_kind"], "opening");
}

// ---- order objects -----------------------------------------------------------------

TEST_F(CorrectionRoutes, OnlyCorrectedTicketsCarryMarksWhereverTicketsAreListed) {
  // Three tickets come out of this setup: one never corrected, one voided by the re-issue, and the
  // re-issue itself.
  const int plain = Take(100, 0)["id"];
  const int old_id = Take(300, 0)["id"];
  const TJson re = Json(Post("/api/order-reissue", {{"id", old_id},
                                                    {"reason", "Wrong price"},
                                                    {"customer_name", "Amina Otieno"},
                                                    {"service_name", "Suit"},
                                                    {"unit_price", 350}}));
  const int new_id = re["order"]["id"];
  udb::TOrderRecord record;
  ASSERT_TRUE(db_.GetOrderById(plain, record));
  // The expected text is built from the bare order record, without any lookup of corrections.
  const std::string untouched = uapi::OrderToJson(record).dump();

  const TJson search = Json(CallOn(db_, "GET", "/api/orders", "q=Amina", "", ""));
  const TJson state = TJson::parse(uapi::BuildStateJson(db_));
  // The search answer and the state document are checked alike. The pointers refer to objects held
  // above, which outlive the loop.
  for (const TJson* list : {&search["orders"], &state["orders"]}) {
    // The voided ticket is still listed; it is marked and not hidden.
    ASSERT_EQ(list->size(), 3u);
    for (const TJson& o : *list) {
      const int id = o["id"];
      if (id == plain) {
        // Comparing the full text means that even an empty mark on an uncorrected ticket would
        // fail.
        EXPECT_EQ(o.dump(), untouched);
      } else if (id == old_id) {
        EXPECT_EQ(o["voided"]["reissued_as"], re["order"]["ticket_no"]);
      } else {
        EXPECT_EQ(id, new_id);
        EXPECT_EQ(o["reissue_of"], re["voided"]["ticket_no"]);
        // The link back to the old ticket must not make the new one look void itself.
        EXPECT_FALSE(o.contains("voided"));
      }
    }
  }
}

// ---- stage changes --------------------------------------------------------------------

TEST_F(CorrectionRoutes, EachMoveRecordsOneStageChangeAndTakingATicketTheFirst) {
  const int id = Take(100, 0, "Wanjiru")["id"];
  Json(Post("/api/order-status", {{"id", id}, {"status", "Ready"}}, "Otieno"));
  // The stage is the same in other letter case and only the hanger bin is new, so no stage change
  // is recorded.
  Json(Post("/api/order-status", {{"id", id}, {"status", "ready"}, {"hanger_bin", "R1"}}));
  const auto changes = udb::ListStageChanges(db_, id);
  ASSERT_EQ(changes.size(), 2u) << "a request that keeps the stage moves nothing";
  // Taking the ticket is stored as a move from no stage to Received, credited to whoever took it.
  EXPECT_EQ(changes[0].from_status, "");
  EXPECT_EQ(changes[0].to_status, "Received");
  EXPECT_EQ(changes[0].changed_by, "Wanjiru");
  EXPECT_EQ(changes[1].from_status, "Received");
  EXPECT_EQ(changes[1].to_status, "Ready");
  EXPECT_EQ(changes[1].changed_by, "Otieno");
}

// ---- audit log ------------------------------------------------------------------------

// Through the server: the corrections it stored are in the staff audit log,
// the refund on a line of its own, and a refused one adds nothing.
TEST(CorrectionAudit, VoidsAmendsReissuesAndRefundsGoIntoTheStaffAuditLog) {
  // This test uses a whole server instead of calling the route runner, because it reads the audit
  // log back through an endpoint of its own.
  TTestServer server;
  // Returns the parsed body without checking the status, so the refused void below can be sent the
  // same way.
  auto post = [&server](const std::string& path, const TJson& body) {
    return TJson::parse(server.Post(path, body.dump()).body);
  };
  const TJson order = {{"customer_name", "Amina"}, {"service_name", "Suit"}, {"unit_price", 500}};
  TJson paid = order;
  paid["paid_amount"] = 200;
  const TJson first = post("/api/order", paid)["order"];
  const TJson second = post("/api/order", order)["order"];
  const std::string first_no = first["ticket_no"];
  const std::string second_no = second["ticket_no"];
  post("/api/order-amend", {{"id", second["id"]}, {"reason", "Typo"}, {"customer_phone", "0700"}});
  post("/api/order-void", {{"id", first["id"]},
                           {"reason", "Cancelled"},
                           {"refund", {{"method", "Cash"}, {"amount", 200}}}});
  post("/api/order-void", {{"id", first["id"]}, {"reason", "Again"}});  // refused: not logged
  // Reuses the plain order's fields, so the new ticket has the same price. The second ticket has
  // nothing paid, so there is no money to carry.
  TJson reissue = order;
  reissue["id"] = second["id"];
  reissue["reason"] = "Wrong price";
  const std::string third_no = post("/api/order-reissue", reissue)["order"]["ticket_no"];

  const TJson log = TJson::parse(server.Get("/api/zalefi/rbac/config").body)["auditLog"];
  std::vector<std::string> events;
  // The log is served newest first. Inserting each entry at the front turns it round, so the
  // expected list reads in the order the requests were made.
  for (const TJson& entry : log) events.insert(events.begin(), entry["event"].get<std::string>());
  // Three stored corrections give four lines, since the refund has its own. Taking the two tickets
  // adds none.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "Amended ticket " + second_no + " (customer_phone). Reason: Typo",
                        "Voided ticket " + first_no + ". Reason: Cancelled",
                        "Refunded KES 200.00 (Cash) on voided ticket " + first_no,
                        "Re-issued ticket " + second_no + " as " + third_no + ". Reason: Wrong price",
                    }));
  ASSERT_FALSE(log.empty());
  // Entry 0 is the newest line, the re-issue.
  EXPECT_EQ(log[0]["actor"], "Staff") << "nobody signs in while staff access is off";
}

}  // namespace
}  // namespace zalefi::testing
