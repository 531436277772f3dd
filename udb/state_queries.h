// The read-only queries behind the front end's state document: catalogue,
// latest orders and cards, and the chart breakdowns.
#pragma once

#include <string>
#include <vector>

#include "udb/laundry_db.h"
#include "udb/records.h"

namespace zalefi::udb {

// One measurement card as stored, with the time of its last save.
struct TMeasurementRow {
  TMeasurementCard card;
  std::string updated_at;
};

// Count and money sums over a set of orders.
struct TOrderTotals {
  int count = 0;
  double total_amount = 0;  // rounded to cents
  double paid_amount = 0;   // rounded to cents
};

struct TCategoryTotals {
  std::string category;
  int orders_count = 0;
  double revenue = 0;  // rounded to cents
};

// Every service: active ones first, then by category and name.
std::vector<TServiceRecord> ListServices(TLaundryDB& store);
// The latest orders by creation time, the higher id first among equal times.
std::vector<TOrderRecord> ListRecentOrders(TLaundryDB& store, int limit);
// The most recently saved cards, by customer name among equal times.
std::vector<TMeasurementRow> ListRecentMeasurements(TLaundryDB& store, int limit);
// Orders at one workflow stage (paid_amount is not summed).
TOrderTotals StageTotals(const TOrderRollup& rollup, const std::string& stage);
// Orders created on one local date ("yyyy-mm-dd").
TOrderTotals DayTotals(TLaundryDB& store, const TLocalDateTime& day);
// Orders and billed revenue per category, highest revenue first, each
// ticket under its own category.
std::vector<TCategoryTotals> CategoryTotals(const TOrderRollup& rollup);
// The same with tickets taken garment by garment split over their garments'
// categories, as the dashboard shows revenue by category.
std::vector<TCategoryTotals> CategoryTotals(TLaundryDB& store, const TOrderRollup& rollup);

}  // namespace zalefi::udb
