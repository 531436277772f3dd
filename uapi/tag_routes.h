// The garment tags of a ticket taken item by item, for the browser's print
// and for the receipt printer.
#pragma once

#include "uapi/http_names.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// GET /api/tags/<order id or ticket number>?format=html|text&paper=58|80: the
// labels as a printable page (the default), or as receipt-printer text to be
// sent as a raw job through the print route. 404 for an unknown ticket, 409
// for a ticket without items.
THttpResponse GarmentTagsRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
