// Measures the counter's hot paths on databases of growing size, against a
// floor measured in the same run, and checks the performance budget (at the
// largest size unless said otherwise):
//   order creation                       <= 2 x its cost at the smallest size
//   the state document                   <= 3 x a full aggregate scan
//   the first state read after a write   <= 3 x a full aggregate scan
//   a search by name or by phone         <= 2 x a full aggregate scan
//   a look-up by ticket number or by id  <= 1 ms
//   a poll of an unchanged state document <= 1 ms and < 300 bytes
//   8 clients reading the state document, with and without If-None-Match,
//     >= half the request rate of the loopback floor
//   the server's peak resident memory over the whole run, exports included,
//     < 64 MiB
//
// Usage: zalefi_bench [--sizes 1000,50000,200000] [--json FILE] [--quick]
//        zalefi_bench --hostile [--json FILE] [--quick]   (see hostile.cpp)
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/dataset.h"
#include "bench/durability_bench.h"
#include "bench/garments_bench.h"
#include "bench/hostile.h"
#include "bench/polling_bench.h"
#include "bench/ledger_bench.h"
#include "bench/server_process.h"
#include "tests/support/http_client.h"
#include "uapi/state_document.h"
#include "udb/laundry_db.h"
#include "udb/order_corrections.h"

namespace {

using namespace zalefi;
using Clock = std::chrono::steady_clock;
using TJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The sizes run in the order given. The budget takes the first as the smallest and the last as the
// largest, so a list must be ascending for the growth ratio to mean anything.
struct TOptions {
  std::vector<int> sizes{1000, 50000, 200000};
  std::string json_path = "bench/results.json";
  int reps_write = 200;
  int reps_read = 15;
  int clients = 8;
  int orders_per_client = 500;
  double rate_seconds = 3;
};

// Takes a copy, so sorting leaves the caller's list alone. An even count averages the two middle
// values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median wall time of `reps` calls, in milliseconds.
double MedianMs(int reps, const std::function<void()>& call) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(reps));
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The median keeps a single slow call, such as a first one on a cold cache, from moving the
  // result the way a mean would.
  return Median(times);
}

// Ends the program with status 2, which keeps a measurement that could not be made apart from
// main's status 1 for an exceeded budget.
void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(2);
  }
}

// ---- the raw floor ----------------------------------------------------------

class TRawDb {
 public:
  explicit TRawDb(const std::string& path) {
    Require(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "open raw connection");
    // The same durability the store runs with, so the floor is like for like.
    Exec("PRAGMA busy_timeout=5000; PRAGMA synchronous=FULL;");
  }
  ~TRawDb() { sqlite3_close_v2(db_); }
  void Exec(const std::string& sql) {
    Require(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK,
            sql + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* Handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A copy of the orders table with the same columns and constraints, then one
// insert-and-commit per call: the least a new ticket can cost.
double FloorInsertMs(const std::string& db_path, int reps) {
  TRawDb raw(db_path);
  // WHERE 0 matches no row, so the table starts empty. CREATE TABLE AS takes over the columns but
  // no keys or indexes, so an insert has only the bare table to write.
  raw.Exec(
      "DROP TABLE IF EXISTS orders_floor; CREATE TABLE orders_floor AS SELECT * FROM orders "
      "WHERE 0;");
  sqlite3_stmt* st = nullptr;
  Require(sqlite3_prepare_v2(raw.Handle(),
                             "INSERT INTO orders_floor (id, ticket_no, customer_name, "
                             "service_name, category, total_amount, due_date, created_at, "
                             "updated_at) VALUES (?1, ?2, 'Floor', 'Wash', 'Laundry', 100, "
                             "'2026-01-01', '2026-01-01 10:00:00', '2026-01-01 10:00:00');",
                             -1, &st, nullptr) == SQLITE_OK,
          "prepare floor insert");
  int n = 0;
  const double ms = MedianMs(reps, [&] {
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, ++n);
    const std::string ticket = "FLOOR-" + std::to_string(n);
    // SQLITE_TRANSIENT makes SQLite keep its own copy, since the binding outlasts this string,
    // which ends with the call.
    sqlite3_bind_text(st, 2, ticket.c_str(), -1, SQLITE_TRANSIENT);
    // No transaction is open, so each step commits by itself and the time includes that commit.
    Require(sqlite3_step(st) == SQLITE_DONE, "floor insert");
  });
  sqlite3_finalize(st);
  raw.Exec("DROP TABLE orders_floor;");
  return ms;
}

// The lower bound for reading: the sums need every order, and an aggregate without GROUP BY gives
// exactly one row even on an empty table, hence the test for SQLITE_ROW. Search and state document
// times are divided by this figure, so the machine's speed largely cancels out.
double FloorScanMs(const std::string& db_path, int reps) {
  TRawDb raw(db_path);
  sqlite3_stmt* st = nullptr;
  Require(sqlite3_prepare_v2(raw.Handle(),
                             "SELECT COUNT(*), SUM(total_amount), SUM(paid_amount), "
                             "SUM(balance_amount) FROM orders",
                             -1, &st, nullptr) == SQLITE_OK,
          "prepare scan");
  const double ms = MedianMs(reps, [&] {
    sqlite3_reset(st);
    Require(sqlite3_step(st) == SQLITE_ROW, "scan");
  });
  sqlite3_finalize(st);
  return ms;
}

// ---- the store --------------------------------------------------------------

udb::TOrderIntake SampleIntake(int i) {
  // The remainders keep the service id within 1 to 12 and the quantity within 1 to 3, so any i is
  // valid input: i = 13 gives service 2 and quantity 2.
  udb::TOrderIntake in;
  in.customer_name = "Bench Customer " + std::to_string(i);
  in.customer_phone = "0712345678";
  in.service_id = 1 + i % 12;
  in.qty = 1 + i % 3;
  in.amount_paid = 100;
  in.payment_method = "M-Pesa";
  in.payment_ref = "qk7h2lm9px";
  in.hanger_bin = "Rack B-4";
  return in;
}

// The same order as SampleIntake under the request's field names (paid_amount for amount_paid,
// mpesa_ref for payment_ref). Keep the two alike, or the store and HTTP times for creating an
// order no longer compare.
std::string IntakeJson(int i) {
  TJson j;
  j["customer_name"] = "Bench Customer " + std::to_string(i);
  j["customer_phone"] = "0712345678";
  j["service_id"] = 1 + i % 12;
  j["qty"] = 1 + i % 3;
  j["paid_amount"] = 100;
  j["payment_method"] = "M-Pesa";
  j["mpesa_ref"] = "qk7h2lm9px";
  j["hanger_bin"] = "Rack B-4";
  return j.dump();
}

// Calls body with 0, 1, 2 and so on, once per request, so each request can differ; without it the
// request goes out with no content. Building the payload falls inside the timed call. Both 200 and
// the bodiless 204 count as success, and any other status ends the run.
double HttpMs(std::uint16_t port, int reps, const std::string& method, const std::string& target,
              const std::function<std::string(int)>& body = nullptr) {
  int i = 0;
  return MedianMs(reps, [&] {
    const std::string payload = body ? body(i++) : std::string();
    const auto result = payload.empty()
                            ? testing::HttpRequest(port, method, target)
                            : testing::HttpRequest(port, method, target, payload,
                                                   "application/json");
    Require(result.status == 200 || result.status == 204,
            method + " " + target + " answered " + std::to_string(result.status));
  });
}

// Eight clients create orders at once; the ticket numbers must come out unique
// and consecutive.
TJson ConcurrentCreation(std::uint16_t port, int clients, int per_client) {
  std::mutex mutex;
  std::vector<std::string> tickets;
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < per_client; ++i) {
        // Gives each client its own range of intakes: with 500 orders per client, client 2 sends
        // numbers 1000 to 1499.
        const auto result =
            testing::HttpPost(port, "/api/order", IntakeJson(c * per_client + i));
        if (result.status != 200) {
          // Atomic, because clients count failures without taking the mutex. A failed request is
          // not repeated; it only lowers the number of tickets collected.
          ++failures;
          continue;
        }
        const auto answer = TJson::parse(result.body, nullptr, false);
        if (answer.is_discarded()) {
          ++failures;
          continue;
        }
        // Locked only to store the ticket, never during a request, so the clients really do
        // compete at the server.
        std::lock_guard<std::mutex> lock(mutex);
        tickets.push_back(answer["order"]["ticket_no"].get<std::string>());
      }
    });
  }
  for (auto& t : threads) t.join();
  // Taken after the last join, so the rate covers the slowest client too.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<long long> sequence;
  std::set<std::string> prefixes;
  for (const auto& t : tickets) {
    // Cuts each ticket after its eighth character. The front goes into a set, to show whether all
    // tickets share it, and the rest is read as a number, where leading zeros do not matter:
    // "0042" gives 42.
    prefixes.insert(t.substr(0, 8));
    sequence.push_back(std::stoll(t.substr(8)));
  }
  // Tickets were stored in the order their answers arrived, which need not be the order of their
  // numbers, so they are sorted before neighbours are compared.
  std::sort(sequence.begin(), sequence.end());
  // A set drops duplicates, so 4000 tickets with one repeated give 3999 entries and the sizes
  // differ.
  const bool unique = std::set<std::string>(tickets.begin(), tickets.end()).size() == tickets.size();
  // Two different fronts count as not consecutive whatever the numbers are, and so does having no
  // ticket at all.
  bool consecutive = prefixes.size() == 1 && !sequence.empty();
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    // Both gaps and repeats fail here: after 42, neither 44 nor a second 42 equals 43.
    if (sequence[i] != sequence[i - 1] + 1) consecutive = false;
  }
  TJson j;
  j["orders"] = static_cast<int>(tickets.size());
  j["failures"] = failures.load();
  j["seconds"] = seconds;
  j["requests_per_second"] = tickets.size() / seconds;
  j["tickets_unique"] = unique;
  j["tickets_consecutive"] = consecutive;
  return j;
}

// ---- one database size ---------------------------------------------------------

void VoidEveryHundredth(udb::TLaundryDB& store) {
  // The ids are collected first, so the read has ended before the write transaction begins. Ids 1
  // to 1200, for example, give 12 voids.
  std::vector<std::pair<int, std::string>> tickets;
  for (auto rs = store.Query("SELECT id, ticket_no FROM orders WHERE id % 100 = 0;"); !rs->Eof();
       rs->Next()) {
    tickets.emplace_back(rs->Int("id"), rs->Text("ticket_no"));
  }
  // One transaction for all voids, so they share a single commit instead of paying for one each.
  udb::TWriteTransaction transaction(store);
  for (const auto& [id, ticket_no] : tickets) {
    udb::TOrderVoid record;
    record.order_id = id;
    record.ticket_no = ticket_no;
    record.reason = "Bench";
    record.voided_at = udb::FormatDateTime(store.Now());
    udb::AppendOrderVoid(store, record);
  }
  transaction.Commit();
}

// Builds a database of the given size and measures it in two stages: first through the store and
// raw connections in this process, then through a server process started on the same folder. Each
// figure goes into the result under a key that PrintTable and the budget look up by name, so
// renaming one means changing it there too.
TJson MeasureSize(int orders, const TOptions& opt, bool concurrency) {
  // The process id and the size in the name keep runs apart. Anything left under the same name is
  // removed first, so the database is always built from nothing.
  const fs::path home = fs::temp_directory_path() /
                        ("zalefi-bench-" + std::to_string(getpid()) + "-" + std::to_string(orders));
  fs::remove_all(home);
  fs::create_directories(home / "data");
  const std::string db_path = (home / "data" / "laundry_pos.sqlite3").string();
  const udb::TLocalDateTime now = udb::SystemLocalNow();

  std::fprintf(stderr, "[%d orders] building the database...\n", orders);
  bench::BuildDataset(db_path, bench::TDatasetPlan{orders, 0.3, 20261215}, now);

  TJson r;
  r["orders"] = orders;
  bench::MeasureLedgerOpening(db_path, r);
  std::fprintf(stderr, "[%d orders] store and floor...\n", orders);
  {
    // The store lives only in this block, so it is gone before the measurements below open the
    // same file themselves.
    udb::TLaundryDB store(db_path);
    int i = 0;
    // Each repetition adds a real order, so later figures see slightly more rows than the nominal
    // size: 200 more by default.
    r["store_create_order_ms"] = MedianMs(opt.reps_write, [&] {
      udb::TOrderRecord order;
      std::string message;
      Require(store.CreateOrder(SampleIntake(i++), order, message), message);
    });
    r["store_state_document_ms"] = MedianMs(opt.reps_read, [&] {
      Require(!uapi::BuildStateJson(store).empty(), "state document");
    });
    // The same document with one ticket in a hundred voided, which every
    // figure leaves out; the voids are taken away again for what follows.
    VoidEveryHundredth(store);
    r["store_state_document_voided_ms"] = MedianMs(opt.reps_read, [&] {
      Require(!uapi::BuildStateJson(store).empty(), "state document");
    });
    store.ExecWrite("DELETE FROM order_voids;", {});
  }
  bench::MeasureLedger(db_path, opt.reps_write, opt.reps_read, r);
  bench::MeasureDurabilityCost(db_path, opt.reps_write, r);
  // Taken from the same file and in the same run as the figures they are compared with, so a slow
  // disk weighs on both sides of a ratio.
  r["floor_insert_commit_ms"] = FloorInsertMs(db_path, opt.reps_write);
  r["floor_aggregate_scan_ms"] = FloorScanMs(db_path, opt.reps_read);
  std::fprintf(stderr, "[%d orders] search...\n", orders);
  // Merges the returned members into this run's object; a member with the same name would be
  // replaced.
  r.update(bench::MeasureSearch(db_path, opt.reps_read));
  std::fprintf(stderr, "[%d orders] garments...\n", orders);
  bench::MeasureGarments(db_path, opt.reps_write, opt.reps_read, r);

  std::fprintf(stderr, "[%d orders] over HTTP...\n", orders);
  const std::uint16_t port = testing::FindFreePort();
  bench::TServerProcess server(home.string(), port);
  // A request without a body that stands for the plain cost of a round trip to the server, against
  // which the other HTTP times can be read.
  r["http_floor_preflight_ms"] = HttpMs(port, opt.reps_write, "OPTIONS", "/");
  r["http_create_order_ms"] =
      HttpMs(port, opt.reps_write, "POST", "/api/order", [](int i) { return IntakeJson(i); });
  bench::MeasureGarmentLookup(port, opt.reps_read * 4, r);
  std::fprintf(stderr, "[%d orders] polling...\n", orders);
  r.update(bench::MeasurePolling(port, opt.reps_read, opt.clients, opt.rate_seconds));
  // Read before the reports and exports. A peak does not fall again, so what the later reading
  // shows above this one was added by them or by the concurrent clients.
  r["peak_rss_after_state_mib"] = server.PeakRssMiB();

  char month_from[16], month_to[16], year_from[16], year_to[16];
  std::snprintf(month_from, sizeof month_from, "%04d-%02d-01", now.year, now.month);
  // Day 31 is used for every month, which saves working out its length: in a shorter month the
  // range simply ends past the last day.
  std::snprintf(month_to, sizeof month_to, "%04d-%02d-31", now.year, now.month);
  std::snprintf(year_from, sizeof year_from, "%04d-01-01", now.year);
  std::snprintf(year_to, sizeof year_to, "%04d-12-31", now.year);
  r["http_report_month_ms"] = HttpMs(
      port, opt.reps_read, "GET",
      std::string("/api/report-preview?type=revenue&from=") + month_from + "&to=" + month_to);
  // Exports get a third of the read repetitions but at least 3: the default 15 gives 5, while 5
  // under --quick would give 1 and is raised to 3.
  r["http_export_csv_year_ms"] = HttpMs(
      port, std::max(3, opt.reps_read / 3), "GET",
      std::string("/api/export/csv?type=revenue&from=") + year_from + "&to=" + year_to);
  r["http_export_excel_year_ms"] = HttpMs(
      port, std::max(3, opt.reps_read / 3), "GET",
      std::string("/api/export/excel?type=revenue&from=") + year_from + "&to=" + year_to);

  // Comes after the single-client timings, so the orders it adds (8 x 500 = 4000 by default) do
  // not disturb them, but before the final memory reading, which therefore includes this load.
  if (concurrency) {
    std::fprintf(stderr, "[%d orders] %d concurrent clients...\n", orders, opt.clients);
    r["concurrent_creation"] = ConcurrentCreation(port, opt.clients, opt.orders_per_client);
  }
  r["peak_rss_mib"] = server.PeakRssMiB();
  fs::remove_all(home);
  return r;
}

// An option that needs a value but stands last fails its test and falls through to the usage
// message, as an unknown option does.
TOptions ParseOptions(int argc, char** argv) {
  TOptions opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      opt.sizes.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) opt.sizes.push_back(std::stoi(item));
    } else if (arg == "--json" && i + 1 < argc) {
      opt.json_path = argv[++i];
    } else if (arg == "--quick") {
      // Lowers the repetitions and the load only; the database sizes stay as they are, so a fast
      // run also needs a short --sizes list.
      opt.reps_write = 40;
      opt.reps_read = 5;
      opt.orders_per_client = 50;
      opt.rate_seconds = 1;
    } else {
      std::fprintf(stderr, "usage: zalefi_bench [--sizes a,b,c] [--json FILE] [--quick]\n");
      std::exit(2);
    }
  }
  return opt;
}

void PrintTable(const TJson& runs, const TJson& budget) {
  // Pairs of result key and printed label. Each key must be present as a number in every run,
  // because the lookup below is on a const object and cannot add a missing one. A figure measured
  // at one size only therefore needs its own output, as the concurrent creation has.
  const char* rows[][2] = {
      {"store_create_order_ms", "CreateOrder (store)"},
      {"http_create_order_ms", "POST /api/order"},
      {"store_state_document_ms", "BuildStateJson (store)"},
      {"store_state_document_voided_ms", "BuildStateJson, 1% voided (store)"},
      {"http_state_after_write_ms", "GET /api/state, first after a write"},
      {"http_state_cached_ms", "GET /api/state, unchanged"},
      {"http_state_unchanged_poll_ms", "GET /api/state, If-None-Match (304)"},
      {"http_state_unchanged_poll_bytes", "  bytes of that 304 answer"},
      {"store_search_name_ms", "search by name (store)"},
      {"store_search_phone_ms", "search by phone (store)"},
      {"store_search_ticket_ms", "search by ticket number (store)"},
      {"store_lookup_id_ms", "look-up by id (store)"},
      {"http_lookup_ticket_ms", "GET /api/orders?q=ticket number"},
      {"http_lookup_id_ms", "GET /api/orders?id="},
      {"http_report_month_ms", "GET /api/report-preview (month)"},
      {"http_export_csv_year_ms", "GET /api/export/csv (year)"},
      {"http_export_excel_year_ms", "GET /api/export/excel (year)"},
      {"store_create_one_line_ms", "CreateOrder, one line (store)"},
      {"store_create_20_items_ms", "CreateOrder, 20 items (store)"},
      {"store_state_document_items_ms", "BuildStateJson, items on 200 (store)"},
      {"store_search_tag_ms", "search by garment tag (store)"},
      {"store_search_same_ticket_ms", "search by its ticket number (store)"},
      {"http_lookup_tag_ms", "GET /api/orders?q=garment tag"},
      {"http_lookup_same_ticket_ms", "GET /api/orders?q=its ticket number"},
      {"store_record_payment_ms", "RecordPayment (store)"},
      {"store_create_order_normal_ms", "CreateOrder, synchronous=NORMAL"},
      {"store_create_order_full_ms", "CreateOrder, synchronous=FULL"},
      {"store_record_payment_normal_ms", "RecordPayment, synchronous=NORMAL"},
      {"store_record_payment_full_ms", "RecordPayment, synchronous=FULL"},
      {"store_stage_change_normal_ms", "stage change, synchronous=NORMAL"},
      {"store_stage_change_full_ms", "stage change, synchronous=FULL"},
      {"store_cashup_today_ms", "ReadCashupDay today (store)"},
      {"store_first_start_with_opening_entries_ms", "first start, opening entries"},
      {"store_later_start_ms", "later start"},
      {"floor_insert_commit_ms", "floor: raw insert + commit"},
      {"floor_aggregate_scan_ms", "floor: full aggregate scan"},
      {"http_floor_preflight_ms", "floor: loopback request"},
      {"peak_rss_mib", "server peak RSS (MiB)"},
      {"rate_floor_rps", "8 clients: loopback floor (req/s)"},
      {"rate_state_rps", "8 clients: GET /api/state, gzip (req/s)"},
      {"rate_state_revalidated_rps", "8 clients: same, If-None-Match (req/s)"},
  };
  std::printf("\n%-34s", "median ms (N orders)");
  for (const auto& run : runs) std::printf("%12d", run["orders"].get<int>());
  std::printf("\n");
  for (const auto& [key, label] : rows) {
    std::printf("%-34s", label);
    // One format serves all rows, whether they hold milliseconds, bytes, MiB or rates; where it is
    // not milliseconds, the label names the unit.
    for (const auto& run : runs) std::printf("%12.3f", run[key].get<double>());
    std::printf("\n");
  }
  for (const auto& run : runs) {
    // Only the last size runs the concurrent clients, so the other runs lack this member.
    if (!run.contains("concurrent_creation")) continue;
    const auto& c = run["concurrent_creation"];
    std::printf("\nconcurrent creation at N=%d: %d orders, %.0f requests/s, unique %s, consecutive %s\n",
                run["orders"].get<int>(), c["orders"].get<int>(),
                c["requests_per_second"].get<double>(), c["tickets_unique"].get<bool>() ? "yes" : "NO",
                c["tickets_consecutive"].get<bool>() ? "yes" : "NO");
  }
  std::printf("\nbudget\n");
  for (const auto& item : budget) {
    std::printf("  %-58s %8.2f  (limit %g)  %s\n", item["what"].get<std::string>().c_str(),
                item["value"].get<double>(), item["limit"].get<double>(),
                item["holds"].get<bool>() ? "holds" : "EXCEEDED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Recognized only as the first argument. The shifted argv makes "--hostile" take the place of
  // the program name, so that mode finds its own options from index 1 on.
  if (argc > 1 && std::string(argv[1]) == "--hostile") {
    return zalefi::bench::RunHostile(argc - 1, argv + 1);
  }
  // Writing to a connection the server has closed then fails with an error the client can report,
  // instead of ending the benchmark by signal.
  signal(SIGPIPE, SIG_IGN);
  const TOptions opt = ParseOptions(argc, argv);
  TJson runs = TJson::array();
  for (std::size_t i = 0; i < opt.sizes.size(); ++i) {
    // The last argument is true for the final size alone, which turns on the concurrent clients
    // there.
    runs.push_back(MeasureSize(opt.sizes[i], opt, i + 1 == opt.sizes.size()));
  }

  // With a single size both names refer to the same run, so the growth ratio of order creation is
  // 1 and holds trivially. The references stay valid because runs is not changed after this point.
  const TJson& small = runs.front();
  const TJson& large = runs.back();
  // Every item has the form "value at most limit", with the limit itself allowed. Conditions of
  // another shape must be turned into this one, as several below are.
  const auto budget_item = [](const std::string& what, double value, double limit) {
    TJson j;
    j["what"] = what;
    j["value"] = value;
    j["limit"] = limit;
    j["holds"] = value <= limit;
    return j;
  };
  TJson budget = TJson::array();
  budget.push_back(budget_item("order creation, largest / smallest N",
                               large["store_create_order_ms"].get<double>() /
                                   small["store_create_order_ms"].get<double>(),
                               2.0));
  budget.push_back(budget_item("state document / full aggregate scan (largest N)",
                               large["store_state_document_ms"].get<double>() /
                                   large["floor_aggregate_scan_ms"].get<double>(),
                               3.0));
  const double scan = large["floor_aggregate_scan_ms"].get<double>();
  budget.push_back(budget_item("first state read after a write / full aggregate scan",
                               large["http_state_after_write_ms"].get<double>() / scan, 3.0));
  budget.push_back(budget_item("search by name / full aggregate scan",
                               large["store_search_name_ms"].get<double>() / scan, 2.0));
  budget.push_back(budget_item("search by phone / full aggregate scan",
                               large["store_search_phone_ms"].get<double>() / scan, 2.0));
  budget.push_back(budget_item("GET /api/orders by ticket number (ms)",
                               large["http_lookup_ticket_ms"].get<double>(), 1.0));
  budget.push_back(budget_item("GET /api/orders by id (ms)",
                               large["http_lookup_id_ms"].get<double>(), 1.0));
  budget.push_back(budget_item("unchanged state poll, If-None-Match (ms)",
                               large["http_state_unchanged_poll_ms"].get<double>(), 1.0));
  // The budget asks for fewer than 300 bytes; since an item may equal its limit, the limit for
  // whole bytes is 299.
  budget.push_back(budget_item("unchanged state poll, bytes on the wire",
                               large["http_state_unchanged_poll_bytes"].get<double>(), 299.0));
  // "At least half the floor's rate" is turned round to fit an upper limit: floor / rate <= 2. A
  // floor of 10000 requests/s with 5000 for the state gives 2 and holds; 4000 gives 2.5 and does
  // not.
  const double floor_rate = large["rate_floor_rps"].get<double>();
  budget.push_back(budget_item("loopback floor / state reads, 8 clients (rate ratio)",
                               floor_rate / large["rate_state_rps"].get<double>(), 2.0));
  budget.push_back(budget_item("loopback floor / revalidated state reads (rate ratio)",
                               floor_rate / large["rate_state_revalidated_rps"].get<double>(),
                               2.0));
  budget.push_back(budget_item("server peak RSS over the whole run, exports included (MiB)",
                               large["peak_rss_mib"].get<double>(), 64.0));
  budget.push_back(budget_item("server peak RSS after the state document (MiB, largest N)",
                               large["peak_rss_after_state_mib"].get<double>(), 64.0));
  // Both calls receive the same array, so whatever they append is printed and counts towards the
  // exit status like the items above.
  bench::AddLedgerBudget(small, large, budget);
  bench::AddGarmentsBudget(large, budget);
  if (large.contains("concurrent_creation")) {
    const auto& c = large["concurrent_creation"];
    // A yes-or-no condition expressed as a number: 0 when the tickets are unique and consecutive
    // and no request failed, otherwise 1, against a limit of 0.
    budget.push_back(budget_item("concurrent tickets not unique and consecutive (0 = ok)",
                                 c["tickets_unique"].get<bool>() && c["tickets_consecutive"].get<bool>() &&
                                         c["failures"].get<int>() == 0
                                     ? 0.0
                                     : 1.0,
                                 0.0));
  }

  TJson out;
  out["runs"] = runs;
  out["budget"] = budget;
  PrintTable(runs, budget);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the message names it.
  std::ofstream(opt.json_path) << out.dump(2) << "\n";
  std::printf("\nwritten %s\n", opt.json_path.c_str());
  bool holds = true;
  // A single exceeded item makes the exit status 1, so a script can rely on it without reading the
  // table.
  for (const auto& item : budget) holds = holds && item["holds"].get<bool>();
  return holds ? 0 : 1;
}
