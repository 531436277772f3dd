// The read behind the corrections report: every void (re-issues included),
// refund, transfer and amendment whose date lies in a range, oldest first.
#pragma once

#include <functional>
#include <string>

#include "udb/laundry_db.h"
#include "udb/report_queries.h"

namespace zalefi::udb {

// What a correction was.
inline constexpr const char* kCorrectionVoid = "void";
inline constexpr const char* kCorrectionReissue = "reissue";  // a void replaced by a new ticket
inline constexpr const char* kCorrectionRefund = "refund";
inline constexpr const char* kCorrectionTransfer = "transfer";  // money carried to the re-issue
inline constexpr const char* kCorrectionAmendment = "amendment";

struct TCorrectionEvent {
  std::string at;  // local "yyyy-mm-dd hh:nn:ss"
  std::string ticket_no;
  std::string kind;
  std::string staff_user;  // who did it; empty when staff access was off
  std::string reason;      // a refund or transfer gives its void's reason
  // A re-issue and a transfer: the new ticket; a refund: its method; an
  // amendment: the fields changed.
  std::string detail;
  // A void or re-issue: the ticket's total; a refund: the sum given back; a
  // transfer: the sum carried; an amendment: 0. Never negative.
  double amount = 0;
  double paid = 0;  // a void or re-issue: what had been paid on the ticket
};

using TCorrectionVisitor = std::function<void(const TCorrectionEvent&)>;

// The range limits the first ten characters of each correction's own time
// (not the ticket's drop-off date), both ends included.
void VisitCorrections(TLaundryDB& db, const TDropDateRange& range,
                      const TCorrectionVisitor& visit);

}  // namespace zalefi::udb
