/*
 * Fixes the suite's route table row by row and checks how requests are matched to it. The dispatch
 * tests work on a copy of the real table in which each handler is replaced by a recorder, so
 * paths, methods and order are the real ones but no real action runs. The recorder notes in a
 * global which row answered and which body object it received, and the dispatch helper clears that
 * note before each request. The last tests leave the copy aside and go through the manager and a
 * running server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/suite_fixture.h"
#include "tests/support/test_server.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/route_table.h"

namespace zalefi::uzalefi {
namespace {

// The route table as the shop's front end and the later services rely on it.
const std::vector<std::pair<std::string, std::string>> kExpectedRows = {
    {"GET", "/api/zalefi/rbac/config"},
    {"GET", "/api/zalefi/info"},
    {"GET", "/api/zalefi/customer-paystack/verify"},
    {"GET", "/api/zalefi/customer-paypal/verify"},
    {"GET POST", "/api/zalefi/hardware/scan"},
    {"GET", "/api/zalefi/sync/ping"},
    {"GET", "/api/zalefi/sync/export"},
    {"GET", "/api/zalefi/backup/status"},
    {"GET", "/api/zalefi/backup/download"},
    {"GET", "/api/zalefi/business-profile"},
    {"GET", "/api/zalefi/customers"},
    {"DELETE", "/api/zalefi/customers"},
    {"POST", "/api/zalefi/check-update"},
    {"POST", "/api/zalefi/restart-update"},
    {"POST", "/api/zalefi/open-url"},
    {"POST", "/api/zalefi/support-ticket"},
    {"POST", "/api/zalefi/integrations"},
    {"POST", "/api/zalefi/hardware/print"},
    {"POST", "/api/zalefi/sms/send"},
    {"POST", "/api/zalefi/customer-paystack/charge"},
    {"POST", "/api/zalefi/customer-paypal/create"},
    {"POST", "/api/zalefi/sync/import"},
    {"POST", "/api/zalefi/sync/cloud-now"},
    {"POST", "/api/zalefi/notify"},
    {"POST", "/api/zalefi/backup/config"},
    {"POST", "/api/zalefi/backup/first-use"},
    {"POST", "/api/zalefi/backup/pick-folder"},
    {"POST", "/api/zalefi/backup/run-now"},
    {"POST", "/api/zalefi/backup/restore"},
    {"POST", "/api/zalefi/backup/cloud/status"},
    {"POST", "/api/zalefi/backup/cloud/restore"},
    {"POST", "/api/zalefi/backup/cloud/delete"},
    {"POST", "/api/zalefi/business-profile"},
    {"POST", "/api/zalefi/customers"},
    {"POST", "/api/zalefi/messaging/send"},
    {"POST", "/api/zalefi/provider-request"},
    {"POST", "/api/zalefi/hardware/cash-drawer"},
    {"POST", "/api/zalefi/error-report"},
    {"POST", "/api/zalefi/rbac/login"},
    {"POST", "/api/zalefi/rbac/logout"},
    {"POST", "/api/zalefi/rbac/save"},
    {"POST", "/api/zalefi/rbac/audit"},
    {"GET", "/api/zalefi/backup/protection"},
};

// Gives the form used in the expected rows, such as "GET POST". The second method slot may be null
// and is then left out; the first must be set.
std::string Methods(const TSuiteRoute& route) {
  std::string text = route.methods[0];
  if (route.methods[1] != nullptr) text += std::string(" ") + route.methods[1];
  return text;
}

// Which row answered and what it was handed; a handler cannot capture, so
// the recorder writes here.
struct TSeen {
  // Points into the recording table, so it is valid only until that vector is assigned again. Null
  // means that no handler ran.
  const TSuiteRoute* row = nullptr;
  std::string body_object;
};
TSeen g_seen;
std::vector<TSuiteRoute> g_recording_routes;

// A handler is not told which row it belongs to, so the row is found again by path and method. The
// substring search on "GET POST" works because no method name used in the table is contained in
// another.
void Record(TZalefiManager&, const TSuiteRequest& request, TSuiteAnswer& answer) {
  for (const TSuiteRoute& route : g_recording_routes) {
    if (route.path == request.path && Methods(route).find(request.method) != std::string::npos) {
      g_seen.row = &route;
      break;
    }
  }
  g_seen.body_object = request.body_object.dump();
  AnswerJson(answer, TJson{{"ok", true}});
}

class SuiteRouteTable : public testing::TSuiteFixture {
 protected:
  SuiteRouteTable() {
    // Rebuilt for each test, since the globals outlive the fixture and would otherwise carry over
    // what an earlier test left.
    g_recording_routes.assign(SuiteRoutes().begin(), SuiteRoutes().end());
    for (TSuiteRoute& route : g_recording_routes) route.handler = Record;
    g_seen = {};
  }
  TSuiteAnswer Dispatch(const std::string& method, const std::string& path,
                        const std::string& body = "") {
    // Without this reset a request that reaches no handler would still show the previous row, and
    // the checks for null would fail.
    g_seen = {};
    TSuiteAnswer answer;
    DispatchSuiteRoute(g_recording_routes, manager(), method, path, "", body, answer);
    return answer;
  }
};

TEST_F(SuiteRouteTable, AllRowsInOrder) {
  const auto routes = SuiteRoutes();
  // Must stop the test on a mismatch, because the loop indexes the expected rows by the same
  // counter.
  ASSERT_EQ(routes.size(), kExpectedRows.size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(Methods(routes[i]), kExpectedRows[i].first) << "row " << i + 1;
    EXPECT_EQ(routes[i].path, kExpectedRows[i].second) << "row " << i + 1;
  }
  // Ties the constant to a path: counting from 0, open-url is row 14. Inserting or removing a row
  // above it without adjusting the constant would shift which handlers receive a parsed body.
  EXPECT_EQ(std::string(routes[kFirstBodyRoute].path), "/api/zalefi/open-url");
}

TEST_F(SuiteRouteTable, EachMethodReachesItsRowAndOtherMethodsGet404) {
  for (std::size_t i = 0; i < g_recording_routes.size(); ++i) {
    const TSuiteRoute& row = g_recording_routes[i];
    // No row lists PUT, and lower-case "get" shows that methods are matched with their case.
    for (const char* method : {"GET", "POST", "DELETE", "PUT", "get"}) {
      const bool listed = Methods(row).find(method) != std::string::npos;
      const TSuiteAnswer answer = Dispatch(method, row.path);
      if (listed) {
        EXPECT_EQ(answer.status, 200) << method << " " << row.path;
        ASSERT_NE(g_seen.row, nullptr) << method << " " << row.path;
        EXPECT_EQ(g_seen.row->path, std::string(row.path));
        continue;
      }
      // A path can own several rows: customers has one each for GET, DELETE and POST. POST tried
      // from the GET row is therefore answered by another row and is no 404; the pair is skipped
      // here and checked when the loop reaches that other row.
      bool other_row_takes_it = false;
      for (const TSuiteRoute& other : g_recording_routes) {
        other_row_takes_it |= other.path == std::string(row.path) &&
                              Methods(other).find(method) != std::string::npos;
      }
      if (other_row_takes_it) continue;
      EXPECT_EQ(answer.status, 404) << method << " " << row.path;
      EXPECT_EQ(answer.body, "{\"ok\":false,\"error\":\"Requested action is not available.\"}");
      EXPECT_EQ(g_seen.row, nullptr) << method << " " << row.path;
    }
  }
}

TEST_F(SuiteRouteTable, BodyObjectIsParsedForTheLaterRowsOnly) {
  // An array is valid JSON but not an object, so the handler gets an empty object, just as it does
  // for broken text further down. Handlers can thus look up members without checking the type
  // first.
  Dispatch("POST", "/api/zalefi/notify", "[1,2,3]");
  EXPECT_EQ(g_seen.body_object, "{}");
  Dispatch("POST", "/api/zalefi/notify", "  {\"title\":\"Hi\"} ");
  EXPECT_EQ(g_seen.body_object, "{\"title\":\"Hi\"}");
  Dispatch("POST", "/api/zalefi/notify", "{broken");
  EXPECT_EQ(g_seen.body_object, "{}");
  // check-update lies before the first body row, so its body is not parsed even though it is a
  // valid object.
  Dispatch("POST", "/api/zalefi/check-update", "{\"a\":1}");
  EXPECT_EQ(g_seen.body_object, "{}") << "early rows get no body object";
}

TEST_F(SuiteRouteTable, UnbuiltAndUnknownRoutesAnswerTheNotAvailableEnvelope) {
  // Anything below "/api/zalefi/" is claimed by the suite, even when no row matches, and gets the
  // 404 envelope. The paths in the second list differ in case, lack the final slash or lie
  // elsewhere; they come back as not taken, which leaves them to other routes.
  for (const char* path : {"/api/zalefi/nothing", "/api/zalefi/notify/extra", "/api/zalefi/"}) {
    const TSuiteAnswer answer = manager().HandleSuiteRequest("POST", path, "", "{}");
    EXPECT_TRUE(answer.taken) << path;
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(answer.body, "{\"ok\":false,\"error\":\"Requested action is not available.\"}");
  }
  for (const char* path : {"/API/zalefi/info", "/api/zalefi", "/api/state"}) {
    EXPECT_FALSE(manager().HandleSuiteRequest("GET", path, "", "").taken) << path;
  }
}

TEST(SuiteQueryValue, FirstItemByNameIgnoringCaseNotDecoded) {
  // "File" matches "file" and comes before the second item, so it wins, and its %20 stays as sent.
  // An item without "=" gives the same empty text as a missing one, so callers cannot tell the two
  // apart.
  EXPECT_EQ(QueryValue("source=local&File=a%20b.zlfbkp&file=second", "file"), "a%20b.zlfbkp");
  EXPECT_EQ(QueryValue("reference=", "reference"), "");
  EXPECT_EQ(QueryValue("flag&x=1", "flag"), "");
  EXPECT_EQ(QueryValue("x=1", "missing"), "");
  EXPECT_EQ(QueryValue("", "x"), "");
}

TEST(SuiteServer, SuiteRoutesAnswerThroughTheServerForEveryMethod) {
  testing::TTestServer server;
  const testing::THttpResult post = server.Post("/api/zalefi/nothing-here", "{}");
  EXPECT_EQ(post.status, 404);
  // Through the server the body ends in a line break, which the answer taken directly from the
  // manager does not have.
  EXPECT_EQ(post.body, "{\"ok\":false,\"error\":\"Requested action is not available.\"}\r\n");
  // DELETE with a query string shows that the server passes on more than GET and POST, and that
  // the query does not disturb the path match.
  const testing::THttpResult removal =
      testing::HttpRequest(server.port(), "DELETE", "/api/zalefi/customers?id=1");
  EXPECT_EQ(removal.status, 200);
  EXPECT_EQ(removal.body, "{\"ok\":true,\"customers\":[]}\r\n");
  EXPECT_EQ(removal.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(server.Get("/api/state").status, 200) << "laundry routes still answer";
}

}  // namespace
}  // namespace zalefi::uzalefi
