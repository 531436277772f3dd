// The payment ledger: one row per sum of money taken on a garment ticket,
// written in the same transaction as the ticket's paid amount, so the two can
// never disagree. The ticket keeps its cumulative paid amount and its latest
// method and reference; the ledger keeps every payment behind them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

// What kind of money movement an entry records.
inline constexpr const char* kPaymentDeposit = "deposit";        // paid at intake
inline constexpr const char* kPaymentPayment = "payment";        // a payment on the ticket
inline constexpr const char* kPaymentSettlement = "settlement";  // balance settled at a stage change
inline constexpr const char* kPaymentOpening = "opening";        // carried over from before the ledger

struct TPaymentEntry {
  std::int64_t id = 0;
  int order_id = 0;
  std::string ticket_no;
  double amount = 0;  // rounded to cents; only what the ticket took (never above its balance)
  std::string method;
  std::string reference;  // upper case; empty when none was given with this payment
  std::string kind;
  std::string paid_at;  // local "yyyy-mm-dd hh:nn:ss"
  std::string staff_user;
};

// Creates the ledger's tables and indexes, then gives every ticket that has
// money paid but no ledger entry yet one "opening" entry (its paid amount,
// stored method and reference, at its last change). Runs at every start: a
// database from before the ledger is brought up once, later starts add nothing.
void EnsurePaymentLedger(TLaundryDB& db);

// Adds one entry; the caller holds the write transaction of the order's change.
void AppendPayment(TLaundryDB& db, const TPaymentEntry& entry);

// Adds the deposit of a ticket just taken in, copied from the stored row (its
// paid amount, method and reference, at its creation time).
void AppendDepositOf(TLaundryDB& db, int order_id);

// One ticket's payments, oldest first.
std::vector<TPaymentEntry> ListOrderPayments(TLaundryDB& db, int order_id);

// Whether a payment with this reference (trimmed, any letter case) is already
// on record, so that a payment confirmed by a provider is applied only once.
// An empty reference is never on record.
bool HasPaymentReference(TLaundryDB& db, const std::string& reference);

}  // namespace zalefi::udb
