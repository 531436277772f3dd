// The program's one route table: which rows exist, what each needs, and how
// a suite row is run.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/route_runners.h"
#include "app/route_table.h"
#include "http/body_limits.h"
#include "tests/support/suite_fixture.h"
#include "tests/support/test_server.h"

namespace zalefi::app {
namespace {

using TRow = std::pair<std::string, std::string>;  // methods, path

// The suite's routes as the shop's front end and the later services rely on
// them; the first group is handed no body object, the second its body.
const std::vector<TRow> kSuiteRowsWithoutBody = {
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
    {"GET", "/api/zalefi/backup/protection"},
};
// A path may stand in both lists under different methods: /api/zalefi/customers is read and
// deleted without a body above and written with one here. Order does not matter, since the lists
// are compared as sets, but the method text must be spelled as Methods joins it, with one blank
// between two methods.
const std::vector<TRow> kSuiteRowsWithBody = {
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
};

// Joins a row's methods in the order the row names them: GET and POST give "GET POST", POST and a
// null second slot give "POST". The first slot must be set, because a std::string cannot be built
// from a null pointer.
std::string Methods(const TRoute& route) {
  std::string text = route.methods[0];
  if (route.methods[1] != nullptr) text += std::string(" ") + route.methods[1];
  return text;
}

std::vector<std::string> MethodsOf(const TRoute& route) {
  std::vector<std::string> methods;
  for (const char* method : route.methods) {
    if (method != nullptr) methods.emplace_back(method);
  }
  return methods;
}

// Picks the suite's rows by their lock, not by their path. Being a set, the result hides a row
// listed twice; NoRequestMatchesTwoRows is what notices that.
std::set<TRow> SuiteRows(TBodyUse body) {
  std::set<TRow> rows;
  for (const TRoute& route : Routes()) {
    if (route.lock == TRouteLock::kSuite && route.body == body) {
      rows.emplace(Methods(route), route.path);
    }
  }
  return rows;
}

TEST(RouteTable, EverySuiteRouteIsThereAndTheLaterOnesGetTheirBody) {
  // Equality of sets fails both ways: for a listed route that the table lacks and for a table row
  // that no list names. A new suite route therefore needs its line in one of the two lists.
  EXPECT_EQ(SuiteRows(TBodyUse::kNone),
            std::set<TRow>(kSuiteRowsWithoutBody.begin(), kSuiteRowsWithoutBody.end()));
  EXPECT_EQ(SuiteRows(TBodyUse::kJsonObject),
            std::set<TRow>(kSuiteRowsWithBody.begin(), kSuiteRowsWithBody.end()));
  EXPECT_TRUE(SuiteRows(TBodyUse::kRaw).empty());
}

// A request may match one row only, so no row's position can decide which
// handler answers it.
TEST(RouteTable, NoRequestMatchesTwoRows) {
  const auto routes = Routes();
  for (std::size_t i = 0; i < routes.size(); ++i) {
    for (std::size_t j = i + 1; j < routes.size(); ++j) {
      const TRoute& a = routes[i];
      const TRoute& b = routes[j];
      const std::string pa = a.path;
      const std::string pb = b.path;
      // Two rows can meet on a path when the paths are equal or when a prefix row's path begins
      // the other's. A prefix row /api/receipt/ would so overlap an exact row /api/receipt/x,
      // whichever of the two comes first in the table.
      const bool paths_overlap = pa == pb || (a.path_is_prefix && pb.starts_with(pa)) ||
                                 (b.path_is_prefix && pa.starts_with(pb));
      if (!paths_overlap) continue;
      // Overlapping paths are allowed as long as no method is shared, which is how GET and POST of
      // /api/cashup can be two rows.
      for (const std::string& method : MethodsOf(a)) {
        const auto other = MethodsOf(b);
        EXPECT_EQ(std::find(other.begin(), other.end(), method), other.end())
            << method << " " << pa << " and " << pb;
      }
    }
  }
}

// Each row's lock fits its handler: the store is only reached under the
// laundry lock, files need none, suite handlers take the suite's own.
TEST(RouteTable, EveryRowNamesTheLockItsHandlerNeedsAndABodyLimit) {
  for (const TRoute& route : Routes()) {
    SCOPED_TRACE(Methods(route) + " " + route.path);
    EXPECT_GT(route.body_limit, 0u);
    // A closing slash marks a prefix row, with "/" itself as the exception: taken as a prefix it
    // would match every path that starts with a slash.
    const bool prefix_names_folder = std::string(route.path).ends_with("/");
    EXPECT_EQ(route.path_is_prefix, prefix_names_folder && std::string(route.path) != "/");
    const bool is_static = std::holds_alternative<TStaticRoute>(route.handler);
    const bool is_suite = std::holds_alternative<uzalefi::TSuiteHandler>(route.handler);
    const TRouteLock expected = is_static  ? TRouteLock::kNone
                                : is_suite ? TRouteLock::kSuite
                                           : TRouteLock::kLaundryStore;
    EXPECT_EQ(route.lock, expected);
    // A laundry handler of a body object is only ever given one read before the lock.
    EXPECT_EQ(std::holds_alternative<TLaundryBodyRoute>(route.handler),
              route.lock == TRouteLock::kLaundryStore && route.body == TBodyUse::kJsonObject);
    if (is_static) {
      EXPECT_EQ(route.body, TBodyUse::kNone);
    }
    // Holds in both directions: a suite handler outside the suite's prefix fails here, and so does
    // another handler below it.
    EXPECT_EQ(std::string(route.path).starts_with(uzalefi::kSuiteApiPrefix), is_suite);
  }
}

TEST(RouteTable, FindsExactPathsWithCaseAndFolderPrefixes) {
  const TRoute* notify = FindRoute("POST", "/api/zalefi/notify");
  ASSERT_NE(notify, nullptr);
  EXPECT_EQ(std::string(notify->path), "/api/zalefi/notify");
  // The pointers from FindRoute are compared, not the paths, so this tells whether two requests
  // reach the same row: the scan row takes both methods, while /api/cashup has a row for each.
  EXPECT_EQ(FindRoute("GET", "/api/zalefi/hardware/scan"),
            FindRoute("POST", "/api/zalefi/hardware/scan"));
  EXPECT_NE(FindRoute("GET", "/api/cashup"), FindRoute("POST", "/api/cashup"));
  ASSERT_NE(FindRoute("GET", "/api/receipt/LW-1"), nullptr);
  EXPECT_EQ(std::string(FindRoute("GET", "/api/receipt/LW-1")->path), "/api/receipt/");
  // Each request is a near miss: a method or path in the wrong case, an unlisted method, text
  // after an exact path, or a folder prefix without its closing slash.
  for (const auto& [method, path] : std::vector<TRow>{{"get", "/api/state"},
                                                      {"GET", "/API/state"},
                                                      {"HEAD", "/api/state"},
                                                      {"POST", "/api/zalefi/notify/extra"},
                                                      {"GET", "/api/receipt"},
                                                      {"PUT", "/api/settings"},
                                                      {"GET", "/suite"}}) {
    EXPECT_EQ(FindRoute(method, path), nullptr) << method << " " << path;
  }
}

TEST(RouteTable, BodyLimitsComeFromTheRowsAndAddedRulesWin) {
  http::TBodyLimitTable extra;
  extra.Add({"POST", "/api/settings", 10});
  const http::TBodyLimitTable limits = BodyLimitsOf(Routes(), extra);
  // The query is left out when the rule is looked up, and a method without a row at that path, as
  // GET on restore, falls back to the default limit.
  EXPECT_EQ(limits.For("POST", "/api/zalefi/backup/restore?x=1"), http::kArchiveBodyBytes);
  EXPECT_EQ(limits.For("GET", "/api/zalefi/backup/restore"), http::kDefaultBodyBytes);
  EXPECT_EQ(limits.For("POST", "/api/order"), http::kLaundryWriteBodyBytes);
  EXPECT_EQ(limits.For("POST", "/api/settings"), 10u);
}

// Which body object a suite handler was handed; a handler cannot capture.
std::string g_seen_body_object;

// Leaves the body object as text for the test to compare. dump() writes compact JSON, so blanks
// around or between the parts of the request's body do not show up in the result.
void Record(uzalefi::TZalefiManager&, const uzalefi::TSuiteRequest& request,
            uzalefi::TSuiteAnswer& answer) {
  g_seen_body_object = request.body_object.dump();
  uzalefi::AnswerJson(answer, uzalefi::TJson{{"ok", true}});
}

void Throw(uzalefi::TZalefiManager&, const uzalefi::TSuiteRequest&, uzalefi::TSuiteAnswer&) {
  throw std::runtime_error("broken \"store\"");
}

class SuiteRouteRun : public testing::TSuiteFixture {
 protected:
  // Runs Record through a row made here and returns what it was handed. The row goes to
  // RunSuiteRoute directly, so its path need not be in the route table.
  std::string BodyObjectHanded(TBodyUse use, const std::string& body) {
    const TRoute row{{"POST", nullptr},       "/api/zalefi/x",    false, use,
                     http::kDefaultBodyBytes, TRouteLock::kSuite, Record};
    // Without this, a handler that was not run would leave the previous call's text, and the
    // comparison could pass on it.
    g_seen_body_object.clear();
    const uzalefi::TSuiteAnswer answer =
        RunSuiteRoute(row, manager(), http::THttpRequest{"POST", "/api/zalefi/x", "", body});
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.taken);
    return g_seen_body_object;
  }
};

TEST_F(SuiteRouteRun, TheBodyObjectIsParsedForRowsThatReadOne) {
  // An array is valid JSON but no object, so it is replaced by an empty object just as broken text
  // is; the handler runs in both cases and the answer stays 200.
  EXPECT_EQ(BodyObjectHanded(TBodyUse::kJsonObject, "[1,2,3]"), "{}");
  EXPECT_EQ(BodyObjectHanded(TBodyUse::kJsonObject, "  {\"title\":\"Hi\"} "), "{\"title\":\"Hi\"}");
  EXPECT_EQ(BodyObjectHanded(TBodyUse::kJsonObject, "{broken"), "{}");
  EXPECT_EQ(BodyObjectHanded(TBodyUse::kNone, "{\"a\":1}"), "{}")
      << "no body object unless the row reads one";
}

TEST_F(SuiteRouteRun, AHandlerThatRaisesAnswers500WithTheEnvelope) {
  const TRoute row{{"GET", nullptr},        "/api/zalefi/x",    false, TBodyUse::kNone,
                   http::kDefaultBodyBytes, TRouteLock::kSuite, Throw};
  const uzalefi::TSuiteAnswer answer =
      RunSuiteRoute(row, manager(), http::THttpRequest{"GET", "/api/zalefi/x", "", ""});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "{\"ok\":false,\"error\":\"broken \\\"store\\\"\"}");
}

TEST_F(SuiteRouteRun, UnbuiltAndUnknownRoutesAnswerTheNotAvailableEnvelope) {
  // Below the prefix the suite takes the request even when no row matches, and answers 404 itself.
  // The paths of the second loop lie outside the prefix, one by its case, one for want of the
  // closing slash and one altogether, and come back with taken false.
  for (const char* path : {"/api/zalefi/nothing", "/api/zalefi/notify/extra", "/api/zalefi/"}) {
    const uzalefi::TSuiteAnswer answer = AnswerSuiteRequest(manager(), "POST", path, "", "{}");
    EXPECT_TRUE(answer.taken) << path;
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(answer.body, "{\"ok\":false,\"error\":\"Requested action is not available.\"}");
  }
  for (const char* path : {"/API/zalefi/info", "/api/zalefi", "/api/state"}) {
    EXPECT_FALSE(AnswerSuiteRequest(manager(), "GET", path, "", "").taken) << path;
  }
  // A listed path asked with another method is not available either.
  EXPECT_EQ(AnswerSuiteRequest(manager(), "PUT", "/api/zalefi/customers", "", "").status, 404);
}

TEST(SuiteServer, SuiteRoutesAnswerThroughTheServerForEveryMethod) {
  testing::TTestServer server;
  const testing::THttpResult post = server.Post("/api/zalefi/nothing-here", "{}");
  EXPECT_EQ(post.status, 404);
  // Over the wire the JSON text ends in CRLF, which the answer taken straight from
  // AnswerSuiteRequest does not have.
  EXPECT_EQ(post.body, "{\"ok\":false,\"error\":\"Requested action is not available.\"}\r\n");
  const testing::THttpResult removal =
      testing::HttpRequest(server.port(), "DELETE", "/api/zalefi/customers?id=1");
  EXPECT_EQ(removal.status, 200);
  // No customer was added here, so removing id 1 changes nothing and is still answered 200 with
  // the empty list.
  EXPECT_EQ(removal.body, "{\"ok\":true,\"customers\":[]}\r\n");
  EXPECT_EQ(removal.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(server.Get("/api/state").status, 200) << "laundry routes still answer";
}

}  // namespace
}  // namespace zalefi::app
