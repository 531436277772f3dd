/*
 * Measures what tickets with many garments cost to create, list and look up. MeasureGarments
 * writes through the store, times the state document and searches, and leaves a sample tag and
 * ticket number in the JSON. MeasureGarmentLookup reads that sample to time the same lookups over
 * HTTP, so it must come second and get the same JSON. AddGarmentsBudget then turns the collected
 * figures into pass or fail entries.
 */
#include "bench/garments_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/support/http_client.h"
#include "uapi/state_document.h"
#include "udb/laundry_db.h"
#include "udb/order_items.h"
#include "udb/order_search.h"
#include "udb/vocabulary.h"

namespace zalefi::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItemsPerBigTicket = 20;
constexpr int kStateTickets = 200;  // the state document lists this many tickets
constexpr int kItemsPerStateTicket = 5;

// Averages the two middle samples when the count is even and returns 0 for no repetitions.
double MedianMs(int reps, const std::function<void(int)>& call) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    call(i);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n == 0 ? 0 : n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(2);
  }
}

udb::TOrderIntake OneLine(int i) {
  udb::TOrderIntake in;
  in.customer_name = "Garment Bench " + std::to_string(i);
  in.customer_phone = "0712345678";
  // Cycles through service ids 1 to 12, which must exist in the database as BuildDataset's
  // catalogue rows do.
  in.service_id = 1 + i % 12;
  in.qty = 1 + i % 3;
  in.amount_paid = 100;
  in.payment_method = "M-Pesa";
  in.hanger_bin = "Rack B-4";
  return in;
}

// A bag of garments from the price list, every third with two extras.
udb::TOrderIntake WithItems(int i, int count) {
  udb::TOrderIntake in = OneLine(i);
  for (int line = 0; line < count; ++line) {
    udb::TItemIntake item;
    item.service_id = 1 + (i + line) % 12;
    item.qty = 1 + line % 2;
    item.description = "Navy, cotton, size M";
    if (line % 3 == 0) {
      item.notes = "Stain on the left sleeve";
      item.extras = {{"Starch", 50}, {"Rush", 120}};
    }
    in.items.push_back(std::move(item));
  }
  return in;
}

// Exits the process if the store refuses the ticket, so a refused write can never count as a fast
// one.
void Create(udb::TLaundryDB& store, const udb::TOrderIntake& intake) {
  udb::TOrderRecord order;
  std::string message;
  Require(store.CreateOrder(intake, order, message), message);
}

}  // namespace

void MeasureGarments(const std::string& db_path, int reps_write, int reps_read, TBenchJson& run) {
  udb::TLaundryDB store(db_path);
  // One-line and 20-item tickets taken in turn, so both meet the same disk
  // and the same size of table.
  std::vector<double> one_line;
  std::vector<double> twenty;
  for (int i = 0; i < reps_write; ++i) {
    // A single repetition makes MedianMs a plain stopwatch; the lambda ignores its own index and
    // uses the outer i.
    one_line.push_back(MedianMs(1, [&](int) { Create(store, OneLine(i)); }));
    twenty.push_back(MedianMs(1, [&](int) { Create(store, WithItems(i, kItemsPerBigTicket)); }));
  }
  // Takes a copy, so sorting leaves the samples in their original order. It needs at least one
  // sample, so reps_write must be 1 or more, and for an even count it returns the upper middle
  // value.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  run["store_create_one_line_ms"] = median(one_line);
  run["store_create_20_items_ms"] = median(twenty);

  // Runs after the write timings, so these 200 tickets are the newest and the state document is
  // built over tickets with five items each.
  for (int i = 0; i < kStateTickets; ++i) Create(store, WithItems(i, kItemsPerStateTicket));
  run["store_state_document_items_ms"] = MedianMs(reps_read, [&](int) {
    Require(!uapi::BuildStateJson(store).empty(), "state document");
  });

  // A ticket from the middle of the newest ones, found by its tag and by its number.
  const int newest = static_cast<int>(store.Query("SELECT MAX(id) AS id FROM orders;")->Int64("id"));
  // Steps back 100 ids from the newest, which lands inside the batch just created: with 5200 as
  // the newest id, the batch is 5001 to 5200 and this picks 5100. That relies on ids being handed
  // out without gaps.
  const std::vector<udb::TOrderItem> items = udb::ListOrderItems(store, newest - kStateTickets / 2);
  Require(!items.empty(), "a ticket with items");
  const std::string tag = udb::ToLowerAscii(items.back().tag_code);
  // Dropping the last hyphen and what follows turns a tag into its ticket number, so lw-2026-007-5
  // would give lw-2026-007. A tag without a hyphen would stay whole, and both searches would use
  // the same text.
  const std::string ticket = udb::ToLowerAscii(tag.substr(0, tag.rfind('-')));
  // Insists on exactly one match, so a search that finds nothing or too much stops the run instead
  // of being timed.
  const auto search = [&](const std::string& text) {
    udb::TOrderPage page;
    Require(udb::SearchOrders(store, {text, "", udb::kSearchDefaultLimit, 0}, page) &&
                page.total == 1,
            "search for " + text);
  };
  // A single search is short, so it is repeated 20 times as often as the state document: 10 reads
  // mean 200 searches.
  run["store_search_tag_ms"] = MedianMs(reps_read * 20, [&](int) { search(tag); });
  run["store_search_same_ticket_ms"] = MedianMs(reps_read * 20, [&](int) { search(ticket); });
  run["garment_sample"] = {{"tag", tag}, {"ticket", ticket}};
  std::fprintf(stderr,
               "  garments: one-line %.3f ms, 20 items %.3f ms, state with items %.3f ms, "
               "by tag %.4f ms, by number %.4f ms\n",
               run["store_create_one_line_ms"].get<double>(),
               run["store_create_20_items_ms"].get<double>(),
               run["store_state_document_items_ms"].get<double>(),
               run["store_search_tag_ms"].get<double>(),
               run["store_search_same_ticket_ms"].get<double>());
}

// Expects a server already listening on port over a database that holds the sampled ticket. The
// text goes into the URL unescaped, so it may only contain characters valid there. Only the status
// is checked, not the body.
void MeasureGarmentLookup(std::uint16_t port, int reps, TBenchJson& run) {
  const auto lookup = [&](const std::string& text) {
    const std::string target = "/api/orders?q=" + text;
    return MedianMs(reps, [&](int) {
      Require(testing::HttpRequest(port, "GET", target).status == 200, target);
    });
  };
  run["http_lookup_tag_ms"] = lookup(run["garment_sample"]["tag"].get<std::string>());
  run["http_lookup_same_ticket_ms"] = lookup(run["garment_sample"]["ticket"].get<std::string>());
}

// Needs the figures of both functions above plus floor_aggregate_scan_ms already present in large.
// Indexing a const JSON object with a missing key is undefined in this library, not an exception.
void AddGarmentsBudget(const TBenchJson& large, TBenchJson& budget) {
  const auto item = [&](const std::string& what, double value, double limit) {
    TBenchJson j;
    j["what"] = what;
    j["value"] = value;
    j["limit"] = limit;
    // A value equal to its limit still holds. At 6 ms for 20 items and 2.5 ms for one line the
    // ratio is 2.4, within 3.0. The result is only recorded here; nothing stops on a miss.
    j["holds"] = value <= limit;
    budget.push_back(std::move(j));
  };
  item("ticket of 20 items / one-line ticket (largest N)",
       large["store_create_20_items_ms"].get<double>() /
           large["store_create_one_line_ms"].get<double>(),
       3.0);
  item("state document, 200 tickets with items / full aggregate scan",
       large["store_state_document_items_ms"].get<double>() /
           large["floor_aggregate_scan_ms"].get<double>(),
       3.0);
  // Unlike the two ratios above, this limit is an absolute time, so it depends on the speed of the
  // machine.
  item("GET /api/orders by garment tag (ms)", large["http_lookup_tag_ms"].get<double>(), 1.0);
}

}  // namespace zalefi::bench
