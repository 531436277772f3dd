// The laundry API routes: the state document, the order and shop routes, and
// the report and export routes. Bodies are read before the laundry lock; only
// the step that touches the store runs under it.
#pragma once

#include <functional>
#include <optional>

#include "uapi/http_message.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// What is left of a request once its body is read: the work on the store.
// Nothing when no route serves the request.
using TLaundryStep = std::function<std::optional<THttpResponse>(udb::TLaundryDB&)>;

// Matches the route and reads its body, without the store. The step refers to
// the request, which must outlive it.
TLaundryStep PrepareLaundryRoute(const THttpRequest& request);

// Both phases at once: the answer of the first route whose method and path match; nothing when no
// route serves the request.
std::optional<THttpResponse> HandleLaundryRoute(udb::TLaundryDB& store,
                                                const THttpRequest& request);

}  // namespace zalefi::uapi
