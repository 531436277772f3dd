// The laundry's order and shop routes: each reads its JSON body object, read
// before the laundry lock, and does its work on the store under it; plus the
// state document and the receipt. The route table names the path of each.
#pragma once

#include <optional>
#include <string>

#include "uapi/http_names.h"
#include "uapi/json_fields.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// The body of a laundry write: one JSON object whose texts are within their
// limits; nothing otherwise.
std::optional<TJsonBody> ReadLaundryBody(const std::string& body);
// The answer to a body ReadLaundryBody refused: 400 with the "check the
// entered details" envelope.
THttpResponse UnreadableBody();

// The writes.
THttpResponse CreateOrderRoute(udb::TLaundryDB& store, const TJsonBody& body);
// The new ticket a body asks for, read exactly as POST /api/order reads it
// (a re-issue takes its replacement through the same reading).
udb::TOrderIntake OrderIntakeOf(const TJsonBody& body);
THttpResponse OrderStatusRoute(udb::TLaundryDB& store, const TJsonBody& body);
THttpResponse OrderPayRoute(udb::TLaundryDB& store, const TJsonBody& body);
THttpResponse MeasurementRoute(udb::TLaundryDB& store, const TJsonBody& body);
THttpResponse ServiceRoute(udb::TLaundryDB& store, const TJsonBody& body);
THttpResponse SettingsRoute(udb::TLaundryDB& store, const TJsonBody& body);
THttpResponse PresetRoute(udb::TLaundryDB& store, const TJsonBody& body);

// The state document, built afresh (the server answers from its cache).
THttpResponse StateDocumentRoute(udb::TLaundryDB& store, const THttpRequest& request);
// GET /api/receipt/<id or ticket number>?format=html|json|escpos&width=N.
THttpResponse ReceiptRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
