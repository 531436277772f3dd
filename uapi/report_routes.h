// The report preview and the CSV and spreadsheet downloads.
#pragma once

#include <optional>

#include "uapi/http_message.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// The answer of the matching report or export route; nothing when none matches.
std::optional<THttpResponse> HandleReportRoute(udb::TLaundryDB& store,
                                               const THttpRequest& request);

}  // namespace zalefi::uapi
