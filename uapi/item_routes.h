// The garments of a ticket in the API: reading the items of a new ticket from
// its body, and POST /api/item-stage, which moves one garment by its tag.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "uapi/http_names.h"
#include "uapi/json_fields.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// The `items` member of a new ticket's body, when it has one. Nothing (and
// no items) when the member is missing or null; otherwise the refusal, naming
// the line ("Item 3: ..."), of a body whose items cannot be read.
std::optional<std::string> ReadItemIntakes(const TJsonBody& body,
                                           std::vector<udb::TItemIntake>& items);

// POST /api/item-stage {"tag", "status"}: moves one garment up to Ready; the
// answer carries its ticket and whether the ticket's own stage moved.
THttpResponse ItemStageRoute(udb::TLaundryDB& store, const TJsonBody& body);

}  // namespace zalefi::uapi
