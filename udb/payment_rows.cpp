/*
 * Reads the ledger entries of a date range, pairs each with the receipt code kept for its
 * reference, and passes them to the visitor one by one.
 */
#include "udb/payment_rows.h"

#include "udb/vocabulary.h"

namespace zalefi::udb {

void VisitPaymentsTakenIn(TLaundryDB& db, const TDropDateRange& range,
                          const TPaymentRowVisitor& visit) {
  // The left join keeps payments that have no receipt code, and as reference is the primary key of
  // provider_receipts, no payment comes out twice.
  std::string sql =
      "SELECT p.*, COALESCE(r.receipt_code, '') AS receipt_code FROM payments p "
      "LEFT JOIN provider_receipts r ON r.reference = p.reference AND p.reference <> '' "
      "WHERE 1 = 1";
  TSqlParams params;
  if (!range.from.empty()) {
    sql += " AND p.paid_at >= :pfrom";
    params.emplace_back("pfrom", range.from);
  }
  if (!range.to.empty()) {
    // Cut to the date, since "2024-05-31 09:15:00" sorts after "2024-05-31" and the last day would
    // be lost.
    sql += " AND substr(p.paid_at, 1, 10) <= :pto";
    params.emplace_back("pto", range.to);
  }
  sql += " ORDER BY p.id;";
  for (auto rs = db.Query(sql, params); !rs->Eof(); rs->Next()) {
    TPaymentRow row;
    row.entry.id = rs->Int64("id");
    row.entry.order_id = rs->Int("order_id");
    row.entry.ticket_no = rs->Text("ticket_no");
    row.entry.amount = RoundMoney(rs->Float("amount"));
    row.entry.method = rs->Text("method");
    row.entry.reference = rs->Text("reference");
    row.entry.kind = rs->Text("kind");
    row.entry.paid_at = rs->Text("paid_at");
    row.entry.staff_user = rs->Text("staff_user");
    row.receipt_code = rs->Text("receipt_code");
    visit(row);
  }
}

}  // namespace zalefi::udb
