// The laundry API routes: the state document, the order and shop routes, and
// the report and export routes. Called under the laundry lock.
#pragma once

#include <optional>

#include "uapi/http_message.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// The answer of the first route whose method and path match; nothing when no
// route serves the request.
std::optional<THttpResponse> HandleLaundryRoute(udb::TLaundryDB& store,
                                                const THttpRequest& request);

}  // namespace zalefi::uapi
