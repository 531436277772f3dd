// The payment ledger and end-of-day routes: a ticket's payment history, a
// day's cash-up (JSON, printable slip, CSV) and closing a day. Called under
// the laundry lock.
#pragma once

#include <optional>

#include "uapi/http_names.h"
#include "uapi/json_fields.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// The body members by which the cashier confirms what the counter asked about.
inline constexpr const char* kConfirmChange = "confirm_change";
inline constexpr const char* kConfirmBalanceOwed = "confirm_balance_owed";
// The reason a ticket was let go with money owing, kept with the record.
inline constexpr const char* kReleaseReason = "release_reason";

// A payment of `amount` on ticket `order_id` whose change is above the shop's
// change limit: a 409 answer carrying the amount, balance, change and limit,
// unless the body confirms the change. nullopt lets the payment go on (the
// payment route itself refuses unknown tickets and bad amounts).
std::optional<THttpResponse> UnconfirmedChangeRefusal(udb::TLaundryDB& store, int order_id,
                                                      double amount, const TJsonBody& body);

// A move of ticket `order_id` to `stage` that hands it over with money owing:
// a 409 answer carrying the ticket and its balance, unless the body confirms it.
std::optional<THttpResponse> UnconfirmedReleaseRefusal(udb::TLaundryDB& store, int order_id,
                                                       const std::string& stage, bool settle,
                                                       const TJsonBody& body);

// GET /api/payments?order_id=N: a ticket's payment history.
THttpResponse PaymentsRoute(udb::TLaundryDB& store, const THttpRequest& request);
// GET /api/cashup?date=&format=json|html|csv&paper=80|a4: a day's cash-up.
THttpResponse CashupRoute(udb::TLaundryDB& store, const THttpRequest& request);
// POST /api/cashup {date, counted: {method: amount}, note}: closes a day.
THttpResponse CloseDayRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
