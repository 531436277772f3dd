// Corrections of garment tickets, kept beside the tickets and never in them:
// a ticket's row and money stay as they were taken. A voided ticket has one
// row in order_voids (and leaves every figure); an amended detail has one row
// in order_amendments per changed field; every stage move has one row in
// order_stage_changes. Money given back or carried to a re-issued ticket is
// in the payment ledger (kinds below).
#pragma once

#include <string>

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

}  // namespace zalefi::udb
