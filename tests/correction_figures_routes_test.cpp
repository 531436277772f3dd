// Voids and re-issues made through the correction routes, seen in the figures
// the front end reads: the state document, the cash-up and the corrections
// report.
#include <gtest/gtest.h>

#include <string>

#include "app/route_runners.h"
#include "tests/support/store_fixture.h"
#include "uapi/json_fields.h"
#include "uapi/state_document.h"

namespace zalefi::testing {
namespace {

using http::THttpRequest;
using http::THttpResponse;
using uapi::TJson;

// The routes run in process on the fixture's own store, so a request made through Call and a
// figure read through Kpis see the same db_.
class CorrectionFigureRoutes : public TStoreTest {
 protected:
  // The acting staff object has to stay alive across the route call, because the void and the
  // re-issue below are credited to the name it holds. Call expects a 200, so it serves accepted
  // requests only.
  TJson Call(const std::string& method, const std::string& path, const std::string& query = "",
             const std::string& body = "", const std::string& staff_user = "") {
    udb::TActingStaff acting(db_, staff_user);
    const auto answer = app::RunLaundryRoute(db_, THttpRequest{method, path, query, body});
    EXPECT_TRUE(answer.has_value()) << method << " " << path;
    EXPECT_EQ(answer->status, 200) << answer->body;
    return TJson::parse(answer->body);
  }

  // std::to_string writes 300 as 300.000000, which JSON reads as the same number. No staff name is
  // passed, so the deposits carry an empty one.
  TJson Take(double price, double paid) {
    return Call("POST", "/api/order", "",
                R"({"customer_name":"Amina","service_name":"Duvet","unit_price":)" +
                    std::to_string(price) + R"(,"paid_amount":)" + std::to_string(paid) +
                    R"(,"payment_method":"Cash"})")["order"];
  }

  // Builds the state document anew on every call, so the figures can be compared before and after
  // a correction.
  TJson Kpis() { return TJson::parse(uapi::BuildStateJson(db_))["kpis"]; }
};

TEST_F(CorrectionFigureRoutes, VoidAndReissueLeaveTheFiguresAndShowInTheCashupAndReport) {
  const TJson wrong = Take(1000, 300);
  const TJson carried = Take(500, 500);
  Take(200, 0);
  // Billed is 1000 + 500 + 200 = 1700, and owed is 700 + 0 + 200 = 900.
  EXPECT_EQ(Kpis()["revenue_total"], 1700.0);
  EXPECT_EQ(Kpis()["unpaid_balance"], 900.0);

  Call("POST", "/api/order-void", "",
       R"({"id":)" + std::to_string(wrong["id"].get<int>()) +
           R"(,"reason":"Taken twice","refund":{"method":"Cash","amount":300}})",
       "Achieng");
  // No paid_amount is sent, so the 500 carried over is all the new ticket has paid.
  const TJson fresh =
      Call("POST", "/api/order-reissue", "",
           R"({"id":)" + std::to_string(carried["id"].get<int>()) +
               R"(,"reason":"Wrong service","customer_name":"Amina","service_name":"Suit",)"
               R"("unit_price":600})",
           "Baraka")["order"];

  // Left: 200 unpaid, and the re-issue at 600 with the 500 carried.
  const TJson kpis = Kpis();
  // The two tickets counted give 200 + 600 = 800 billed and 200 + 100 = 300 owed.
  EXPECT_EQ(kpis["total_orders"], 2);
  EXPECT_EQ(kpis["revenue_total"], 800.0);
  EXPECT_EQ(kpis["paid_total"], 500.0);
  EXPECT_EQ(kpis["unpaid_balance"], 300.0);

  // Money in: the 300 and 500 deposits, less the 300 refunded; the transfer moved nothing.
  const TJson cashup = Call("GET", "/api/cashup");
  EXPECT_EQ(cashup["total"], 500.0);
  // The refund lowers the total but not this count, which takes in the two deposits alone.
  EXPECT_EQ(cashup["payment_count"], 2);
  EXPECT_EQ(cashup["refunds"]["count"], 1);
  EXPECT_EQ(cashup["refunds"]["total"], -300.0);
  EXPECT_EQ(cashup["refunds"]["entries"][0]["ticket_no"], wrong["ticket_no"]);
  EXPECT_EQ(cashup["refunds"]["entries"][0]["staff_user"], "Achieng");
  EXPECT_EQ(cashup["transfers"]["total"], 500.0);
  EXPECT_EQ(cashup["transfers"]["entries"][0]["ticket_no"], carried["ticket_no"]);
  EXPECT_EQ(cashup["transfers"]["entries"][0]["to_ticket_no"], fresh["ticket_no"]);

  const TJson report = Call("GET", "/api/report-preview", "type=corrections");
  // A re-issue also voids the old ticket, so it is counted under voids and again under reissues.
  EXPECT_EQ(report["summary"]["voids"], 2);
  EXPECT_EQ(report["summary"]["voids_of_paid"], 2);
  EXPECT_EQ(report["summary"]["reissues"], 1);
  EXPECT_EQ(report["summary"]["refunded_value"], 300.0);
  EXPECT_EQ(report["summary"]["carried_value"], 500.0);
  EXPECT_EQ(report["by_staff"][0]["staff_user"], "Achieng");
  // The second staff row is Baraka's, who made the re-issue.
  EXPECT_EQ(report["by_staff"][1]["reissues"], 1);
}

}  // namespace
}  // namespace zalefi::testing
