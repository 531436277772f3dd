// The dashboard's key figures, computed afresh on every call.
#include "udb/laundry_db.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {

TDashboardStats TLaundryDB::GetDashboard() {
  TDashboardStats stats;
  {
    auto rs = Query(
        "SELECT COUNT(*) AS total_orders, "
        "COALESCE(SUM(total_amount), 0) AS rev_total, "
        "COALESCE(SUM(paid_amount), 0) AS paid_total, "
        "COALESCE(SUM(CASE WHEN balance_amount > 0.004 THEN balance_amount ELSE 0 END), 0) "
        "AS unpaid_bal, "
        "COALESCE(SUM(CASE WHEN substr(created_at, 1, 10) = :today THEN total_amount ELSE 0 END), "
        "0) AS rev_today, "
        "COALESCE(SUM(CASE WHEN status IN ('Received', 'Washing', 'Ironing', 'Tailoring') "
        "THEN 1 ELSE 0 END), 0) AS in_prog, "
        "COALESCE(SUM(CASE WHEN status = 'Ready' THEN 1 ELSE 0 END), 0) AS ready_cnt, "
        "COALESCE(SUM(CASE WHEN status = 'Collected' THEN 1 ELSE 0 END), 0) AS coll_cnt "
        "FROM orders;",
        {{"today", FormatDate(Now())}});
    stats.total_orders = rs->Int("total_orders");
    stats.revenue_total = RoundMoney(rs->Float("rev_total"));
    stats.paid_total = RoundMoney(rs->Float("paid_total"));
    stats.unpaid_balance = RoundMoney(rs->Float("unpaid_bal"));
    stats.revenue_today = RoundMoney(rs->Float("rev_today"));
    stats.in_progress_count = rs->Int("in_prog");
    stats.ready_pickup_count = rs->Int("ready_cnt");
    stats.collected_count = rs->Int("coll_cnt");
  }
  if (stats.total_orders > 0) {
    stats.avg_ticket = RoundMoney(stats.revenue_total / stats.total_orders);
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
