/*
 * Reads the catalogue, recent orders, measurement cards and totals for display, and writes
 * nothing. The lists come straight from one query each, while stage and category figures are
 * folded from a TOrderRollup that the caller has already read. For the split by garment, the
 * folded sums are corrected with two more queries before sorting. Money is added up unrounded and
 * rounded once when a result is filled in, so rounding errors do not pile up.
 */
#include "udb/state_queries.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {

std::vector<TServiceRecord> ListServices(TLaundryDB& store) {
  std::vector<TServiceRecord> services;
  auto rs = store.Query("SELECT * FROM services ORDER BY active DESC, category ASC, name ASC;");
  for (; !rs->Eof(); rs->Next()) services.push_back(TLaundryDB::ReadServiceRow(*rs));
  return services;
}

std::vector<TOrderRecord> ListRecentOrders(TLaundryDB& store, int limit) {
  std::vector<TOrderRecord> orders;
  // SQLite reads a negative LIMIT as no limit at all, while zero returns no rows; the same holds
  // for the measurement cards below.
  auto rs = store.Query("SELECT * FROM orders ORDER BY created_at DESC, id DESC LIMIT :lim;",
                        {{"lim", std::int64_t{limit}}});
  for (; !rs->Eof(); rs->Next()) orders.push_back(TLaundryDB::ReadOrderRow(*rs));
  return orders;
}

std::vector<TMeasurementRow> ListRecentMeasurements(TLaundryDB& store, int limit) {
  std::vector<TMeasurementRow> cards;
  auto rs = store.Query(
      "SELECT * FROM measurements ORDER BY updated_at DESC, customer_name ASC LIMIT :lim;",
      {{"lim", std::int64_t{limit}}});
  for (; !rs->Eof(); rs->Next()) {
    TMeasurementRow row;
    row.card.id = rs->Int("id");
    row.card.customer_name = rs->Text("customer_name");
    row.card.customer_phone = rs->Text("customer_phone");
    row.card.garment_type = rs->Text("garment_type");
    row.card.chest = rs->Text("chest");
    row.card.waist = rs->Text("waist");
    row.card.hip = rs->Text("hip");
    row.card.shoulder = rs->Text("shoulder");
    row.card.sleeve = rs->Text("sleeve");
    row.card.length_val = rs->Text("length_val");
    row.card.inseam = rs->Text("inseam");
    row.card.neck = rs->Text("neck");
    row.card.notes = rs->Text("notes");
    row.updated_at = rs->Text("updated_at");
    cards.push_back(std::move(row));
  }
  return cards;
}

// The stage is compared exactly, so it must have the stored spelling, as NormalizeStatus gives it.
// A stage without orders yields zeros.
TOrderTotals StageTotals(const TOrderRollup& rollup, const std::string& stage) {
  TOrderTotals totals;
  double sum = 0;
  for (const TOrderGroup& g : rollup.groups) {
    if (g.status != stage) continue;
    totals.count += g.count;
    sum += g.total_amount;
  }
  totals.total_amount = RoundMoney(sum);
  return totals;
}

TOrderTotals DayTotals(TLaundryDB& store, const TLocalDateTime& day) {
  // The range lets the created_at index serve the query; the first-ten-
  // characters test keeps exactly the orders of that date.
  auto rs = store.Query(
      "SELECT COUNT(*) AS cnt, COALESCE(SUM(total_amount), 0) AS rev, "
      "COALESCE(SUM(paid_amount), 0) AS paid FROM orders "
      "WHERE created_at >= :day AND created_at < :next AND substr(created_at, 1, 10) = :day "
      "AND " + NotVoidedCondition("orders.id") + ";",
      {{"day", FormatDate(day)}, {"next", FormatDate(AddDays(day, 1))}});
  TOrderTotals totals;
  if (!rs->Eof()) {
    totals.count = rs->Int("cnt");
    totals.total_amount = RoundMoney(rs->Float("rev"));
    totals.paid_amount = RoundMoney(rs->Float("paid"));
  }
  return totals;
}

namespace {

using TCategorySums = std::map<std::string, std::pair<int, double>>;  // count, revenue

TCategorySums FoldStages(const TOrderRollup& rollup) {
  // The rollup comes grouped by stage, then category; fold the stages away.
  TCategorySums by_category;
  for (const TOrderGroup& g : rollup.groups) {
    // A category seen for the first time starts at zero count and zero revenue, and the two names
    // are references, so the additions land in the map.
    auto& [count, revenue] = by_category[g.category];
    count += g.count;
    revenue += g.total_amount;
  }
  return by_category;
}

// A ticket taken garment by garment counts under its garments' categories,
// each garment's line total under its own: its summary category gives back
// the whole ticket, and every category its garments fall in counts it once.
// Both reads start from the items, so their cost follows the garments taken,
// not the store.
void ShiftToGarmentCategories(TLaundryDB& store, TCategorySums& by_category) {
  // Take one ticket of 500 under Laundry with lines of 200 Laundry and 300 Dry Cleaning. Laundry
  // starts at 1 and 500, this query brings it to 0 and 0, and the next one gives Laundry 1 and 200
  // and Dry Cleaning 1 and 300. Revenue still adds up to 500, but the counts now add up to 2.
  auto given = store.Query(
      "SELECT category, COUNT(*) AS cnt, COALESCE(SUM(total_amount), 0) AS tot FROM orders "
      "WHERE id IN (SELECT order_id FROM order_items) AND " +
      NotVoidedCondition("orders.id") + " GROUP BY category;");
  for (; !given->Eof(); given->Next()) {
    auto& [count, revenue] = by_category[given->Text("category")];
    // The subtraction balances only if the rollup counted these same tickets, so it should reflect
    // the same state of the store. The IN test takes off each ticket once, however many items it
    // has.
    count -= given->Int("cnt");
    revenue -= given->Float("tot");
  }
  // DISTINCT makes a ticket with three shirts in one category count once there, while all three
  // line totals are added.
  auto taken = store.Query(
      "SELECT category, COUNT(DISTINCT order_id) AS cnt, COALESCE(SUM(line_total), 0) AS tot "
      "FROM order_items WHERE " + NotVoidedCondition("order_items.order_id") +
      " GROUP BY category;");
  for (; !taken->Eof(); taken->Next()) {
    auto& [count, revenue] = by_category[taken->Text("category")];
    count += taken->Int("cnt");
    revenue += taken->Float("tot");
  }
}

std::vector<TCategoryTotals> SortedByRevenue(const TCategorySums& by_category) {
  std::vector<std::pair<std::string, std::pair<int, double>>> sorted;
  for (const auto& entry : by_category) {
    if (entry.second.first > 0) sorted.push_back(entry);  // a category only garments had left
  }
  // The map supplies categories in name order and the sort is stable, so categories with equal
  // revenue stay in that order and the list does not change between calls.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second.second > b.second.second;
  });
  std::vector<TCategoryTotals> categories;
  categories.reserve(sorted.size());
  for (const auto& [category, sums] : sorted) {
    categories.push_back({category, sums.first, RoundMoney(sums.second)});
  }
  return categories;
}

}  // namespace

std::vector<TCategoryTotals> CategoryTotals(const TOrderRollup& rollup) {
  return SortedByRevenue(FoldStages(rollup));
}

// The order counts may add up to more than the number of tickets, since one ticket can appear
// under several categories; use the overload without a store when each must count once.
std::vector<TCategoryTotals> CategoryTotals(TLaundryDB& store, const TOrderRollup& rollup) {
  TCategorySums by_category = FoldStages(rollup);
  ShiftToGarmentCategories(store, by_category);
  return SortedByRevenue(by_category);
}

}  // namespace zalefi::udb
