// The outbox's routes: the message log (a ticket's messages, or every
// message filtered by state, newest first), retry and cancel, the rules'
// settings, and a customer's opt-out.
#pragma once

#include "uapi/http_names.h"
#include "uapi/json_fields.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// GET /api/messages?order_id=  |  ?state=&limit=&before_id=
THttpResponse MessagesRoute(udb::TLaundryDB& store, const THttpRequest& request);
// POST /api/messages/retry and /api/messages/cancel, {"id": n}.
THttpResponse MessageRetryRoute(udb::TLaundryDB& store, const TJsonBody& body);
THttpResponse MessageCancelRoute(udb::TLaundryDB& store, const TJsonBody& body);
// GET and POST /api/messages/settings.
THttpResponse MessageSettingsRoute(udb::TLaundryDB& store, const THttpRequest& request);
THttpResponse MessageSettingsSaveRoute(udb::TLaundryDB& store, const TJsonBody& body);
// POST /api/messages/opt-out, {"phone": "...", "opted_out": true|false}.
THttpResponse MessageOptOutRoute(udb::TLaundryDB& store, const TJsonBody& body);

}  // namespace zalefi::uapi
