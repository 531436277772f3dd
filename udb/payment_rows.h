// The payments of a period for the data export, each with the provider's
// receipt code beside its merchant reference.
#pragma once

#include <functional>
#include <string>

#include "udb/payment_ledger.h"
#include "udb/report_queries.h"

namespace zalefi::udb {

struct TPaymentRow {
  TPaymentEntry entry;
  std::string receipt_code;  // empty when the provider reported none
};

using TPaymentRowVisitor = std::function<void(const TPaymentRow&)>;

// Every payment taken on a day within the range (inclusive, on the date of
// paid_at; an empty limit means none), in the order they were taken.
void VisitPaymentsTakenIn(TLaundryDB& db, const TDropDateRange& range,
                          const TPaymentRowVisitor& visit);

}  // namespace zalefi::udb
