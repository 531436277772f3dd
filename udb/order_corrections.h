// Corrections of garment tickets, kept beside the tickets and never in them:
// a ticket's row and money stay as they were taken. A voided ticket has one
// row in order_voids (and leaves every figure); an amended detail has one row
// in order_amendments per changed field; every stage move has one row in
// order_stage_changes. Money given back or carried to a re-issued ticket is
// in the payment ledger (kinds below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

// Payment ledger kinds of corrections. A refund is a negative entry on the
// voided ticket; a transfer is one negative entry on the voided ticket and
// one positive entry on its re-issue, each naming the other ticket in its
// reference.
inline constexpr const char* kPaymentRefund = "refund";
inline constexpr const char* kPaymentTransferOut = "transfer_out";
inline constexpr const char* kPaymentTransferIn = "transfer_in";

struct TOrderVoid {
  int order_id = 0;
  std::string ticket_no;
  std::string reason;
  std::string voided_by;  // the signed-in staff user; empty when staff access is off
  std::string voided_at;  // local "yyyy-mm-dd hh:nn:ss"
  double refund_amount = 0;
  std::string refund_method;
  int reissued_as = 0;  // the order id of the ticket that replaced it; 0 when none
};

// Creates the corrections tables and their indexes; runs at every start.
void EnsureOrderCorrections(TLaundryDB& db);

// A condition on an orders row that holds when the ticket is not voided, for
// the figures that leave voided tickets out. `order_id` is the SQL
// expression of the row's id, e.g. "orders.id" or "o.id".
std::string NotVoidedCondition(const std::string& order_id);

// Adds the void record; the caller holds the write transaction.
void AppendOrderVoid(TLaundryDB& db, const TOrderVoid& record);

// The void record of a ticket, when it is voided.
bool ReadOrderVoid(TLaundryDB& db, int order_id, TOrderVoid& record);

// The voided ticket a re-issued one replaced, when it replaced one.
bool ReadVoidReissuedAs(TLaundryDB& db, int reissue_order_id, TOrderVoid& record);

// ---- refusals -------------------------------------------------------------
inline constexpr const char* kCorrectionTicketNotFound = "Ticket not found.";
inline constexpr const char* kReasonRequired = "A reason is required (1 to 200 characters).";
inline constexpr const char* kTicketIsVoid = "This ticket is void.";
inline constexpr const char* kNothingToChange = "Nothing to change.";
inline constexpr std::size_t kMaxReasonChars = 200;

// How a correction ended; a refused one changed nothing.
enum class TCorrectionOutcome {
  kDone,
  kNotFound,  // no ticket of that id
  kRefused,   // the request itself is wrong (reason, refund, the new ticket's checks)
  kConflict,  // the ticket is void already
};

struct TCorrectionResult {
  TCorrectionOutcome outcome = TCorrectionOutcome::kDone;
  std::string message;
  bool Done() const { return outcome == TCorrectionOutcome::kDone; }
};

// The reason as stored (cleaned), when it has 1 to kMaxReasonChars characters.
std::optional<std::string> CleanReason(const std::string& reason);

// ---- amend ----------------------------------------------------------------
// The details a counter may correct; a member left empty (std::nullopt) stays.
struct TOrderAmend {
  int order_id = 0;
  std::string reason;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> due_date;
  std::optional<std::string> garment_notes;
  std::optional<std::string> hanger_bin;
};

// One changed detail; field is the order object's member name.
struct TOrderAmendment {
  std::int64_t id = 0;
  int order_id = 0;
  std::string ticket_no;
  std::string field;
  std::string before_value;
  std::string after_value;
  std::string changed_by;
  std::string changed_at;
  std::string reason;
};

// Changes the given details (cleaned as when the ticket was taken) and keeps
// one order_amendments row per changed field, all in one transaction. A
// member equal to the current value is not a change; none at all is refused.
// The ticket's money, stage and last-change time stay as they were (the
// cash-up finds collections by that time).
TCorrectionResult AmendOrder(TLaundryDB& db, const TOrderAmend& amend, TOrderRecord& order,
                             std::vector<TOrderAmendment>& changes);

std::vector<TOrderAmendment> ListOrderAmendments(TLaundryDB& db, int order_id);

// ---- void, refund and re-issue -----------------------------------------------
struct TRefundRequest {
  bool given = false;  // the request named a refund
  std::string method;
  double amount = 0;
};

struct TVoidRequest {
  int order_id = 0;
  std::string reason;
  TRefundRequest refund;
};

// Voids the ticket: one order_voids row and, when money was paid, the refund
// (required then, 0 < amount <= paid) as a negative ledger entry dated now.
// What a part refund leaves is the shop's. Collected tickets may be voided;
// voided ones may not.
TCorrectionResult VoidOrder(TLaundryDB& db, const TVoidRequest& request, TOrderRecord& order);

// Voids the ticket and takes its replacement in one transaction: what was paid
// (less any refund) is carried as a transfer out of the old ticket and into the
// new one. A replacement refused by its own checks leaves nothing voided.
TCorrectionResult ReissueOrder(TLaundryDB& db, const TVoidRequest& request, TOrderIntake intake,
                               TOrderRecord& new_order, TOrderRecord& voided);

// Writes the ledger entries of money carried into a ticket just taken (a
// transfer in naming the old ticket, and the rest of its paid amount as its
// deposit). Called by CreateOrder inside its transaction.
void AppendCarriedPayments(TLaundryDB& db, const TOrderRecord& new_order,
                           const TOrderIntake& intake);

// ---- stage changes ---------------------------------------------------------
struct TStageChange {
  std::int64_t id = 0;
  int order_id = 0;
  std::string from_status;  // "" when the ticket was taken
  std::string to_status;
  std::string changed_by;
  std::string changed_at;
};

// Adds one row; the caller holds the write transaction of the move.
void AppendStageChange(TLaundryDB& db, const TStageChange& change);
std::vector<TStageChange> ListStageChanges(TLaundryDB& db, int order_id);

// Whether the ticket has a void record.
bool IsOrderVoided(TLaundryDB& db, int order_id);

// ---- what order objects show ---------------------------------------------------
struct TVoidMark {
  TOrderVoid record;
  std::string reissued_ticket_no;  // "" when not re-issued
};

// The void records of, and the tickets replaced by, a list of tickets.
struct TCorrectionMarks {
  std::map<int, TVoidMark> voids;             // by voided order id
  std::map<int, std::string> reissue_of;      // re-issue order id -> old ticket number
};

// Read for all the given tickets in one query.
TCorrectionMarks ReadCorrectionMarks(TLaundryDB& db, const std::vector<int>& order_ids);

}  // namespace zalefi::udb
