// Cloud sync against a fake relay on the loopback: what is pushed, what is
// replayed (and what never is), what is stored, and every failure's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_http_server.h"
#include "tests/support/suite_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/safety/cloud_sync.h"
#include "uzalefi/safety/sync_replay.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::TFakeHttpServer;
using zalefi::testing::TFakeReply;
using zalefi::testing::THttpResult;
using zalefi::testing::TRecordedRequest;
using zalefi::testing::TTestServer;

// Follows a sync from the first push to the stored settings. That push sends the shop's state and
// asks for the queue; allowed actions are replayed against the program's own local API, and a
// second push carries the new state if some were applied. CloudSyncHttp runs the whole server
// against a fake relay, while CloudSyncLocal fakes the local API as well, to see which requests a
// replay makes. An action's id is remembered once it has been applied, so repeated deliveries are
// part of many tests.
const TJson kOrderAction = {
    {"id", "phone-1-0001"},
    {"method", "post"},
    {"path", "/api/order"},
    {"body", {{"customer_name", "Wanjiru"}, {"service_name", "Shirt press"}, {"qty", 2},
              {"unit_price", 150}}}};

// Turns staff access on with an owner who has a PIN, as the staff screen does.
const TJson kStaffAccessOn = {
    {"enabled", true},
    {"users", TJson::array({{{"id", "usr-admin"}, {"name", "Owner"}, {"username", "admin"},
                             {"roleId", "admin"}, {"pin", "2468"}}})}};

// With exceptions switched off, text that is not JSON gives a discarded value, so a bad body does
// not throw here.
TJson Parse(const std::string& text) { return TJson::parse(text, nullptr, false); }

bool HasOrderFor(const TJson& state, const std::string& customer) {
  // A state without orders falls back to an empty array, so the answer is then false.
  for (const TJson& order : state.value("orders", TJson::array())) {
    if (order.value("customer_name", "") == customer) return true;
  }
  return false;
}

// The real server with a fake relay as its vendor base; the relay answers
// from replies_ in turn, then {"ok":true}.
class CloudSyncHttp : public ::testing::Test {
 protected:
  CloudSyncHttp() {
    ::setenv("XDG_CONFIG_HOME", config_.file("config").c_str(), 1);
    ::setenv("ZALEFI_API_BASE", relay_.Url().c_str(), 1);
    // The server starts only after both variables are set. Otherwise it could read the user's real
    // settings or call the real service instead of the fake relay.
    server_ = std::make_unique<TTestServer>();
  }
  ~CloudSyncHttp() override {
    // The server stops before the variables are removed, so nothing it still has running can fall
    // back to the real address.
    server_.reset();
    ::unsetenv("ZALEFI_API_BASE");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  TFakeReply NextReply() {
    // The relay asks for replies while the test is waiting in its own call, so the position is
    // guarded. Only a queued reply moves next_; the default answer does not. A reply appended
    // later in a test is therefore still the next one handed out.
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ < replies_.size()) return replies_[next_++];
    return {200, "{\"ok\":true}", {}};
  }
  std::vector<TJson> Pushes() const {
    std::vector<TJson> pushes;
    for (const TRecordedRequest& r : relay_.Requests()) pushes.push_back(Parse(r.body));
    return pushes;
  }
  // An empty body makes the server use the code and password it has stored.
  THttpResult SyncNow(const TJson& body = TJson::object()) {
    return server_->Post("/api/zalefi/sync/cloud-now", body.dump());
  }
  // With staff access on, reading the tickets needs a session.
  int OrderCount(const std::string& token = "") {
    const std::string target = token.empty() ? "/api/state" : "/api/state?_zlf_tok=" + token;
    return static_cast<int>(Parse(server_->Get(target).body)["orders"].size());
  }

  zalefi::testing::TTempDir config_;
  // These three are used by the relay's callback and so are declared before relay_. Members are
  // destroyed in reverse order, which ends the relay while they still exist.
  std::mutex mutex_;
  std::vector<TFakeReply> replies_;
  std::size_t next_ = 0;
  // Only the sync exchange takes the queued replies: the program's own update
  // check reaches the same base address at a time of its choosing.
  TFakeHttpServer relay_{[this](const TRecordedRequest& request) {
    if (request.target.find("/cloud-sync/") == std::string::npos) {
      return TFakeReply{200, "{\"ok\":true}", {}};
    }
    return NextReply();
  }};
  std::unique_ptr<TTestServer> server_;
};

TEST_F(CloudSyncHttp, PushesOnceWithoutActionsAndStoresTheCodeUpperCase) {
  const THttpResult first = SyncNow({{"syncRoomCode", " shop7 "}, {"syncPasskey", "kitenge"}});
  ASSERT_EQ(first.status, 200) << first.body;
  const TJson answer = Parse(first.body);
  EXPECT_EQ(answer["roomCode"], "SHOP7");
  EXPECT_EQ(answer["appliedMobileActions"], 0);
  EXPECT_EQ(answer["message"], "Cloud Sync completed (0 mobile action(s) merged).");
  EXPECT_EQ(answer["syncedAt"].get<std::string>().size(), 8u);

  const auto requests = relay_.Requests();
  // No action was applied, so the state has not changed and no second push follows.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/suite/zalefi-laundry-pos/cloud-sync/push");
  const TJson push = Parse(requests[0].body);
  // The members are compared in the order in which they were written. A JSON type that sorts its
  // keys would put consume_queue first, so TJson has to keep the order of insertion.
  std::vector<std::string> members;
  for (const auto& item : push.items()) members.push_back(item.key());
  EXPECT_EQ(members, (std::vector<std::string>{"room_code", "passkey", "machine_id",
                                               "consume_queue", "state"}));
  EXPECT_EQ(push["room_code"], "SHOP7");
  EXPECT_EQ(push["passkey"], "kitenge");
  EXPECT_EQ(push["consume_queue"], true);
  EXPECT_TRUE(push["state"].contains("orders"));

  // The stored code and password serve the next exchange; the password is
  // never in the file in clear.
  std::ifstream file(server_->app_folder() + "data/zalefi_integrations.json");
  // The extra parentheses around the first iterator are needed: without them the line could be
  // read as the declaration of a function.
  const std::string stored((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(stored.find("\"SHOP7\""), std::string::npos);
  EXPECT_NE(stored.find("lastCloudSyncAt"), std::string::npos);
  EXPECT_EQ(stored.find("kitenge"), std::string::npos);
  ASSERT_EQ(SyncNow().status, 200);
  // The password comes back in full, so the stored form must be one that can be turned back; a
  // one-way hash would not do.
  EXPECT_EQ(Pushes().at(1)["passkey"], "kitenge");
}

TEST_F(CloudSyncHttp, AQueuedOrderArrivesOnceAndIsInTheSecondPush) {
  // Just one of these eight entries may take effect. The second copy of the order has an id
  // already applied, and the others name a route that is not open to replay, lack the /api/ prefix
  // or are not an object at all.
  const TJson queued = TJson::array({
      kOrderAction,
      kOrderAction,  // delivered twice by the relay
      {{"path", "/api/zalefi/sync/cloud-now"}},
      {{"path", "/api/zalefi/rbac/save"}, {"body", kStaffAccessOn}},
      // The client would fold this into "/api/zalefi/rbac/save".
      {{"path", "/api/state/../zalefi/rbac/save"}, {"body", kStaffAccessOn}},
      {{"path", "/api/zalefi/integrations"}, {"body", {{"syncRoomCode", "EVIL"}}}},
      {{"path", "/state"}},
      "not an action",
  });
  // The replies are used in order: the first push, the second push that follows the applied order,
  // and the later exchange that delivers the same order again.
  replies_ = {{200, TJson{{"ok", true}, {"queued_actions", queued}}.dump(), {}},
              {200, "{\"ok\":true}", {}},
              {200, TJson{{"ok", true}, {"queued_actions", {kOrderAction}}}.dump(), {}}};
  const THttpResult synced = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"}});
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(Parse(synced.body)["appliedMobileActions"], 1);
  EXPECT_EQ(Parse(synced.body)["message"], "Cloud Sync completed (1 mobile action(s) merged).");

  auto pushes = Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  // The first push leaves before the replay, so the new order can only be in the second one.
  EXPECT_FALSE(HasOrderFor(pushes[0]["state"], "Wanjiru"));
  // The queue was already taken with the first push; this one only brings the new state.
  EXPECT_EQ(pushes[1]["consume_queue"], false);
  EXPECT_TRUE(HasOrderFor(pushes[1]["state"], "Wanjiru"));
  EXPECT_EQ(OrderCount(), 1);
  // Staff access is still off, so neither of the two queued attempts to switch it on got through.
  EXPECT_EQ(Parse(server_->Get("/api/zalefi/rbac/config").body).value("enabled", false), false);

  // The relay hands the same action over again after a lost answer.
  const THttpResult again = SyncNow();
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(Parse(again.body)["appliedMobileActions"], 0);
  // The repeated action applied nothing, so this exchange adds one push and not two: 2 + 1 = 3.
  EXPECT_EQ(Pushes().size(), 3u);
  EXPECT_EQ(OrderCount(), 1);
}

TEST_F(CloudSyncHttp, AQueuedTicketWithItemsArrivesWithItsGarments) {
  const TJson action = {
      {"id", "phone-1-0002"},
      {"path", "/api/order"},
      {"body",
       {{"customer_name", "Wanjiru"},
        {"items",
         {{{"serviceName", "Shirt"}, {"qty", 2}, {"unitPrice", 150},
           {"extras", {{{"name", "Rush"}, {"amount", 50}}}}},
          {{"serviceName", "Kitenge"}, {"unitPrice", 400}, {"description", "Blue print"}}}}}}};
  replies_ = {{200, TJson{{"ok", true}, {"queued_actions", {action}}}.dump(), {}}};
  const THttpResult synced = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"}});
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(Parse(synced.body)["appliedMobileActions"], 1);

  const TJson order = Parse(server_->Get("/api/orders?q=lw-2026-001-2").body)["orders"].at(0);
  EXPECT_EQ(order["customer_name"], "Wanjiru");
  EXPECT_EQ(order["total_amount"], 750);
  ASSERT_EQ(order["items"].size(), 2u);
  // Two shirts at 150 make 300, and the extra is added once for the line, not for each piece: 300
  // + 50 = 350. The second garment has no qty and counts as one at 400, which gives the total of
  // 750.
  EXPECT_EQ(order["items"][0]["line_total"], 350);
  EXPECT_EQ(order["items"][1]["description"], "Blue print");
  // The state pushed back to the relay carries the garments as well.
  EXPECT_EQ(Pushes().at(1)["state"]["orders"].at(0)["items"], order["items"]);
}

TEST_F(CloudSyncHttp, RelayRefusalsAndFailuresStoreNothing) {
  struct Case {
    TFakeReply reply;
    int status;
    std::string body;
  };
  // A refusal sent with status 200 becomes a 422, while the relay's own 401 is passed on; both
  // keep the relay's text. A body that is not JSON, or is JSON but not an object, gives a 502 with
  // a general message.
  const std::vector<Case> cases = {
      {{200, "{\"ok\":false,\"error\":\"Wrong code\"}", {}}, 422, "{\"ok\":false,\"error\":\"Wrong code\"}"},
      {{401, "{\"ok\":false,\"error\":\"Wrong password\"}", {}}, 401,
       "{\"ok\":false,\"error\":\"Wrong password\"}"},
      {{200, "<html>busy</html>", {}}, 502,
       "{\"ok\":false,\"error\":\"Could not complete Cloud Sync right now. Please try again.\"}"},
      {{200, "[1,2]", {}}, 502,
       "{\"ok\":false,\"error\":\"Could not complete Cloud Sync right now. Please try again.\"}"},
  };
  for (const Case& c : cases) {
    // A failed exchange takes exactly one reply, so appending one in each round keeps the replies
    // in step with the cases.
    replies_.push_back(c.reply);
    const THttpResult result = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"}});
    EXPECT_EQ(result.status, c.status) << c.reply.body;
    EXPECT_EQ(result.body, c.body + "\r\n");  // text answers end with CR LF
  }
  ::setenv("ZALEFI_API_BASE", "http://127.0.0.1:1", 1);
  // The base address was changed while the server is running, and the next exchange already
  // follows it. Nothing is expected to listen on port 1, so the connection itself fails.
  const THttpResult unreachable = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"}});
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_EQ(Parse(unreachable.body)["error"],
            "Could not connect to Zalefi Cloud Sync. Please check your internet connection.");
  // The relay is still out of reach, yet the answer is 422 and not 502: the length of the code is
  // checked before a connection is tried.
  const THttpResult short_code = SyncNow({{"syncRoomCode", "AB"}, {"syncPasskey", "kitenge"}});
  EXPECT_EQ(short_code.status, 422);
  EXPECT_EQ(Parse(short_code.body)["error"],
            "Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.");
  std::ifstream file(server_->app_folder() + "data/zalefi_integrations.json");
  const std::string stored((std::istreambuf_iterator<char>(file)), {});
  // A file that was never written reads as empty text, which passes as well, since the point is
  // only that no failed exchange left its code behind.
  EXPECT_EQ(stored.find("SHOP7"), std::string::npos);
}

// A relay answering 401 or 500 has handed nothing over, whatever its body
// says: no queued action is replayed and no setting is stored.
TEST_F(CloudSyncHttp, ARelayErrorStatusIsNeverAnExchange) {
  for (const int status : {401, 500}) {
    // The body looks like a good exchange with one order to replay, so only the status can tell
    // the server to ignore it.
    replies_.push_back(
        {status, TJson{{"ok", true}, {"queued_actions", {kOrderAction}}}.dump(), {}});
    const THttpResult result = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"}});
    EXPECT_EQ(result.status, status) << result.body;
    EXPECT_EQ(OrderCount(), 0) << status;
  }
  std::ifstream file(server_->app_folder() + "data/zalefi_integrations.json");
  const std::string stored((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(stored.find("SHOP7"), std::string::npos);
}

TEST_F(CloudSyncHttp, ActionsTheGateRefusesAreReportedAndApplyOnALaterDelivery) {
  ASSERT_EQ(server_->Post("/api/zalefi/rbac/save", kStaffAccessOn.dump()).status, 200);
  const THttpResult login =
      server_->Post("/api/zalefi/rbac/login", TJson{{"username", "admin"}, {"pin", "2468"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = Parse(login.body)["token"];

  // Queued without a session: the gate refuses it, and says so.
  replies_ = {{200, TJson{{"ok", true}, {"queued_actions", {kOrderAction}}}.dump(), {}}};
  // The token lets the sync request itself through the gate. It is not lent to the queued order,
  // which has to bring a session of its own.
  const THttpResult refused = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"},
                                       {"_zlfToken", token}});
  // A refused action does not make the exchange fail; it only shows in the second count.
  ASSERT_EQ(refused.status, 200) << refused.body;
  EXPECT_EQ(Parse(refused.body)["appliedMobileActions"], 0) << refused.body;
  EXPECT_EQ(Parse(refused.body)["refusedMobileActions"], 1) << refused.body;
  EXPECT_EQ(OrderCount(token), 0);

  // The same action comes again with its member's session: its id was not
  // spent on the refusal, so it applies now.
  TJson signed_in = kOrderAction;
  signed_in["body"]["_zlfToken"] = token;
  replies_.push_back({200, TJson{{"ok", true}, {"queued_actions", {signed_in}}}.dump(), {}});
  // The code and password were stored by the exchange above although its action was refused, so
  // only the session is sent now.
  const THttpResult applied = SyncNow({{"_zlfToken", token}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(Parse(applied.body)["appliedMobileActions"], 1);
  EXPECT_EQ(Parse(applied.body)["refusedMobileActions"], 0);
  EXPECT_EQ(OrderCount(token), 1);
}

TEST_F(CloudSyncHttp, WithStaffAccessOnOnlyActionsCarryingASessionPass) {
  ASSERT_EQ(server_->Post("/api/zalefi/rbac/save", kStaffAccessOn.dump()).status, 200);
  const THttpResult login =
      server_->Post("/api/zalefi/rbac/login", TJson{{"username", "admin"}, {"pin", "2468"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = Parse(login.body)["token"];

  replies_ = {{200, TJson{{"ok", true}, {"queued_actions", {kOrderAction}}}.dump(), {}}};
  const THttpResult synced = SyncNow({{"syncRoomCode", "SHOP7"}, {"syncPasskey", "kitenge"},
                                      {"_zlfToken", token}});
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(OrderCount(token), 0);

  // A phone on the shop network hands its waiting actions over with its
  // member's session in each one; the gate lets those through and only those.
  TJson signed_in = kOrderAction;
  // Both copies get new ids, so that neither can be taken for a repeat of another action.
  signed_in["id"] = "phone-1-0002";
  signed_in["body"]["_zlfToken"] = token;
  TJson stale = kOrderAction;
  stale["id"] = "phone-1-0003";
  stale["body"]["_zlfToken"] = "not-a-session";
  const THttpResult handed = server_->Post(
      "/api/zalefi/sync/import",
      TJson{{"_zlfToken", token}, {"actions", TJson::array({signed_in, stale})}}.dump());
  // The import answers 200 even though one of the two actions has no valid session; the order
  // count below shows that only the other was applied.
  ASSERT_EQ(handed.status, 200) << handed.body;
  EXPECT_EQ(OrderCount(token), 1);
}

// Replay and the local routes with the program's own server played by a fake
// that records what reaches it.
class CloudSyncLocal : public zalefi::testing::TSuiteFixture {
 protected:
  // Pointing the manager at the fake's port sends replayed actions and state reads there. Both
  // fakes are members and so are already running when this body starts.
  CloudSyncLocal() {
    ::setenv("ZALEFI_API_BASE", relay_.Url().c_str(), 1);
    manager().Port = local_.port();
  }
  ~CloudSyncLocal() override { ::unsetenv("ZALEFI_API_BASE"); }

  // Plays the local API: state reads get what the test has set, /api/refused gives 401 until
  // refuse_ is cleared, and /api/fails gives 500 each time. Other requests succeed with an empty
  // object.
  TFakeReply Local(const TRecordedRequest& request) {
    if (request.target.starts_with("/api/state?")) return {state_status_, state_body_, {}};
    if (request.target == "/api/refused" && refuse_) return {401, "{\"ok\":false}", {}};
    return {request.target == "/api/fails" ? 500 : 200, "{}", {}};
  }

  // Atomic, because the test clears it while the fake server's callback may read it from another
  // thread.
  std::atomic<bool> refuse_{true};
  int state_status_ = 200;
  std::string state_body_ = "{\"orders\":[]}";
  TFakeHttpServer local_{[this](const TRecordedRequest& r) { return Local(r); }};
  TFakeHttpServer relay_{[](const TRecordedRequest&) { return TFakeReply{200, "{\"ok\":true}", {}}; }};
};

TEST_F(CloudSyncLocal, ReplaySendsEachAllowedActionAsItsBodySays) {
  // The first four are sent and the other eleven never leave. Those are closed routes, a method
  // that is not allowed, paths with a query, a fragment or dot segments, and an empty path. The
  // last has line breaks in its method, which would add lines of their own to the HTTP request.
  const TJson actions = TJson::array({
      {{"path", "/api/order"}, {"body", TJson::array({1, 2})}},
      {{"method", " put "}, {"path", " /api/order-status "}, {"body", "{\"id\":3}"}},
      {{"path", "/api/fails"}, {"body", {{"a", 1}}}},
      {{"path", "/api/zalefi/customers"}, {"body", {{"name", "Otieno"}}}},
      {{"method", "DELETE"}, {"path", "/api/zalefi/customers?id=1"}},
      {{"path", "/api/zalefi/backup/restore"}},
      {{"path", "/api/zalefi/sync/import"}},
      {{"path", "/api/settings"}, {"body", {{"mpesa_till", "999999"}}}},
      {{"path", "/api/service?id=1"}, {"body", {{"price", 1}}}},
      {{"path", "/api/preset#top"}},
      {{"path", "/suite/staff"}},
      {{"path", ""}},
      {{"path", "/api/order/../zalefi/backup/restore"}},
      {{"path", "/api/./order"}},
      {{"method", "POST /api/zalefi/rbac/save HTTP/1.1\r\nX-A: b"}, {"path", "/api/order"}},
  });
  const TReplayCounts counts = ReplayActions(manager(), actions);
  // Both counts cover only the actions that were sent, 3 + 1 = 4; the ones held back appear in
  // neither.
  EXPECT_EQ(counts.applied, 3);
  EXPECT_EQ(counts.refused, 1) << "the local API answered /api/fails with a 500";
  const auto sent = local_.Requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].method, "POST");
  // A body that is an array is not passed on; an empty object takes its place.
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(sent[1].target, "/api/order-status");
  // A body that is already text goes out as it stands. Dumping it as JSON would wrap it in quotes
  // and escape it.
  EXPECT_EQ(sent[1].body, "{\"id\":3}");
  EXPECT_EQ(sent[2].body, "{\"a\":1}");
  EXPECT_EQ(sent[3].target, "/api/zalefi/customers");
  EXPECT_EQ(sent[3].Header("Content-Type"), "application/json");
}

// Corrections queued on a phone replay like the other laundry writes; the
// gate still decides, on their arrival, who may void.
TEST(SyncReplayRules, CorrectionsReplayLikeTheOtherLaundryWrites) {
  for (const char* path : {"/api/order", "/api/order-amend", "/api/order-void",
                           "/api/order-reissue"}) {
    EXPECT_TRUE(IsReplayableAction("POST", path)) << path;
  }
  // The path begins like an allowed one but would lead to the settings once its dots are resolved.
  EXPECT_FALSE(IsReplayableAction("POST", "/api/order-void/../settings"));
}

TEST_F(CloudSyncLocal, RefusedActionsAreNotSpentAndIdlessOnesApplyOncePerAction) {
  // The payment has no id, so two equal ones in a single delivery have to be told apart by
  // something other than their content.
  const TJson payment = {{"path", "/api/order-pay"}, {"body", {{"id", 7}, {"amount", 100}}}};
  const TJson actions = TJson::array({
      {{"id", "phone-1-0009"}, {"path", "/api/refused"}},
      {{"path", "/api/fails"}},
      payment,
      payment,  // queued twice on purpose: two payments
  });
  const TReplayCounts first = ReplayActions(manager(), actions);
  EXPECT_EQ(first.applied, 2);
  // The 401 and the 500 both count as refused, and neither marks its action as done.
  EXPECT_EQ(first.refused, 2);
  EXPECT_EQ(local_.Requests().size(), 4u);

  // Delivered again (the relay kept its queue): the refused ones go out once
  // more, the payments already applied do not.
  refuse_ = false;
  const TReplayCounts second = ReplayActions(manager(), actions);
  EXPECT_EQ(second.applied, 1);
  EXPECT_EQ(second.refused, 1);
  const auto sent = local_.Requests();
  // Four requests from the first delivery and two from the second, since both payments are
  // remembered even without an id.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[4].target, "/api/refused");
  EXPECT_EQ(sent[5].target, "/api/fails");

  EXPECT_EQ(ReplayActions(manager(), actions).applied, 0);
  EXPECT_EQ(local_.Requests().size(), 7u) << "only the failing action is tried again";
}

TEST_F(CloudSyncLocal, AFailedStateReadIsNeverPushed) {
  state_status_ = 500;
  state_body_ = "{\"ok\":false,\"error\":\"database is locked\"}";
  const TJson exported = GetJson("/api/zalefi/sync/export");
  // The export still answers ok when the state cannot be read, but leaves the state out instead of
  // passing on the error text in its place.
  EXPECT_EQ(exported["ok"], true);
  EXPECT_EQ(exported["version"], "1.2.0");
  EXPECT_FALSE(exported.contains("state"));

  const TSuiteAnswer synced = CloudSyncNow(manager(), "SHOP7", "kitenge");
  EXPECT_EQ(synced.status, 500);
  EXPECT_EQ(synced.body,
            "{\"ok\":false,\"error\":\"Could not read local application state for cloud sync.\"}");
  // The failed read ends the exchange before the relay is contacted, so the error body cannot be
  // sent there as the shop's state.
  EXPECT_TRUE(relay_.Requests().empty());
}

TEST_F(CloudSyncLocal, ImportAnswersTheCountAndTheFreshState) {
  const TSuiteAnswer answer = Post("/api/zalefi/sync/import",
                                   "{\"actions\":[{\"path\":\"/api/order\"},{\"path\":\"/x\"}]}");
  // The path /x is not open to replay and is counted neither as applied nor as refused. The state
  // comes from the local API and is returned with the counts, which spares the caller a second
  // request.
  EXPECT_EQ(answer.body,
            "{\"ok\":true,\"appliedCount\":1,\"refusedCount\":0,\"state\":{\"orders\":[]}}");
}

TEST_F(CloudSyncLocal, TheRefreshStepSyncsOnlyWhenSwitchedOn) {
  std::string error;
  TJson store = LoadIntegrations(manager());
  store["syncRoomCode"] = "SHOP7";
  store["syncPasskey"] = "kitenge";
  // The code and password are both in place, so the switch alone must keep the step from
  // contacting the relay.
  store["cloudSyncEnabled"] = false;
  ASSERT_TRUE(SaveIntegrations(manager(), store, error)) << error;
  CloudSyncStep(manager());
  EXPECT_TRUE(relay_.Requests().empty());

  store["cloudSyncEnabled"] = true;
  ASSERT_TRUE(SaveIntegrations(manager(), store, error)) << error;
  CloudSyncStep(manager());
  ASSERT_EQ(relay_.Requests().size(), 1u);
  // The step is given no password, so this one was read back from the saved settings and reached
  // the relay in its plain form.
  EXPECT_EQ(Parse(relay_.Requests()[0].body)["passkey"], "kitenge");
}

}  // namespace
}  // namespace zalefi::uzalefi
