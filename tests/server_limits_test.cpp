// The listener against hostile clients: body limits by route, the memory for
// bodies, the request deadline and the share of connections of one address.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/route_table.h"
#include "tests/support/http_client.h"
#include "tests/support/test_server.h"
#include "http/body_limits.h"
#include "http/http_server.h"

namespace zalefi::http {
namespace {

using testing::THeldConnection;
using testing::THttpResult;
using testing::TTestServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kUnreadable =
    "{\"ok\":false,\"error\":\"Please check the entered details and try again.\"}\r\n";
const std::string kBusy = "{\"ok\":false,\"error\":\"The server is busy, please try again.\"}\r\n";

std::string Head(const std::string& method, const std::string& path, std::uint64_t length) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// A new order's body, padded with blanks to the given size.
std::string OrderBody(std::size_t size) {
  std::string body = R"({"customerName":"Amina","serviceName":"Wash","qty":1,"unitPrice":100})";
  body.resize(std::max(size, body.size()), ' ');
  return body;
}

TEST(BodyLimitTable, LaundryWritesTakeMoreThanOtherRoutesAndRulesCanBeAdded) {
  const TBodyLimitTable table = app::BodyLimitsOf(app::Routes());
  EXPECT_EQ(table.For("POST", "/api/settings"), kLaundryWriteBodyBytes);
  EXPECT_EQ(table.For("POST", "/api/order?x=1"), kLaundryWriteBodyBytes);
  EXPECT_EQ(table.For("GET", "/api/order"), kDefaultBodyBytes);
  EXPECT_EQ(table.For("POST", "/api/order/x"), kDefaultBodyBytes);
  EXPECT_EQ(table.For("POST", "/nowhere"), kDefaultBodyBytes);

  TBodyLimitTable extended;
  extended.Add({"POST", "/api/archive/*", kArchiveBodyBytes});
  extended.Add({"", "/api/archive/small", 10});
  EXPECT_EQ(extended.For("POST", "/api/archive/restore"), kArchiveBodyBytes);
  EXPECT_EQ(extended.For("PUT", "/api/archive/restore"), kDefaultBodyBytes);
  EXPECT_EQ(extended.For("POST", "/api/archive/small"), 10u);
}

TEST(ApiLimits, OversizedBodiesAreRefusedFromTheirHeadersAlone) {
  TTestServer server;
  struct Case {
    const char* method;
    const char* path;
    std::uint64_t length;
  };
  const Case cases[] = {
      {"POST", "/api/order", kLaundryWriteBodyBytes + 1},
      {"POST", "/api/settings", kLaundryWriteBodyBytes + 1},
      {"POST", "/api/nope", kDefaultBodyBytes + 1},
      {"PUT", "/api/settings", kDefaultBodyBytes + 1},
      {"GET", "/api/state", kDefaultBodyBytes + 1},
      {"POST", "/nowhere", 250 * kMiB},
  };
  for (const Case& c : cases) {
    THeldConnection connection(server.port());
    ASSERT_TRUE(connection.Send(Head(c.method, c.path, c.length)));
    // No body byte is ever sent: the answer comes from the headers.
    const auto started = Clock::now();
    const THttpResult r = connection.Receive(5s);
    EXPECT_LT(Clock::now() - started, 3s) << c.path;
    EXPECT_EQ(r.status, 413) << c.method << " " << c.path << "\n" << r.raw;
  }

  // A logo beyond the limit of other routes fits the settings route.
  const std::string logo = "data:image/png;base64," + std::string(kDefaultBodyBytes + 1000, 'A');
  const THttpResult saved =
      server.Post("/api/settings", "{\"shop_name\":\"Shop\",\"logo_data_uri\":\"" + logo + "\"}");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(server.store().LoadSettings().logo_data_uri, logo);

  // A body within its size but beyond the member limit gets the route's usual answer.
  std::string members = "{";
  for (int i = 0; i < 80000; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  const THttpResult crowded = server.Post("/api/order", members + "}");
  EXPECT_EQ(crowded.status, 400);
  EXPECT_EQ(crowded.body, kUnreadable);
}

TEST(ApiLimits, BodiesBeyondTheMemoryCapAreAnswered503) {
  THttpServerLimits limits;
  limits.bodies_in_memory_bytes = 1000;
  // The holder below sends its body only after the probes: on a loaded machine
  // that can take longer than the usual idle and request deadlines, and a
  // dropped holder would give its memory back before a probe is refused.
  limits.idle_timeout = std::chrono::seconds(120);
  limits.request_timeout = std::chrono::seconds(120);
  TTestServer server(limits);

  // Once the holder's 800 bytes are reserved, a second body of 800 does not
  // fit. A probe read before the holder takes the memory first and the holder
  // is the one refused: then both start over.
  std::optional<THeldConnection> holder;
  THttpResult second;
  for (auto until = Clock::now() + 30s; Clock::now() < until && second.status != 503;) {
    if (!holder) {
      holder.emplace(server.port());
      ASSERT_TRUE(holder->Send(Head("POST", "/api/order", 800)));
      std::this_thread::sleep_for(100ms);
    }
    THeldConnection probe(server.port());
    probe.Send(Head("POST", "/api/order", 800) + OrderBody(800));
    second = probe.Receive(15s);
    if (second.status != 503) holder.reset();
  }
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, kBusy);

  ASSERT_TRUE(holder->Send(OrderBody(800)));
  EXPECT_EQ(holder->Receive().status, 200);
  // The memory is given back once the answer is out.
  THttpResult third;
  for (auto until = Clock::now() + 30s; Clock::now() < until && third.status != 200;) {
    third = server.Post("/api/order", OrderBody(800));
  }
  EXPECT_EQ(third.status, 200);
}

TEST(ApiLimits, ARequestMustArriveInTimeOrKeepUpItsRate) {
  THttpServerLimits limits;
  limits.request_timeout = 1s;
  limits.body_bytes_per_second = 2000;
  TTestServer server(limits);

  // One byte every 100 ms keeps the idle timeout at bay but not the deadline.
  THeldConnection trickle(server.port());
  const auto started = Clock::now();
  bool open = trickle.Send(Head("POST", "/api/order", 1000));
  while (open && Clock::now() - started < 6s) {
    std::this_thread::sleep_for(100ms);
    open = trickle.Send(" ");
  }
  EXPECT_FALSE(open);
  EXPECT_LT(Clock::now() - started, 3s);

  // A body that keeps coming at twice the least rate may take longer.
  const std::string body = OrderBody(8000);
  THeldConnection steady(server.port());
  ASSERT_TRUE(steady.Send(Head("POST", "/api/order", body.size())));
  for (std::size_t sent = 0; sent < body.size(); sent += 400) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(steady.Send(body.substr(sent, 400)));
  }
  EXPECT_EQ(steady.Receive().status, 200);
}

TEST(ApiLimits, OneAddressHoldsAtMostItsShareOfConnections) {
  THttpServerLimits limits;
  limits.connections_per_address = 2;
  TTestServer server(limits);
  const std::string partial = "GET /api/nope HTTP/1.1\r\n";
  auto first = std::make_unique<THeldConnection>(server.port());
  THeldConnection second(server.port());
  ASSERT_TRUE(first->Send(partial));
  ASSERT_TRUE(second.Send(partial));

  const THttpResult third = server.Get("/api/nope");
  EXPECT_EQ(third.status, 503);
  EXPECT_EQ(third.body, kBusy);

  // Another device is served meanwhile.
  THeldConnection other(server.port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.Send("GET /api/nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(other.Receive().status, 404);

  // A closed connection frees its place.
  first.reset();
  THttpResult again;
  for (auto until = Clock::now() + 30s; Clock::now() < until && again.status != 404;) {
    again = server.Get("/api/nope");
  }
  EXPECT_EQ(again.status, 404);
}

}  // namespace
}  // namespace zalefi::http
