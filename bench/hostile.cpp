// Each attack runs from one client address (127.0.0.2) while a shop client
// (127.0.0.1) keeps asking for the state document; the figures are the attack's
// own time and the worst delay the shop client saw.
#include "bench/hostile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_process.h"
#include "tests/support/http_client.h"

namespace zalefi::bench {
namespace {

using Clock = std::chrono::steady_clock;
using TJson = nlohmann::ordered_json;
using testing::THeldConnection;
namespace fs = std::filesystem;

constexpr const char* kAttacker = "127.0.0.2";
constexpr std::uint64_t kMiB = 1024 * 1024;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The shop client: state documents one after the other until stopped.
class TShopClient {
 public:
  explicit TShopClient(std::uint16_t port)
      : thread_([this, port] {
          // The flag is tested only between requests, so a request already in flight is finished
          // and its delay still counts towards the worst.
          while (!stop_) {
            const auto start = Clock::now();
            const int status = testing::HttpGet(port, "/api/state").status;
            const double ms = MsSince(start);
            // Loading and storing in two steps loses nothing here, because this thread is the only
            // writer of the value.
            worst_ms_ = std::max(worst_ms_.load(), ms);
            if (status != 200) ++failures_;
            ++requests_;
          }
        }) {}
  ~TShopClient() { Stop(); }
  // May be called more than once: Figures() stops the thread and the destructor stops it again,
  // when joinable() is already false.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Joins the thread before reading, so the three figures belong to the same finished set of
  // requests. The shop client cannot be restarted afterwards.
  TJson Figures() {
    Stop();
    TJson j;
    j["state_requests"] = requests_.load();
    j["state_failures"] = failures_.load();
    j["state_worst_ms"] = worst_ms_.load();
    return j;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> worst_ms_{0};
  std::atomic<int> failures_{0};
  std::atomic<int> requests_{0};
  // Must stay the last member. Members are initialised in the order they are declared, and the
  // thread uses the four atomics above as soon as it is constructed.
  std::thread thread_;
};

// The length is only what the request announces. SendFromAttacker passes the true size, while the
// slow and large bodies announce a length first and send the bytes later, or never in full.
std::string Head(const std::string& method, const std::string& path, std::uint64_t length) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A body sent whole from the attacker's address; its time to the answer.
TJson SendFromAttacker(std::uint16_t port, const std::string& path, const std::string& body) {
  // The clock starts before the connection is opened, so the figure covers connecting, sending the
  // whole body and waiting for the answer.
  const auto start = Clock::now();
  THeldConnection connection(port, kAttacker);
  connection.Send(Head("POST", path, body.size()) + body);
  const auto answer = connection.Receive(std::chrono::seconds(120));
  TJson j;
  j["status"] = answer.status;
  j["ms"] = MsSince(start);
  return j;
}

TJson ManyMembers(std::uint16_t port) {
  std::string body = "{";
  // The first member gets no comma, giving {"k0":0,"k1":0, and so on up to "k79999":0}. All keys
  // differ, so a parser has to keep 80 000 separate members out of a body of about 870 kB.
  for (int i = 0; i < 80000; ++i) body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  body += "}";
  // The shop client starts once the body is built, so the work of building it does not show up in
  // the delays. The attacks below follow the same order.
  TShopClient shop(port);
  TJson j = SendFromAttacker(port, "/api/order", body);
  j.update(shop.Figures());
  return j;
}

TJson LongNotes(std::uint16_t port) {
  TJson order = {{"customer_name", "Amina"}, {"service_name", "Wash"}, {"unit_price", 100}};
  // The other fields are those of an ordinary order. The letter needs no JSON escaping, so the
  // notes stay at 2 097 152 bytes after dump().
  order["garment_notes"] = std::string(2 * kMiB, 'n');
  TShopClient shop(port);
  TJson j = SendFromAttacker(port, "/api/order", order.dump());
  j.update(shop.Figures());
  return j;
}

// 300 connections announce a body and send one byte a second.
TJson SlowBodies(std::uint16_t port, int seconds) {
  std::vector<std::unique_ptr<THeldConnection>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<THeldConnection>(port, kAttacker));
    // At one byte a second a run of 10 seconds delivers 10 of the 100 000 bytes announced, so none
    // of these requests ever becomes complete.
    slow.back()->Send(Head("POST", "/api/order", 100000));
  }
  TShopClient shop(port);
  int held = 0;
  for (int second = 0; second < seconds; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Set back to zero each second, so what is reported is how many connections still took a byte
    // in the last round, not a sum over all rounds.
    held = 0;
    for (auto& connection : slow) held += connection->Send("x") ? 1 : 0;
  }
  TJson j;
  j["slow_connections"] = 300;
  j["still_open_at_end"] = held;
  j["seconds"] = seconds;
  j.update(shop.Figures());
  return j;
}

// Eight bodies of 250 MiB at once, to a route that does not exist.
TJson LargeBodies(TServerProcess& server) {
  const std::string chunk(kMiB, 'b');
  std::vector<std::thread> senders;
  std::atomic<std::uint64_t> sent_mib{0};
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&] {
      THeldConnection connection(server.Port(), kAttacker);
      if (!connection.Send(Head("POST", "/api/nowhere", 250 * kMiB))) return;
      // Stops at the first chunk the socket refuses, which is how a server that hangs up early
      // shows. Only whole chunks count, so the eight senders reach 2000 MiB at most.
      for (int m = 0; m < 250 && connection.Send(chunk); ++m) ++sent_mib;
    });
  }
  for (auto& t : senders) t.join();
  TJson j;
  j["bodies"] = 8;
  j["mib_accepted_by_the_socket"] = sent_mib.load();
  j["peak_rss_mib"] = server.PeakRssMiB();
  return j;
}

// Sixteen clients create orders and read the state document for a while.
TJson SixteenClients(std::uint16_t port, int seconds) {
  std::atomic<int> requests{0};
  std::atomic<int> slow{0};
  std::atomic<int> failures{0};
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c) {
    clients.emplace_back([&, c] {
      // Even turns create an order and odd turns read the state document, so each client's read
      // comes after a write and the server cannot keep answering from one unchanged document.
      for (int i = 0; Clock::now() < until; ++i) {
        const auto start = Clock::now();
        const auto r = i % 2 ? testing::HttpGet(port, "/api/state")
                             : testing::HttpPost(port, "/api/order",
                                                 "{\"customer_name\":\"Client " + std::to_string(c) +
                                                     "\",\"service_name\":\"Wash\",\"unit_price\":100}");
        if (MsSince(start) > 1000) ++slow;
        if (r.status != 200) ++failures;
        ++requests;
      }
    });
  }
  for (auto& t : clients) t.join();
  TJson j;
  j["requests"] = requests.load();
  j["over_1s"] = slow.load();
  j["failures"] = failures.load();
  // Guards against dividing by zero. The budget's limit of 0.001 is strict: one slow request in
  // 1000 misses it, one in 2000 gives 0.0005 and holds.
  j["share_over_1s"] = requests ? static_cast<double>(slow) / requests : 0.0;
  return j;
}

// The comparison is strict, so a value equal to its limit counts as exceeded.
TJson BudgetItem(const std::string& what, double value, double limit) {
  TJson j;
  j["what"] = what;
  j["value"] = value;
  j["limit"] = limit;
  j["holds"] = value < limit;
  return j;
}

}  // namespace

int RunHostile(int argc, char** argv) {
  // Writing to a socket that the server has closed raises SIGPIPE, whose default action would end
  // the benchmark. Ignored, the write fails instead and the attack loops see Send return false.
  signal(SIGPIPE, SIG_IGN);
  std::string json_path = "bench/hostile-results.json";
  int slow_seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --json with no file name after it fails this test and ends in the usage message with
    // status 2.
    if (arg == "--json" && i + 1 < argc) {
      json_path = argv[++i];
    } else if (arg == "--quick") {
      // Shortens both timed attacks, the slow bodies and the sixteen clients.
      slow_seconds = 3;
    } else {
      std::fprintf(stderr, "usage: zalefi_bench --hostile [--json FILE] [--quick]\n");
      return 2;
    }
  }
  const fs::path home =
      fs::temp_directory_path() / ("zalefi-bench-hostile-" + std::to_string(getpid()));
  fs::remove_all(home);
  TJson out;
  {
    // The enclosing block ends the server object's life before its home directory is removed
    // below. One server takes all five attacks in turn, so each later one meets the orders stored
    // by those before it.
    fs::create_directories(home / "data");
    TServerProcess server(home.string(), testing::FindFreePort());
    std::fprintf(stderr, "hostile: 80 000 members...\n");
    out["many_members"] = ManyMembers(server.Port());
    std::fprintf(stderr, "hostile: 2 MiB of notes...\n");
    out["long_notes"] = LongNotes(server.Port());
    std::fprintf(stderr, "hostile: 300 slow bodies...\n");
    out["slow_bodies"] = SlowBodies(server.Port(), slow_seconds);
    std::fprintf(stderr, "hostile: eight 250 MiB bodies...\n");
    out["large_bodies"] = LargeBodies(server);
    std::fprintf(stderr, "hostile: 16 clients...\n");
    out["sixteen_clients"] = SixteenClients(server.Port(), slow_seconds);
  }
  fs::remove_all(home);

  TJson budget = TJson::array();
  budget.push_back(BudgetItem("80 000-member body refused (ms)",
                              out["many_members"]["ms"].get<double>(), 1000));
  budget.push_back(BudgetItem("state document meanwhile, worst (ms)",
                              out["many_members"]["state_worst_ms"].get<double>(), 1000));
  budget.push_back(BudgetItem("order with 2 MiB of notes answered (ms)",
                              out["long_notes"]["ms"].get<double>(), 1000));
  budget.push_back(BudgetItem("state document during 300 slow bodies, worst (ms)",
                              out["slow_bodies"]["state_worst_ms"].get<double>(), 1000));
  // The senders offer up to 2000 MiB together, so a peak under 512 MiB means that the bodies were
  // not all kept in memory.
  budget.push_back(BudgetItem("peak memory with eight 250 MiB bodies (MiB)",
                              out["large_bodies"]["peak_rss_mib"].get<double>(), 512));
  budget.push_back(BudgetItem("requests over 1 s with 16 clients (share)",
                              out["sixteen_clients"]["share_over_1s"].get<double>(), 0.001));
  out["budget"] = budget;

  std::printf("\nhostile run\n");
  bool holds = true;
  for (const auto& item : budget) {
    std::printf("  %-52s %10.3f  (limit %g)  %s\n", item["what"].get<std::string>().c_str(),
                item["value"].get<double>(), item["limit"].get<double>(),
                item["holds"].get<bool>() ? "holds" : "EXCEEDED");
    holds = holds && item["holds"].get<bool>();
  }
  // The results are written before the exit status is decided, so a run over budget leaves its
  // figures behind too.
  std::ofstream(json_path) << out.dump(2) << "\n";
  std::printf("\nwritten %s\n", json_path.c_str());
  return holds ? 0 : 1;
}

}  // namespace zalefi::bench
