// The customer-facing receipt code a payment provider reported for one of its
// payments (the M-Pesa code the customer gets by SMS), kept by the provider's
// merchant reference: the ledger keeps that reference with the payment, and
// the receipt code is shown beside it.
#pragma once

#include <string>

#include "udb/laundry_db.h"

namespace zalefi::udb {

void EnsureProviderReceipts(TLaundryDB& db);

// Keeps the code for the reference (both trimmed and upper-cased, as the
// ledger keeps references); a later report for the same reference replaces
// it. Nothing is kept when either is empty.
void NoteProviderReceipt(TLaundryDB& db, const std::string& reference,
                         const std::string& receipt_code);

// The code kept for the reference, or empty.
std::string ProviderReceiptCode(TLaundryDB& db, const std::string& reference);

}  // namespace zalefi::udb
