// The dashboard's key figures, computed afresh on every call.
#include <algorithm>

#include "udb/laundry_db.h"
#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

bool IsInProgress(const std::string& status) {
  return status == "Received" || status == "Washing" || status == "Ironing" ||
         status == "Tailoring";
}

// Takes the voided tickets' own sums out of the groups, reading them from the
// small order_voids table outward (CROSS JOIN keeps that order: grouped by
// stage and category, the planner would otherwise walk the whole rollup
// index). Measured at 200 000 tickets, a not-voided test on every row of the
// main pass made it 1.5 times slower with no ticket voided and 2.5 times with
// 2 000 voided; this adds a few milliseconds, and the main pass stays a
// covering-index scan.
void SubtractVoided(TLaundryDB& db, TOrderRollup& rollup) {
  auto rs = db.Query(
      "SELECT o.status AS status, o.category AS category, COUNT(*) AS cnt, "
      "COALESCE(SUM(o.total_amount), 0) AS tot, COALESCE(SUM(o.paid_amount), 0) AS paid, "
      "COALESCE(SUM(CASE WHEN o.balance_amount > 0.004 THEN o.balance_amount ELSE 0 END), 0) "
      "AS owed FROM order_voids v CROSS JOIN orders o ON o.id = v.order_id "
      "GROUP BY o.status, o.category;");
  for (; !rs->Eof(); rs->Next()) {
    const std::string status = rs->Text("status");
    const std::string category = rs->Text("category");
    auto group = std::find_if(rollup.groups.begin(), rollup.groups.end(), [&](const TOrderGroup& g) {
      return g.status == status && g.category == category;
    });
    if (group == rollup.groups.end()) continue;
    group->count -= rs->Int("cnt");
    group->total_amount -= rs->Float("tot");
    group->paid_amount -= rs->Float("paid");
    group->owed_amount -= rs->Float("owed");
    if (group->count <= 0) rollup.groups.erase(group);
  }
}

}  // namespace

TOrderRollup TLaundryDB::ReadOrderRollup() {
  TOrderRollup rollup;
  auto rs = Query(
      "SELECT status, category, COUNT(*) AS cnt, COALESCE(SUM(total_amount), 0) AS tot, "
      "COALESCE(SUM(paid_amount), 0) AS paid, "
      "COALESCE(SUM(CASE WHEN balance_amount > 0.004 THEN balance_amount ELSE 0 END), 0) AS owed "
      "FROM orders GROUP BY status, category;");
  for (; !rs->Eof(); rs->Next()) {
    rollup.groups.push_back({rs->Text("status"), rs->Text("category"), rs->Int("cnt"),
                             rs->Float("tot"), rs->Float("paid"), rs->Float("owed")});
  }
  SubtractVoided(*this, rollup);
  return rollup;
}

TDashboardStats TLaundryDB::GetDashboard() { return GetDashboard(ReadOrderRollup()); }

TDashboardStats TLaundryDB::GetDashboard(const TOrderRollup& rollup) {
  TDashboardStats stats;
  double revenue = 0;
  double paid = 0;
  double owed = 0;
  for (const TOrderGroup& g : rollup.groups) {
    stats.total_orders += g.count;
    revenue += g.total_amount;
    paid += g.paid_amount;
    owed += g.owed_amount;
    if (IsInProgress(g.status)) stats.in_progress_count += g.count;
    if (g.status == "Ready") stats.ready_pickup_count += g.count;
    if (g.status == "Collected") stats.collected_count += g.count;
  }
  stats.revenue_total = RoundMoney(revenue);
  stats.paid_total = RoundMoney(paid);
  stats.unpaid_balance = RoundMoney(owed);
  if (stats.total_orders > 0) {
    stats.avg_ticket = RoundMoney(stats.revenue_total / stats.total_orders);
  }
  {
    // The range lets the created_at index find today's orders; the first-ten-
    // characters test keeps exactly the orders whose date is today.
    const TLocalDateTime now = Now();
    auto rs = Query(
        "SELECT COALESCE(SUM(total_amount), 0) AS rev_today FROM orders "
        "WHERE created_at >= :today AND created_at < :tomorrow "
        "AND substr(created_at, 1, 10) = :today AND " +
            NotVoidedCondition("orders.id") + ";",
        {{"today", FormatDate(now)}, {"tomorrow", FormatDate(AddDays(now, 1))}});
    stats.revenue_today = RoundMoney(rs->Float("rev_today"));
  }
  {
    auto rs = Query("SELECT COUNT(*) AS cnt FROM services WHERE active = 1;");
    stats.service_count = rs->Int("cnt");
  }
  {
    auto rs = Query("SELECT COUNT(*) AS cnt FROM measurements;");
    stats.measurement_count = rs->Int("cnt");
  }
  return stats;
}

}  // namespace zalefi::udb
