// Corrections of garment tickets: amend details, void (with the refund of
// what was paid), re-issue as a new ticket, and a ticket's history. A
// refused correction answers 404 (unknown ticket), 400 (the request) or 409
// (the ticket is void already) and changes nothing.
#pragma once

#include "uapi/http_names.h"
#include "uapi/json_fields.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// POST /api/order-amend {id, reason, customer_name?, customer_phone?, due_date?,
// garment_notes?, hanger_bin?}
THttpResponse OrderAmendRoute(udb::TLaundryDB& store, const TJsonBody& body);
// POST /api/order-void {id, reason, refund?: {method, amount}}
THttpResponse OrderVoidRoute(udb::TLaundryDB& store, const TJsonBody& body);
// POST /api/order-reissue {id, reason, refund?, ...the members of POST /api/order}
THttpResponse OrderReissueRoute(udb::TLaundryDB& store, const TJsonBody& body);
// GET /api/order-history?id=
THttpResponse OrderHistoryRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
