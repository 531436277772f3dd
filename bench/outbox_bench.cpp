// Measures the outbox on a database of 200 000 tickets, and checks its budget:
//   a move to Ready that queues the ready message costs at most 1.2 x the
//     same move with ready messages off (medians, moves interleaved);
//   the sender gets 1 000 queued messages through a loopback fake provider
//     that answers each after a fixed pace, at no less than 80 % of the rate
//     that pace allows (plus one poll of the sender);
//   meanwhile every counter answer (a stage move, a ticket look-up, the
//     state document) takes under 100 ms.
//
// Usage: zalefi_outbox_bench [--orders N] [--messages N] [--pace-ms N] [--json FILE]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/dataset.h"
#include "bench/server_process.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/http_client.h"
#include "udb/laundry_db.h"
#include "udb/message_rules.h"

namespace {

using namespace zalefi;
using Clock = std::chrono::steady_clock;
using TJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The defaults ask for 1000 messages at 20 ms each, so about 20 seconds of sending. The number of
// repetitions has no option on the command line. A database must hold enough tickets that are not
// Ready for both measures: twice the repetitions, then the messages plus 50.
struct TOptions {
  int orders = 200000;
  int messages = 1000;
  int pace_ms = 20;
  int reps = 200;
  std::string json_path = "bench/outbox-results.json";
};

// Status 2 tells a run that broke down from status 1, which main returns when a budget is missed.
void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(2);
  }
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because sorting reorders it, and the caller uses the same vector again for the
// ratio.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Ids of tickets that are not Ready, newest first (a collected ticket moves
// back to Ready as any other does).
std::vector<int> MovableTickets(udb::TLaundryDB& store, int count) {
  std::vector<int> ids;
  for (auto rs = store.Query(
           "SELECT id FROM orders WHERE status <> 'Ready' ORDER BY id DESC LIMIT :n;",
           {{"n", std::int64_t{count}}});
       !rs->Eof(); rs->Next()) {
    ids.push_back(rs->Int("id"));
  }
  // Callers index and split the list by the count they asked for, so a shorter list must end the
  // run here.
  Require(static_cast<int>(ids.size()) == count, "not enough tickets to move");
  return ids;
}

// Reads the current rules first and changes one field, so the other rules are written back as they
// were.
void SetReadyMode(udb::TLaundryDB& store, const char* mode) {
  udb::TMessageRules rules = udb::ReadMessageRules(store);
  rules.ready_mode = mode;
  std::string refusal;
  Require(udb::WriteMessageRules(store, rules, refusal), refusal);
}

// Moves to Ready with ready messages off and on, one of each in turn, so both
// meet the same state of the file system and caches.
TJson MeasureQueuingCost(const std::string& db_path, const TOptions& opt) {
  udb::TLaundryDB store(db_path);
  // Two tickets per repetition, so that no ticket is moved twice: repetition 3 uses index 6 with
  // messages off and index 7 with messages on.
  const std::vector<int> ids = MovableTickets(store, opt.reps * 2);
  std::vector<double> off;
  std::vector<double> on;
  for (int i = 0; i < opt.reps; ++i) {
    for (const bool queue : {false, true}) {
      SetReadyMode(store, queue ? udb::kReadyOn : udb::kReadyOff);
      const int id = ids[static_cast<std::size_t>(i * 2 + (queue ? 1 : 0))];
      udb::TOrderRecord order;
      std::string message;
      // The clock starts after the mode has been written and the ticket chosen, so only the move
      // itself is compared.
      const auto start = Clock::now();
      Require(store.UpdateOrderStatus(id, "Ready", "", false, "", "", order, message), message);
      (queue ? on : off).push_back(Ms(Clock::now() - start));
    }
  }
  const auto queued = store.Query("SELECT COUNT(*) AS n FROM message_outbox;")->Int("n");
  // Both directions are checked at once. With 200 repetitions there are 400 moves, and exactly 200
  // messages means that the moves with ready messages off queued none.
  Require(queued == opt.reps, "every move with ready messages on queued one message");
  // Back where it was for the sender's measure.
  store.ExecWrite("DELETE FROM message_outbox;", {});
  // The emptied outbox matters too: MeasureSender compares its counts with the number of messages
  // it queued itself, and leftovers would throw them off.
  SetReadyMode(store, udb::kReadyAuto);
  TJson j;
  j["stage_move_ready_off_ms"] = Median(off);
  j["stage_move_ready_on_ms"] = Median(on);
  j["queuing_ratio"] = Median(on) / Median(off);
  return j;
}

std::string Hhmm(int minutes) {
  // Wraps times across midnight. In C++ the remainder of a negative number is negative, hence the
  // added day: -30 becomes 1410, or 23:30, and 1470 becomes 30, or 00:30.
  minutes = ((minutes % 1440) + 1440) % 1440;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
  return text;
}

testing::THttpResult Post(std::uint16_t port, const std::string& target, const TJson& body) {
  return testing::HttpRequest(port, "POST", target, body.dump(), "application/json");
}

// Counts over HTTP because the running server owns the outbox by then. Each page continues below
// the smallest id of the page before it.
int CountInState(std::uint16_t port, const std::string& state) {
  // Pages of 200 from the newest, until a short page.
  int count = 0;
  std::int64_t before = 0;
  for (;;) {
    const auto r = testing::HttpRequest(
        port, "GET",
        "/api/messages?state=" + state + "&limit=200" +
            (before > 0 ? "&before_id=" + std::to_string(before) : ""));
    Require(r.status == 200, "message log answered " + std::to_string(r.status));
    const TJson j = TJson::parse(r.body);
    const auto& list = j["messages"];
    count += static_cast<int>(list.size());
    // When the total is a multiple of 200 the last page is empty: 1000 messages take five full
    // pages and a sixth with none. Returning here also keeps back() from being called on an empty
    // list.
    if (list.size() < 200) return count;
    before = list.back()["id"].get<std::int64_t>();
  }
}

// The counter's requests while the sender works: the slowest of each kind.
struct TCounterLoad {
  std::atomic<bool> stop{false};
  std::vector<double> moves, lookups, states;
  std::thread thread;

  void Start(std::uint16_t port, std::vector<int> ids) {
    thread = std::thread([this, port, ids = std::move(ids)] {
      std::size_t i = 0;
      while (!stop.load()) {
        const int id = ids[i++ % ids.size()];
        // The time is stored before the status is checked, and any answer other than 200 ends the
        // whole benchmark, so the lists hold only successful requests.
        auto timed = [&](std::vector<double>& into, const std::function<testing::THttpResult()>& call) {
          const auto start = Clock::now();
          const auto r = call();
          into.push_back(Ms(Clock::now() - start));
          Require(r.status == 200, "counter request answered " + std::to_string(r.status));
        };
        // Neither stage is Ready, so this load adds no ready messages to those the sender is
        // measured on.
        timed(moves, [&] {
          return Post(port, "/api/order-status",
                      {{"id", id}, {"status", i % 2 ? "Washing" : "Ironing"}});
        });
        timed(lookups, [&] {
          return testing::HttpRequest(port, "GET", "/api/orders?id=" + std::to_string(id));
        });
        timed(states, [&] { return testing::HttpRequest(port, "GET", "/api/state"); });
        // The pause keeps this to at most 20 rounds of three requests a second, a busy counter
        // rather than a flood.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  // Needs a Start() before it. It must also run before the object goes away, since destroying a
  // std::thread that is still joinable ends the program.
  void Stop() {
    stop = true;
    thread.join();
  }
};

TJson MeasureSender(const fs::path& home, const std::string& db_path, const TOptions& opt) {
  // Declared before the server, so it is destroyed after it and stays reachable for as long as the
  // sender runs. The sleep is the pace: 20 ms an answer allows 50 messages a second, one at a
  // time.
  testing::TFakeHttpServer provider([&](const testing::TRecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(opt.pace_ms));
    return testing::TFakeReply{201, R"({"sid":"SM1"})", {}};
  });
  // Written before the server starts, so that the provider's address is already in place. The
  // temporary stream is flushed and closed at the end of the statement.
  std::ofstream(home / "deployment.json")
      << TJson{{"providerHosts", {{"twilio", provider.Url("/twilio")}}}}.dump();

  std::vector<int> ready_ids;
  std::vector<int> counter_ids;
  {
    udb::TLaundryDB store(db_path);
    // One query supplies both groups, so they cannot overlap: the first 1000 tickets go to Ready
    // and the last 50 serve the counter. The block closes the store before the server opens the
    // same file.
    const std::vector<int> ids = MovableTickets(store, opt.messages + 50);
    ready_ids.assign(ids.begin(), ids.begin() + opt.messages);
    counter_ids.assign(ids.begin() + opt.messages, ids.end());
  }
  const std::uint16_t port = testing::FindFreePort();
  bench::TServerProcess server(home.string(), port);
  Require(Post(port, "/api/zalefi/integrations",
               {{"smsProvider", "twilio"},
                {"smsProviderConfig",
                 {{"accountSid", "AC1"}, {"authToken", "tok"}, {"fromNumber", "+15550001"}}}})
                  .status == 200,
          "save the provider");
  // Quiet hours around now hold the messages while they are queued.
  const udb::TLocalDateTime now = udb::SystemLocalNow();
  // An hour on each side leaves time to queue everything. At 23:30 the quiet hours run from 22:30
  // to 00:30, across midnight.
  const int minute = now.hour * 60 + now.minute;
  Require(Post(port, "/api/messages/settings",
               {{"ready_messages", "auto"}, {"quiet_start", Hhmm(minute - 60)},
                {"quiet_end", Hhmm(minute + 60)}})
                  .status == 200,
          "hold the sender");
  for (const int id : ready_ids) {
    Require(Post(port, "/api/order-status", {{"id", id}, {"status", "Ready"}}).status == 200,
            "move to Ready");
  }
  // All messages must still be waiting. Had some been sent already, the timing below would start
  // with part of the work done.
  Require(CountInState(port, "queued") == opt.messages, "every move queued its message");

  TCounterLoad load;
  // The counter starts before the sender is released, so its slowest answers cover the whole of
  // the sending.
  load.Start(port, counter_ids);
  // Equal start and end times leave no quiet hours. The clock starts before this request, so the
  // release counts towards the sender's time.
  const auto start = Clock::now();
  Require(Post(port, "/api/messages/settings", {{"quiet_start", "00:00"}, {"quiet_end", "00:00"}})
              .status == 200,
          "release the sender");
  while (CountInState(port, "sent") < opt.messages) {
    Require(Ms(Clock::now() - start) < 600000, "the sender did not finish in ten minutes");
    // The finish is noticed only at the next look, so the measured time can run over by this pause
    // and the time the count takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Read before the load is stopped, because joining its thread may have to wait for a last round
  // of requests.
  const double seconds = Ms(Clock::now() - start) / 1000;
  load.Stop();

  const double pace_seconds = opt.messages * opt.pace_ms / 1000.0;
  TJson j;
  j["messages"] = opt.messages;
  j["provider_pace_ms"] = opt.pace_ms;
  j["send_seconds"] = seconds;
  j["messages_per_second"] = opt.messages / seconds;
  j["pace_limit_per_second"] = 1000.0 / opt.pace_ms;
  // With the defaults the pace needs 1000 x 20 ms = 20 s, so the limit is 20 / 0.8 + 1 = 26 s.
  j["keeps_up"] = seconds <= pace_seconds / 0.8 + 1.0;  // + one poll of the sender
  const auto slowest = [](const std::vector<double>& v) {
    // An empty list gives 0, since max_element would return end(), which must not be read.
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  };
  j["counter_requests"] = load.moves.size() + load.lookups.size() + load.states.size();
  j["counter_stage_move_max_ms"] = slowest(load.moves);
  j["counter_lookup_max_ms"] = slowest(load.lookups);
  j["counter_state_max_ms"] = slowest(load.states);
  j["counter_under_100ms"] = std::max({slowest(load.moves), slowest(load.lookups),
                                       slowest(load.states)}) < 100;
  return j;
}

TOptions ReadOptions(int argc, char** argv) {
  TOptions opt;
  // Options come as a name and its value, so the loop advances by two. A value that is not a
  // number makes std::stoi throw.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--orders") opt.orders = std::stoi(value);
    else if (name == "--messages") opt.messages = std::stoi(value);
    else if (name == "--pace-ms") opt.pace_ms = std::stoi(value);
    else if (name == "--json") opt.json_path = value;
    else Require(false, "unknown option " + name);
  }
  return opt;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions opt = ReadOptions(argc, argv);
  const fs::path home = fs::temp_directory_path() / ("zalefi-outbox-bench-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "data");
  // The server is told only the home directory, so this path must be the one it opens itself.
  // Otherwise the tickets moved here and there would not be the same.
  const std::string db_path = (home / "data" / "laundry_pos.sqlite3").string();

  std::fprintf(stderr, "[%d orders] building the database...\n", opt.orders);
  bench::BuildDataset(db_path, bench::TDatasetPlan{opt.orders, 0.3, 20261215},
                      udb::SystemLocalNow());
  TJson result;
  result["orders"] = opt.orders;
  std::fprintf(stderr, "[%d orders] queuing on a stage move...\n", opt.orders);
  // The order affects how many tickets are needed. This step leaves 400 of them Ready, which the
  // next one skips, so the defaults need at least 1450 that were not Ready at the start.
  result["queuing"] = MeasureQueuingCost(db_path, opt);
  std::fprintf(stderr, "[%d orders] the sender under counter load...\n", opt.orders);
  result["sender"] = MeasureSender(home, db_path, opt);
  fs::remove_all(home);

  const bool queuing_ok = result["queuing"]["queuing_ratio"].get<double>() <= 1.2;
  const bool keeps_up = result["sender"]["keeps_up"].get<bool>();
  const bool counter_ok = result["sender"]["counter_under_100ms"].get<bool>();
  result["budget"] = {{"queuing_at_most_1_2x", queuing_ok},
                      {"sender_keeps_up", keeps_up},
                      {"counter_under_100ms", counter_ok}};
  std::ofstream(opt.json_path) << result.dump(2) << "\n";
  std::printf("%s\n", result.dump(2).c_str());
  return queuing_ok && keeps_up && counter_ok ? 0 : 1;
}
