/*
 * Times ticket searches in the store and over HTTP, then the state document in three conditions:
 * just after a write, unchanged and revalidated by its tag, and unchanged but sent in full. It
 * ends with the request rates that several clients reach together. MeasureSearch opens the
 * database itself, while MeasurePolling knows only a port and needs a running server that holds at
 * least one ticket. Any unexpected answer ends the measurement with an exception.
 */
#include "bench/polling_bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "udb/laundry_db.h"
#include "udb/order_search.h"
#include "udb/vocabulary.h"

namespace zalefi::bench {
namespace {

using Clock = std::chrono::steady_clock;
using TJson = nlohmann::ordered_json;

// Needs at least one repetition, as the median of an empty list is not defined here.
double MedianMs(int reps, const std::function<void()>& call) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// "0712345678" as a customer would say it: "+254 712 345 678".
std::string Respelled(const std::string& phone) {
  // Only ten digits with a leading 0 are respelled: the 0 is dropped and the rest cut at positions
  // 1, 4 and 7. Anything else is searched as it is stored.
  if (phone.size() != 10 || phone[0] != '0') return phone;
  return "+254 " + phone.substr(1, 3) + " " + phone.substr(4, 3) + " " + phone.substr(7);
}

testing::THttpResult Get(std::uint16_t port, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  return testing::HttpRequest(port, "GET", target, "", "", headers);
}

// Requests per second that `clients` clients get for one request, each
// repeating it for the given time.
double RequestRate(int clients, double seconds, const std::function<bool()>& request) {
  std::atomic<long> done{0};
  // Failures are only flagged inside the threads and raised after the join. An exception leaving a
  // thread function would end the whole program.
  std::atomic<bool> failed{false};
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (Clock::now() < until) {
        if (!request()) failed = true;
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  Require(!failed, "a concurrent request failed");
  // Divides by the time really passed, not the time asked for, because requests under way at the
  // deadline are finished and counted.
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TJson MeasureSearch(const std::string& db_path, int reps) {
  udb::TLaundryDB store(db_path);
  udb::TOrderRecord sample;
  const int last_id =
      static_cast<int>(store.Query("SELECT MAX(id) AS id FROM orders;")->Int64("id"));
  // A ticket a third of the way up the ids, such as 66 666 of 200 000, so the searches are not
  // helped by looking for the newest one.
  Require(store.GetOrderById(last_id / 3, sample), "sample order");

  const auto search = [&](const std::string& text) {
    udb::TOrderPage page;
    // A search that finds nothing would be timing the wrong work, so at least one match is
    // required.
    Require(udb::SearchOrders(store, {text, "", udb::kSearchDefaultLimit, 0}, page) &&
                page.total > 0,
            "search for " + text);
  };
  TJson r;
  r["store_search_name_ms"] = MedianMs(reps, [&] { search(sample.customer_name); });
  r["store_search_phone_ms"] = MedianMs(reps, [&] { search(Respelled(sample.customer_phone)); });
  // Lower case makes the search match without regard to case, as a typed ticket number would need.
  r["store_search_ticket_ms"] = MedianMs(reps, [&] { search(udb::ToLowerAscii(sample.ticket_no)); });
  r["store_lookup_id_ms"] = MedianMs(reps, [&] {
    udb::TOrderRecord order;
    Require(store.GetOrderById(sample.id, order), "id look-up");
  });
  r["search_sample"] = {{"name", sample.customer_name},
                        {"phone", Respelled(sample.customer_phone)},
                        {"ticket", sample.ticket_no},
                        {"id", sample.id}};
  return r;
}

TJson MeasurePolling(std::uint16_t port, int reps, int clients, double seconds_per_rate) {
  TJson r;
  const testing::THttpResult newest = Get(port, "/api/orders?limit=1");
  Require(newest.status == 200, "GET /api/orders");
  const TJson order = TJson::parse(newest.body)["orders"][0];
  const std::string by_ticket = "/api/orders?q=" + udb::ToLowerAscii(order["ticket_no"].get<std::string>());
  const std::string by_id = "/api/orders?id=" + std::to_string(order["id"].get<int>());
  r["http_lookup_ticket_ms"] = MedianMs(reps, [&] { Require(Get(port, by_ticket).status == 200, by_ticket); });
  r["http_lookup_id_ms"] = MedianMs(reps, [&] { Require(Get(port, by_id).status == 200, by_id); });

  // The first read after a write builds the document afresh.
  const std::string intake =
      R"({"customer_name":"Poll Bench","service_name":"Wash & Fold","unit_price":150})";
  std::vector<double> first_reads;
  // Each pass writes first, outside the timing, and then times one read; a median of one
  // repetition is simply that time.
  for (int i = 0; i < reps; ++i) {
    Require(testing::HttpPost(port, "/api/order", intake).status == 200, "POST /api/order");
    first_reads.push_back(MedianMs(1, [&] { Require(Get(port, "/api/state").status == 200, "state"); }));
  }
  std::sort(first_reads.begin(), first_reads.end());
  // With an even count this is the upper of the middle two: of 20 readings, the eleventh smallest.
  r["http_state_after_write_ms"] = first_reads[first_reads.size() / 2];

  // Taken after the last order is posted. A later write would change the document, and the polls
  // below would get a 200 instead of the 304 they require.
  const std::string tag = Get(port, "/api/state").Header("ETag");
  Require(!tag.empty(), "ETag");
  const std::vector<std::pair<std::string, std::string>> revalidate{{"If-None-Match", tag}};
  std::size_t poll_bytes = 0;
  r["http_state_unchanged_poll_ms"] = MedianMs(reps * 4, [&] {
    const testing::THttpResult poll = Get(port, "/api/state", revalidate);
    Require(poll.status == 304, "304 to a matching tag");
    poll_bytes = poll.raw.size();
  });
  r["http_state_unchanged_poll_bytes"] = poll_bytes;
  r["http_state_cached_ms"] = MedianMs(reps * 4, [&] { Require(Get(port, "/api/state").status == 200, "state"); });

  r["rate_clients"] = clients;
  // An OPTIONS request carries no document, so this rate shows what connections and request
  // handling cost by themselves, to set the next two against.
  r["rate_floor_rps"] = RequestRate(clients, seconds_per_rate, [&] {
    return testing::HttpRequest(port, "OPTIONS", "/").status == 204;
  });
  // As browsers and phones ask: gzip accepted.
  const std::vector<std::pair<std::string, std::string>> gzip{{"Accept-Encoding", "gzip"}};
  r["rate_state_rps"] = RequestRate(clients, seconds_per_rate, [&] {
    return Get(port, "/api/state", gzip).status == 200;
  });
  // The tag came from an answer requested without gzip, so this rate also requires the server to
  // accept it from clients that ask for gzip.
  auto revalidate_gzip = revalidate;
  revalidate_gzip.emplace_back("Accept-Encoding", "gzip");
  r["rate_state_revalidated_rps"] = RequestRate(clients, seconds_per_rate, [&] {
    return Get(port, "/api/state", revalidate_gzip).status == 304;
  });
  return r;
}

}  // namespace zalefi::bench
