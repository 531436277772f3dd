/*
 * Turns voids, payments and amendments into one time-ordered stream of events with a single UNION
 * ALL statement, so SQLite does the merging and sorting. The three parts line up by column
 * position, and the first part gives the names the loop reads. The same emptiness tests on the
 * range decide which conditions enter the text and which parameters are bound, so the two must
 * change together. Rows go to the visitor one by one and are not collected here.
 */
#include "udb/correction_queries.h"

#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// The range as a condition on one time column; only parameter names enter
// the text, never the dates.
std::string RangeOn(const std::string& column, const TDropDateRange& range) {
  // The constant lets each bound be added with AND, and accepts every row when both ends are
  // empty.
  std::string condition = "1";
  if (!range.from.empty()) condition += " AND " + column + " >= :dfrom";
  // Cut to the date, "2024-03-05 18:00:00" still falls within an end of "2024-03-05"; uncut, the
  // longer text would sort after it. The lower bound needs no cut for the same reason.
  if (!range.to.empty()) condition += " AND substr(" + column + ", 1, 10) <= :dto";
  return condition;
}

// Refunds and transfers out have the sign of their stored amount reversed. Amendment rows that
// share ticket, time, user and reason become one event whose detail joins their field names.
std::string CorrectionsSql(const TDropDateRange& range) {
  const std::string refund = std::string("'") + kPaymentRefund + "'";
  const std::string transfer_out = std::string("'") + kPaymentTransferOut + "'";
  // The third column of each part orders events of the same second: the void
  // before the money it released, amendments last.
  return "SELECT v.voided_at AS at, v.ticket_no AS ticket_no, CASE WHEN v.reissued_as > 0 "
         "THEN 'reissue' ELSE 'void' END AS kind, 0 AS seq, v.voided_by AS staff_user, "
         "v.reason AS reason, COALESCE((SELECT r.ticket_no FROM orders r WHERE r.id = "
         "v.reissued_as), '') AS detail, COALESCE(o.total_amount, 0) AS amount, "
         "COALESCE(o.paid_amount, 0) AS paid "
         "FROM order_voids v LEFT JOIN orders o ON o.id = v.order_id WHERE " +
         RangeOn("v.voided_at", range) +
         " UNION ALL "
         "SELECT p.paid_at, p.ticket_no, CASE WHEN p.kind = " + refund +
         " THEN 'refund' ELSE 'transfer' END, 1, p.staff_user, COALESCE(v.reason, ''), "
         "CASE WHEN p.kind = " + refund + " THEN p.method ELSE p.reference END, -p.amount, 0 "
         "FROM payments p LEFT JOIN order_voids v ON v.order_id = p.order_id "
         "WHERE p.kind IN (" + refund + ", " + transfer_out + ") AND " +
         RangeOn("p.paid_at", range) +
         " UNION ALL "
         "SELECT a.changed_at, a.ticket_no, 'amendment', 2, a.changed_by, a.reason, "
         "group_concat(a.field, ', '), 0, 0 FROM order_amendments a WHERE " +
         RangeOn("a.changed_at", range) +
         " GROUP BY a.order_id, a.changed_at, a.changed_by, a.reason"
         " ORDER BY at, seq, ticket_no;";
}

}  // namespace

void VisitCorrections(TLaundryDB& db, const TDropDateRange& range,
                      const TCorrectionVisitor& visit) {
  TSqlParams params;
  if (!range.from.empty()) params.emplace_back("dfrom", range.from);
  if (!range.to.empty()) params.emplace_back("dto", range.to);
  // The visitor runs while this result set is still open, between one row and the next.
  for (auto rs = db.Query(CorrectionsSql(range), params); !rs->Eof(); rs->Next()) {
    TCorrectionEvent event;
    event.at = rs->Text("at");
    event.ticket_no = rs->Text("ticket_no");
    event.kind = rs->Text("kind");
    event.staff_user = rs->Text("staff_user");
    event.reason = rs->Text("reason");
    event.detail = rs->Text("detail");
    event.amount = RoundMoney(rs->Float("amount"));
    event.paid = RoundMoney(rs->Float("paid"));
    visit(event);
  }
}

}  // namespace zalefi::udb
