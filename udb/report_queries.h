// The reads behind the four reports. Each walks the matching orders in one
// pass and hands every row to a visitor, so a report never holds the table
// twice; the drop-date limits are bound, never written into the statement.
#pragma once

#include <functional>
#include <string>

#include "udb/laundry_db.h"
#include "udb/order_items.h"
#include "udb/records.h"

namespace zalefi::udb {

// Inclusive limits on the drop-off date, compared as text with the first ten
// characters of created_at; an empty limit means no limit.
struct TDropDateRange {
  std::string from;
  std::string to;
};

// One service and category of the revenue mix, summed over its orders.
struct TServiceMixRow {
  std::string service_name;
  std::string category;
  int order_count = 0;
  double sum_qty = 0;
  double sum_total = 0;
  double sum_paid = 0;
  double sum_balance = 0;
};

using TOrderVisitor = std::function<void(const TOrderRecord&)>;
using TServiceMixVisitor = std::function<void(const TServiceMixRow&)>;
using TOrderItemVisitor = std::function<void(const TOrderRecord&, const TOrderItem&)>;

// Every order in the range, newest drop-off first, then higher id first.
void VisitLedgerOrders(TLaundryDB& db, const TDropDateRange& range, const TOrderVisitor& visit);
// Orders in the range not yet collected, oldest drop-off first.
void VisitUncollectedOrders(TLaundryDB& db, const TDropDateRange& range,
                            const TOrderVisitor& visit);
// Orders in the range that still owe money, largest balance first, then higher id first.
void VisitOwingOrders(TLaundryDB& db, const TDropDateRange& range, const TOrderVisitor& visit);
// Orders in the range grouped by service name and category, largest billed
// first. A ticket taken item by item counts in the group of each of its items
// (once per group), with each line total, and its paid and owed money split
// over its lines to the cent. Returns the number of orders covered.
int VisitServiceMix(TLaundryDB& db, const TDropDateRange& range,
                    const TServiceMixVisitor& visit);

// Every item of the tickets in the range with its ticket, in the ledger's
// order (newest drop-off first, then higher id first), each ticket's items in
// line order, extras included.
void VisitLedgerItems(TLaundryDB& db, const TDropDateRange& range,
                      const TOrderItemVisitor& visit);

}  // namespace zalefi::udb
