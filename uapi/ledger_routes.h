// The payment ledger and end-of-day routes: a ticket's payment history, a
// day's cash-up (JSON, printable slip, CSV) and closing a day. Called under
// the laundry lock.
#pragma once

#include <optional>

#include "uapi/http_message.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

std::optional<THttpResponse> HandleLedgerRoute(udb::TLaundryDB& store,
                                               const THttpRequest& request);

}  // namespace zalefi::uapi
