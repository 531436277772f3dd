// Requests from web pages of other origins and to host names this machine
// does not answer to are refused before any route runs; phone apps and
// scripts (no Origin, no Referer) and the program's own pages are served as
// before.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/http_client.h"
#include "tests/support/test_server.h"
#include "http/origin_checks.h"

namespace zalefi::http {
namespace {

using testing::THttpResult;
using testing::TTestServer;

// The same body is accepted with status 200 further down, so a refusal in these tests cannot be
// due to its content.
const char* kOrder =
    "{\"customer_name\":\"Achieng\",\"service_name\":\"Suit dry clean\",\"qty\":1,\"unit_price\":500}";

TEST(OriginChecks, DecisionsForHostsOriginsAndReferers) {
  // The three lists are the machine's own names, further accepted host names, and accepted
  // origins. Origins are written in full, with scheme and port.
  const TOriginPolicy policy{{"shop-pc", "shop-pc.local"}, {"till.lan"}, {"http://till-2.lan:8080"}};
  struct Case {
    const char* method;
    const char* path;
    THeaderList headers;
    int status;
  };
  const std::vector<Case> cases = {
      // Hosts: IP literals, localhost, the machine's names, listed names.
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}}, 0},
      {"GET", "/api/state", {{"Host", "192.168.1.20:19026"}}, 0},
      {"GET", "/api/state", {{"Host", "[::1]:19026"}}, 0},
      {"GET", "/api/state", {{"Host", "LocalHost:19026"}}, 0},
      {"GET", "/api/state", {{"Host", "shop-pc.local.:19026"}}, 0},
      {"GET", "/api/state", {{"Host", "till.lan"}}, 0},
      {"GET", "/api/state", {}, 0},
      {"GET", "/api/state", {{"Host", "attacker.example:19026"}}, 421},
      {"GET", "/api/state", {{"Host", "127.0.0.1.nip.io:19026"}}, 421},
      {"GET", "/api/state", {{"Host", "127.0.0.1:x"}}, 421},
      {"GET", "/", {{"Host", "attacker.example:19026"}}, 421},
      // Same origin passes; any other origin is refused, the null one too.
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://127.0.0.1:19026"}}, 0},
      {"POST", "/api/order", {{"Host", "127.0.0.1"}, {"Origin", "http://127.0.0.1:80"}}, 0},
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://127.0.0.1:8080"}}, 403},
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://localhost:19026"}}, 403},
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "https://127.0.0.1:19026"}}, 403},
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "null"}}, 403},
      {"POST", "/api/order", {{"Origin", "http://127.0.0.1:19026"}}, 403},
      {"OPTIONS", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://evil.example"}}, 403},
      // Without Origin the Referer names the page.
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}, {"Referer", "http://127.0.0.1:19026/#tickets"}}, 0},
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}, {"Referer", "http://192.168.1.9:19026/x"}}, 403},
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}, {"Referer", "not a url"}}, 403},
      // Neither header: scripts and apps pass, unless the browser says another site sent it.
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}}, 0},
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}, {"Sec-Fetch-Site", "same-origin"}}, 0},
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"GET", "/api/state", {{"Host", "127.0.0.1:19026"}, {"Sec-Fetch-Site", "same-site"}}, 403},
      // The program's own files may be linked from anywhere; nothing else may.
      {"GET", "/", {{"Host", "127.0.0.1:19026"}, {"Referer", "http://evil.example/"}}, 0},
      {"HEAD", "/suite/staff.js", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://evil.example"}}, 0},
      {"POST", "/", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://evil.example"}}, 403},
      // A listed origin passes.
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://till-2.lan:8080"}}, 0},
      {"POST", "/api/order", {{"Host", "127.0.0.1:19026"}, {"Origin", "http://till-2.lan:8081"}}, 403},
  };
  for (const Case& c : cases) {
    THttpRequest request{c.method, c.path, "", "", c.headers};
    const TOriginCheck check = CheckRequestOrigin(request, policy);
    std::string where = std::string(c.method) + " " + c.path;
    // Adds the headers to the message, since many rows share the same method and path.
    for (const auto& [name, value] : c.headers) where += " " + name + "=" + value;
    EXPECT_EQ(check.status, c.status) << where;
    // A reason accompanies a refusal and nothing else; the two must agree in every row.
    EXPECT_EQ(check.reason.empty(), c.status == 0) << where;
  }
}

// The origin to name in the CORS answer is filled only from an Origin header that is on the list.
// The server's own origin passes too but stays unnamed, because a page needs no CORS permission
// for its own server.
TEST(OriginChecks, OnlyAListedOriginIsNamedForCors) {
  // The host lists can stay empty, because the requests below use an IP literal as Host.
  const TOriginPolicy policy{{}, {}, {"http://till-2.lan:8080"}};
  const auto cors = [&](THeaderList headers) {
    return CheckRequestOrigin(THttpRequest{"GET", "/api/state", "", "", std::move(headers)}, policy)
        .cors_origin;
  };
  EXPECT_EQ(cors({{"Host", "127.0.0.1:1"}, {"Origin", "http://till-2.lan:8080"}}), "http://till-2.lan:8080");
  EXPECT_EQ(cors({{"Host", "127.0.0.1:1"}, {"Referer", "http://till-2.lan:8080/page"}}), "")
      << "a Referer alone is no CORS request";
  EXPECT_EQ(cors({{"Host", "127.0.0.1:1"}, {"Origin", "http://127.0.0.1:1"}}), "");
}

// Each name must survive being read back from a Host header unchanged. One kept with capitals or a
// final dot, say, would not equal the host taken from a request.
TEST(OriginChecks, MachineNamesIncludeTheLocalName) {
  const std::vector<std::string> names = MachineHostNames();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(names.back().ends_with(".local")) << names.back();
  for (const std::string& name : names) {
    EXPECT_EQ(HostOfHostHeader(name + ":1"), name) << "names are kept in the Host header's spelling";
  }
}

// Runs a real server on the loopback address, so these tests show what the decisions do to
// answers, stored orders and the refusal log.
class ForeignRequests : public ::testing::Test {
 protected:
  ForeignRequests() { server_.api().SetRefusalLog(log_); }

  // A body is sent as text/plain, one of the types a browser lets any page post without asking
  // first. The refusal therefore has to hit the request itself and not rely on a preflight.
  THttpResult Send(const std::string& method, const std::string& target, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
    return testing::HttpRequest(server_.port(), method, target, body,
                                body.empty() ? "" : "text/plain", headers);
  }
  // Asks over HTTP without an Origin or Referer header, so the count is served even while foreign
  // requests are being refused.
  int OrderCount() {
    const auto state = nlohmann::json::parse(server_.Get("/api/state").body);
    return static_cast<int>(state["orders"].size());
  }
  // The origin has to carry the port of the running server, since a different port makes a
  // different origin.
  std::string Own() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // Declared before the server and so destroyed after it: the server holds on to this stream and
  // must not outlive it.
  std::ostringstream log_;
  TTestServer server_;
};

TEST_F(ForeignRequests, AnotherOriginsPageCanNeitherReadNorWrite) {
  // Same scheme and address, only the port is one higher, which is enough to be another origin.
  const std::string evil = "http://127.0.0.1:" + std::to_string(server_.port() + 1);
  const THttpResult read = Send("GET", "/api/state", "", {{"Origin", evil}});
  EXPECT_EQ(read.status, 403);
  EXPECT_FALSE(read.HasHeader("Access-Control-Allow-Origin"));
  // The status alone would not show whether data leaked, so the body is searched for the orders as
  // well.
  EXPECT_EQ(read.body.find("orders"), std::string::npos);
  // A plain form post: text/plain, no preflight, the Referer names the page.
  EXPECT_EQ(Send("POST", "/api/order", kOrder, {{"Referer", evil + "/form.html"}}).status, 403);
  EXPECT_EQ(Send("POST", "/api/zalefi/rbac/save", "{\"enabled\":true}", {{"Origin", evil}}).status, 403);
  EXPECT_EQ(Send("OPTIONS", "/api/order", "", {{"Origin", evil}}).status, 403);
  EXPECT_EQ(OrderCount(), 0);
  // The refused save must leave no file behind, which shows that its route did not run.
  EXPECT_FALSE(std::filesystem::exists(server_.app_folder() + "data/zalefi_rbac.json"));
  EXPECT_NE(log_.str().find("Refused 403 to 127.0.0.1 (POST /api/order)"), std::string::npos)
      << log_.str();
}

// A client that sends neither header is served but gets no CORS header, and the log stays empty
// because only refusals are written to it.
TEST_F(ForeignRequests, OwnPagesAndHeaderlessClientsAreServedAsBefore) {
  const THttpResult own = Send("POST", "/api/order", kOrder, {{"Origin", Own()}, {"Referer", Own() + "/"}});
  EXPECT_EQ(own.status, 200) << own.body;
  const THttpResult script = Send("POST", "/api/order", kOrder, {});
  EXPECT_EQ(script.status, 200) << script.body;
  EXPECT_FALSE(script.HasHeader("Access-Control-Allow-Origin"));
  EXPECT_EQ(OrderCount(), 2);
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ForeignRequests, AStrangeHostNameGets421) {
  // Written out by hand to control the Host line. Content-Length has to match the body exactly, so
  // it is taken from kOrder.
  const std::string request = "POST /api/order HTTP/1.1\r\nHost: shop.attacker.example:" +
                              std::to_string(server_.port()) +
                              "\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(std::string(kOrder).size()) + "\r\n\r\n" + kOrder;
  const THttpResult r = testing::HttpRaw(server_.port(), request);
  EXPECT_EQ(r.status, 421);
  EXPECT_EQ(OrderCount(), 0);
  EXPECT_NE(log_.str().find("Refused 421 to 127.0.0.1"), std::string::npos) << log_.str();
  // The log also records the host name that was asked for, so an operator can see which name to
  // add to the list.
  EXPECT_NE(log_.str().find("shop.attacker.example"), std::string::npos) << log_.str();
}

TEST(ForeignRequestsListed, AListedOriginGetsCorsAnswersNamingIt) {
  // Both lists come from the server's settings here, so this covers reading them as well as
  // applying them.
  TTestServer server(R"({"allowedOrigins": ["http://till-2.lan:8080"], "allowedHosts": ["pos.shop.lan"]})");
  const std::vector<std::pair<std::string, std::string>> from_till = {{"Origin", "http://till-2.lan:8080"}};
  const THttpResult preflight = testing::HttpRequest(server.port(), "OPTIONS", "/api/order", "", "", from_till);
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "http://till-2.lan:8080");
  // The answer depends on who asks, and Vary tells caches not to hand it to a page of another
  // origin.
  EXPECT_EQ(preflight.Header("Vary"), "Origin");
  const THttpResult read = testing::HttpRequest(server.port(), "GET", "/api/state", "", "", from_till);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.Header("Access-Control-Allow-Origin"), "http://till-2.lan:8080");

  // The name is neither an IP literal nor localhost, so it is accepted because of the allowedHosts
  // entry.
  const THttpResult named = testing::HttpRaw(
      server.port(), "GET /api/state HTTP/1.1\r\nHost: pos.shop.lan:" + std::to_string(server.port()) + "\r\n\r\n");
  EXPECT_EQ(named.status, 200);
}

}  // namespace
}  // namespace zalefi::http
