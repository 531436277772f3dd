// The payment-history and cash-up routes, called as the dispatcher calls them
// (under the lock, with the signed-in user acting on the store).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_fixture.h"
#include "uapi/json_fields.h"
#include "app/route_runners.h"

namespace zalefi::testing {
namespace {

using http::THttpRequest;
using http::THttpResponse;
using uapi::TJson;

class LedgerRoutes : public TStoreTest {
 protected:
  // Builds the request by hand and runs the route on the store without a server. An empty answer
  // means that no route took the request; the check reports it, and the default response lets the
  // test go on. An empty staff_user stands for nobody signed in.
  THttpResponse Call(const std::string& method, const std::string& path,
                     const std::string& query = "", const std::string& body = "",
                     const std::string& staff_user = "") {
    const THttpRequest request{method, path, query, body};
    // As the dispatcher serves it: the signed-in user acts for its length.
    udb::TActingStaff acting(db_, staff_user);
    auto answer = app::RunLaundryRoute(db_, request);
    EXPECT_TRUE(answer.has_value()) << method << " " << path;
    return answer.value_or(THttpResponse{});
  }

  // The status is checked together with the body, so a test that expects a refusal passes its
  // status here. Neither check is fatal.
  TJson Json(const THttpResponse& r, int status = 200) {
    EXPECT_EQ(r.status, status) << r.body;
    TJson j = TJson::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.body;
    return j;
  }

  // Keeps the order in which the members are written, so comparing the result with a list also
  // fixes the order of the answer.
  static std::vector<std::string> Keys(const TJson& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
  }

  // Takes 300 in cash with the ticket and then 200 by M-Pesa: two payments, 500 together, both
  // taken by the given staff. The cash-up tests below count on these figures.
  int NewOrderWithPayments(const std::string& staff) {
    const TJson order = Json(Call("POST", "/api/order", "",
                                  R"({"customer_name":"Amina","service_name":"Duvet",)"
                                  R"("unit_price":1000,"paid_amount":300,"payment_method":"Cash"})",
                                  staff))["order"];
    const int id = order["id"];
    // The answer is not looked at here. If this payment were refused, the tests would see one
    // payment of 300 and not two of 500.
    Call("POST", "/api/order-pay", "",
         R"({"order_id":)" + std::to_string(id) +
             R"(,"amount":200,"payment_method":"M-Pesa","mpesa_ref":"qx11"})",
         staff);
    return id;
  }
};

TEST_F(LedgerRoutes, PaymentHistoryListsTheTicketsPaymentsOldestFirstWithWhoTookThem) {
  const int id = NewOrderWithPayments("Wanjiru");
  const TJson j = Json(Call("GET", "/api/payments", "order_id=" + std::to_string(id)));
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"ok", "order_id", "ticket_no", "payments",
                                               "balance_releases"}));
  // Fatal, because the lines below index the list, and on a const JSON value an index past the end
  // is not checked.
  ASSERT_EQ(j["payments"].size(), 2u);
  const TJson& first = j["payments"][0];
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"id", "order_id", "ticket_no", "amount", "method",
                                                   "reference", "kind", "paid_at", "staff_user",
                                                   "receipt_code"}));
  // Money taken along with the new ticket is a "deposit"; money taken later is a "payment".
  EXPECT_EQ(first["kind"], "deposit");
  EXPECT_EQ(first["amount"], 300.0);
  EXPECT_EQ(first["staff_user"], "Wanjiru");
  EXPECT_EQ(j["payments"][1]["kind"], "payment");
  // The reference was sent as "qx11" and is stored in capitals.
  EXPECT_EQ(j["payments"][1]["reference"], "QX11");

  // An unknown number, text that is no number and no number at all get the same 404, so a caller
  // need not tell them apart.
  for (const char* query : {"order_id=999", "order_id=abc", ""}) {
    const THttpResponse r = Call("GET", "/api/payments", query);
    EXPECT_EQ(r.status, 404) << query;
    EXPECT_EQ(r.body, R"({"ok":false,"error":"Ticket not found."})");
  }
}

TEST_F(LedgerRoutes, CashupDefaultsToTodayAndComesAsJsonSlipAndCsv) {
  NewOrderWithPayments("Wanjiru");
  const TJson j = Json(Call("GET", "/api/cashup"));
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"ok", "date", "currency", "payment_count", "total",
                                               "first_payment_at", "last_payment_at", "by_method",
                                               "by_staff", "collected_count", "collected_tickets",
                                               "closing", "earlier_closings"}));
  // No date was given, so this is the day on the fixture's clock.
  EXPECT_EQ(j["date"], "2026-03-14");
  EXPECT_EQ(j["total"], 500.0);
  // M-Pesa stands first although the cash was taken earlier and is the larger sum, so the list
  // follows neither time nor amount.
  EXPECT_EQ(j["by_method"][0], (TJson{{"method", "M-Pesa"}, {"count", 1}, {"total", 200.0}}));
  EXPECT_EQ(j["by_staff"][0], (TJson{{"staff_user", "Wanjiru"}, {"count", 2}, {"total", 500.0}}));
  // "closing" is in the member list above even for an open day; it is null then and not left out.
  EXPECT_TRUE(j["closing"].is_null());

  // A day without payments is an ordinary answer with a count of 0. A date without its leading
  // zeros, such as 2026-3-1, is refused.
  EXPECT_EQ(Json(Call("GET", "/api/cashup", "date=2026-03-13"))["payment_count"], 0);
  EXPECT_EQ(Call("GET", "/api/cashup", "date=2026-3-1").body,
            R"({"ok":false,"error":"Please give the day as yyyy-mm-dd."})");

  const THttpResponse csv = Call("GET", "/api/cashup", "date=2026-03-14&format=csv");
  EXPECT_EQ(csv.content_type, "text/csv; charset=utf-8");
  EXPECT_NE(csv.body.find("Method,Cash,1,300.00,,\r\n"), std::string::npos) << csv.body;
  bool named = false;
  // The header is looked for by its value, at whatever place it stands in the list. The file name
  // carries the day asked for.
  for (const auto& [name, value] : csv.headers) {
    named = named || value == "attachment; filename=\"zalefi_wash_cashup_2026-03-14.csv\"";
  }
  EXPECT_TRUE(named);

  // Without a paper size the slip is made for the 80 mm roll. Format and paper are read in
  // capitals or small letters alike, as "HTML" and "A4" show here and "a4" in the next test.
  const std::string roll = Call("GET", "/api/cashup", "format=html").body;
  const std::string sheet = Call("GET", "/api/cashup", "format=HTML&paper=A4").body;
  EXPECT_NE(roll.find("size:80mm"), std::string::npos);
  EXPECT_NE(sheet.find("size:A4"), std::string::npos);
  EXPECT_NE(sheet.find("END OF DAY CASH-UP"), std::string::npos);
}

// Five columns of whole amounts do not fit 80 mm: the roll puts the takings
// and the count in two tables of three; the A4 sheet keeps one table.
TEST_F(LedgerRoutes, CashupSlipOnTheRollSplitsTakingsAndCountIntoTwoTables) {
  NewOrderWithPayments("");
  // Cash is 50 short (250 counted, 300 expected), M-Pesa is exact, and Card has 40 with no payment
  // behind it. Counted: 250 + 200 + 40 = 490. Expected: 500. The difference is -10, the sum of
  // -50, 0 and +40.
  Json(Call("POST", "/api/cashup", "", R"({"counted":{"Cash":250,"M-Pesa":200,"Card":40}})"));

  const std::string roll = Call("GET", "/api/cashup", "format=html").body;
  // Each piece is a whole table row, so a number in the wrong column fails as well. Only the row
  // that lacks money carries the "short" class.
  for (const std::string& piece : {
           std::string("<tr><th>Method</th><th>No.</th><th>Expected</th></tr>"),
           std::string("<tr><td>Cash</td><td>1</td><td>KES 300.00</td></tr>"),
           std::string("<tr><th>Method</th><th>Counted</th><th>Diff.</th></tr>"),
           std::string("<tr><td>Cash</td><td>KES 250.00</td><td class=\"short\">-KES 50.00</td></tr>"),
           std::string("<tr><td>M-Pesa</td><td>KES 200.00</td><td>KES 0.00</td></tr>"),
           // Counted without a payment that day: in the count, not in the takings.
           std::string("<tr><td>Card</td><td>KES 40.00</td><td>KES 40.00</td></tr>"),
           std::string("<tr><th>Total</th><th>KES 490.00</th><th>-KES 10.00</th></tr>"),
       }) {
    EXPECT_NE(roll.find(piece), std::string::npos) << piece;
  }
  // On the roll a method without payments has no row in the takings table. The single table of the
  // A4 sheet has to show it, with 0 payments and KES 0.00 expected.
  EXPECT_EQ(roll.find("<td>Card</td><td>0</td>"), std::string::npos);

  const std::string sheet = Call("GET", "/api/cashup", "format=html&paper=a4").body;
  EXPECT_NE(sheet.find("<th>Method</th><th>No.</th><th>Expected</th><th>Counted</th><th>Diff.</th>"),
            std::string::npos);
  EXPECT_NE(sheet.find("<tr><td>Card</td><td>0</td><td>KES 0.00</td><td>KES 40.00</td>"),
            std::string::npos);
}

TEST_F(LedgerRoutes, CashupSlipForTheReceiptPrinterFitsItsColumnsAndShowsTheClosing) {
  NewOrderWithPayments("Wanjiru");
  // Asks for the slip anew at each call, so the same lambda shows the day before and after it is
  // closed.
  const auto slip = [&] { return Call("GET", "/api/cashup", "format=TEXT"); };
  EXPECT_EQ(slip().content_type, "text/plain; charset=utf-8");
  EXPECT_NE(slip().body.find("DAY NOT CLOSED YET"), std::string::npos);
  Call("POST", "/api/cashup", "", R"({"counted":{"Cash":250,"M-Pesa":200}})", "Baraka");

  const std::string text = slip().body;
  // Labels stand on the left and figures end at the right edge of a 42-column line: "Taken:" has 6
  // characters and "KES 500.00" has 10, which leaves 26 blanks. The difference is 250 + 200
  // counted less 500 taken.
  for (const char* wanted :
       {"END OF DAY CASH-UP\r\n", "Taken:                          KES 500.00\r\n",
        "M-Pesa (1)                      KES 200.00\r\n",
        "Wanjiru (2)                     KES 500.00\r\n",
        "Difference:                     -KES 50.00\r\n", "Closed by:                          Baraka\r\n"}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
  }
  std::size_t start = 0;
  // Walks from one CR LF to the next, with start always at the beginning of a line and "+ 2"
  // stepping over the two characters. No line may be wider than 42.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 42u) << text.substr(start, end - start);
  }
  // start equals the size only if nothing follows the last CR LF, so a last line without its
  // ending is noticed here.
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
}

TEST_F(LedgerRoutes, ClosingTheDayIsSignedByTheRequestsUserAndShownLatestFirst) {
  NewOrderWithPayments("");
  // One amount is sent as text and the other as a number; both are accepted. The person closing
  // the day is the user of this request, not whoever took the payments.
  const TJson first =
      Json(Call("POST", "/api/cashup", "", R"({"counted":{"Cash":"250","M-Pesa":200},"note":"x"})",
                "Baraka"));
  EXPECT_EQ(first["closing"]["closed_by"], "Baraka");
  EXPECT_EQ(first["closing"]["difference"], -50.0);
  EXPECT_EQ(first["closing"]["lines"][1],
            (TJson{{"method", "Cash"}, {"expected", 300.0}, {"counted", 250.0}, {"difference", -50.0}}));

  // Only cash is counted this time. M-Pesa has no count and stands at 0 against 200 expected, so
  // the difference is 300 - 500 = -200. Nobody is signed in, which leaves closed_by empty and does
  // not stop the closing.
  const TJson second =
      Json(Call("POST", "/api/cashup", "", R"({"date":"2026-03-14","counted":{"Cash":300}})"));
  EXPECT_EQ(second["closing"]["closed_by"], "");
  EXPECT_EQ(second["closing"]["difference"], -200.0);
  // Closing a day again does not overwrite the first closing: the new one becomes "closing" and
  // the old one moves to this list.
  ASSERT_EQ(second["earlier_closings"].size(), 1u);
  EXPECT_EQ(second["earlier_closings"][0]["closed_by"], "Baraka");

  // A body that is not an object and a "counted" that is a list get this general answer. An amount
  // that is no number gets a message of its own, because the cashier can correct it.
  const std::string unreadable = R"({"ok":false,"error":"Please check the entered details and try again."})";
  EXPECT_EQ(Call("POST", "/api/cashup", "", "[]").body, unreadable);
  EXPECT_EQ(Call("POST", "/api/cashup", "", R"({"counted":[1,2]})").body, unreadable);
  const THttpResponse not_a_number = Call("POST", "/api/cashup", "", R"({"counted":{"Cash":"lots"}})");
  EXPECT_EQ(not_a_number.status, 400);
  EXPECT_EQ(not_a_number.body, R"({"ok":false,"error":"Counted amounts must be zero or more."})");
  // None of the refused requests may have stored a closing; each one stored would have made this
  // list longer.
  EXPECT_EQ(Json(Call("GET", "/api/cashup"))["earlier_closings"].size(), 1u);
}

}  // namespace
}  // namespace zalefi::testing
