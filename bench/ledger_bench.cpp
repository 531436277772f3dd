/*
 * Times the payment ledger directly on the store, without HTTP, and turns the figures into budget
 * items. MeasureLedgerOpening has to be the first to open the database, because that opening adds
 * the entries it times; later openings find nothing to do. MeasureLedger then records payments and
 * reads the day's cash-up. The figures travel in the run object, and AddLedgerBudget reads them
 * back by the same keys, so both runs given to it must have been through MeasureLedger.
 */
#include "bench/ledger_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "udb/cashup.h"
#include "udb/laundry_db.h"

namespace zalefi::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ElapsedMs(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double MedianMs(int reps, const std::function<void(int)>& call) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    call(i);
    times.push_back(ElapsedMs(start));
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  // An even count takes the mean of the middle two: 1, 2, 3 and 10 ms give 2.5. No repetitions
  // give 0.
  return n == 0 ? 0 : n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(2);
  }
}

// Owing tickets spread over the whole history, so the payments do not all hit
// the newest pages of the table.
std::vector<int> OwingTickets(udb::TLaundryDB& store, int count) {
  std::vector<int> ids;
  // Each payment recorded later is of 1, so a balance above 10 still leaves something owing after
  // a ticket has been picked ten times.
  auto rs = store.Query("SELECT id FROM orders WHERE balance_amount > 10 ORDER BY id;");
  for (; !rs->Eof(); rs->Next()) ids.push_back(rs->Int("id"));
  Require(!ids.empty(), "no owing tickets in the dataset");
  std::vector<int> picked;
  for (int i = 0; i < count; ++i) {
    // A stride of 7919 jumps through the list: with 10 000 ids the picks are at 0, 7919, 5838 and
    // 3757. The cast comes before the multiplication, which would overflow an int for large i.
    picked.push_back(ids[static_cast<std::size_t>(i) * 7919 % ids.size()]);
  }
  return picked;
}

}  // namespace

void MeasureLedgerOpening(const std::string& db_path, TBenchJson& run) {
  const auto start = Clock::now();
  { udb::TLaundryDB store(db_path); }
  // The store is closed again at the end of its block, so the figure covers opening and closing.
  run["store_first_start_with_opening_entries_ms"] = ElapsedMs(start);
  // Every later start runs the same step and finds nothing to add.
  const auto again = Clock::now();
  { udb::TLaundryDB store(db_path); }
  run["store_later_start_ms"] = ElapsedMs(again);
  udb::TLaundryDB store(db_path);
  run["ledger_entries"] = store.Query("SELECT COUNT(*) AS n FROM payments;")->Int64("n");
  std::fprintf(stderr, "  ledger: first start %.1f ms, later start %.1f ms, %lld entries\n",
               run["store_first_start_with_opening_entries_ms"].get<double>(),
               run["store_later_start_ms"].get<double>(),
               static_cast<long long>(run["ledger_entries"].get<std::int64_t>()));
}

void MeasureLedger(const std::string& db_path, int reps_write, int reps_read, TBenchJson& run) {
  udb::TLaundryDB store(db_path);
  const std::vector<int> owing = OwingTickets(store, reps_write);
  run["store_record_payment_ms"] = MedianMs(reps_write, [&](int i) {
    udb::TOrderRecord order;
    std::string message;
    udb::TActingStaff acting(store, i % 2 ? "Achieng" : "Baraka");
    // One payment in three goes by M-Pesa and the staff member alternates. Naming the staff member
    // is part of the timed call.
    Require(store.RecordPayment(owing[static_cast<std::size_t>(i)], 1, i % 3 ? "Cash" : "M-Pesa",
                                "", order, message),
            message);
  });
  // Taken after the payments were recorded, so the cash-up read below has them to add up.
  const std::string today = udb::FormatDate(store.Now());
  int payments = 0;
  run["store_cashup_today_ms"] = MedianMs(reps_read, [&](int) {
    payments = udb::ReadCashupDay(store, today).payment_count;
  });
  run["cashup_today_payments"] = payments;
  std::fprintf(stderr, "  ledger: payment %.3f ms, cash-up of today %.3f ms (%d payments)\n",
               run["store_record_payment_ms"].get<double>(),
               run["store_cashup_today_ms"].get<double>(), payments);
}

void AddLedgerBudget(const TBenchJson& small, const TBenchJson& large, TBenchJson& budget) {
  const auto item = [&](const std::string& what, double value, double limit) {
    TBenchJson j;
    j["what"] = what;
    j["value"] = value;
    j["limit"] = limit;
    j["holds"] = value <= limit;
    budget.push_back(std::move(j));
  };
  item("recording a payment, largest / smallest N",
       large["store_record_payment_ms"].get<double>() /
           small["store_record_payment_ms"].get<double>(),
       2.0);
  // The limit grows with the day's payments: 2000 of them allow 1 + 2 = 3 ms.
  item("cash-up of today, ms (largest N; limit 1 ms + 1 us per payment)",
       large["store_cashup_today_ms"].get<double>(),
       1.0 + 0.001 * large["cashup_today_payments"].get<double>());
}

}  // namespace zalefi::bench
