// The payment ledger and end-of-day routes: a ticket's payment history, a
// day's cash-up (JSON, printable slip, CSV) and closing a day. Called under
// the laundry lock.
#pragma once

#include "uapi/http_names.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// GET /api/payments?order_id=N: a ticket's payment history.
THttpResponse PaymentsRoute(udb::TLaundryDB& store, const THttpRequest& request);
// GET /api/cashup?date=&format=json|html|csv&paper=80|a4: a day's cash-up.
THttpResponse CashupRoute(udb::TLaundryDB& store, const THttpRequest& request);
// POST /api/cashup {date, counted: {method: amount}, note}: closes a day.
THttpResponse CloseDayRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
