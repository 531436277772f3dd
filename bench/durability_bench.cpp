/*
 * Times the same three store writes twice on one database, first with synchronous=NORMAL and then
 * with the store's own setting. Each pass creates tickets and then pays and moves those same
 * tickets, so creation has to run first. Medians go into the shared JSON under keys ending in the
 * pass name, and a failed write ends the process.
 */
#include "bench/durability_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Sorts the samples and takes the middle one, or the mean of the middle two when the count is
// even: 1, 2, 4, 9 gives 3. Zero repetitions give 0. The call receives its repetition index.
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

void MeasureWrites(udb::TLaundryDB& store, int reps, const std::string& suffix, TBenchJson& run) {
  // Ids of the tickets made in this pass; the two later measurements index it by repetition, so
  // all three must use the same reps.
  std::vector<int> created;
  run["store_create_order_" + suffix + "_ms"] = MedianMs(reps, [&](int i) {
    udb::TOrderIntake in;
    in.customer_name = "Durable Customer " + std::to_string(i);
    in.customer_phone = "0712345678";
    in.service_id = 1 + i % 12;
    in.qty = 1 + i % 3;
    // Nothing is paid up front, so the payment of 1 timed below has a balance to go against.
    in.amount_paid = 0;
    udb::TOrderRecord order;
    std::string message;
    // Require takes its text by reference, so it sees what the call left in message. Passed by
    // value, it could be copied before the call ran.
    Require(store.CreateOrder(in, order, message), message);
    created.push_back(order.id);
  });
  run["store_record_payment_" + suffix + "_ms"] = MedianMs(reps, [&](int i) {
    udb::TOrderRecord order;
    std::string message;
    Require(store.RecordPayment(created[static_cast<std::size_t>(i)], 1, "Cash", "", order, message),
            message);
  });
  static const char* kStages[] = {"Washing", "Ironing", "Ready"};
  run["store_stage_change_" + suffix + "_ms"] = MedianMs(reps, [&](int i) {
    udb::TOrderRecord order;
    std::string message;
    Require(store.UpdateOrderStatus(created[static_cast<std::size_t>(i)], kStages[i % 3], "", false,
                                    "", "", order, message),
            message);
  });
}

}  // namespace

void MeasureDurabilityCost(const std::string& db_path, int reps, TBenchJson& run) {
  {
    udb::TLaundryDB store(db_path);
    store.ExecDirect("PRAGMA synchronous=NORMAL;");
    MeasureWrites(store, reps, "normal", run);
  }
  {
    udb::TLaundryDB store(db_path);
    MeasureWrites(store, reps, "full", run);
  }
  std::fprintf(stderr,
               "  durability: create %.3f -> %.3f ms, payment %.3f -> %.3f ms, stage %.3f -> %.3f "
               "ms (NORMAL -> FULL)\n",
               run["store_create_order_normal_ms"].get<double>(),
               run["store_create_order_full_ms"].get<double>(),
               run["store_record_payment_normal_ms"].get<double>(),
               run["store_record_payment_full_ms"].get<double>(),
               run["store_stage_change_normal_ms"].get<double>(),
               run["store_stage_change_full_ms"].get<double>());
}

}  // namespace zalefi::bench
