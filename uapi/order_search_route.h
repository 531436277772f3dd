// GET /api/orders: any garment ticket ever taken, found by what the counter
// knows of it, a page at a time, or one ticket by its id.
#pragma once

#include "uapi/http_names.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// Query values: q (ticket number, customer name, phone, rack or bin, payment
// reference), stage, limit (default 50, at most 200) and before_id for the
// next page; or id alone for that one ticket. Answers
// {"ok":true,"orders":[...],"total":N} with the state document's order objects.
THttpResponse OrderSearchRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
