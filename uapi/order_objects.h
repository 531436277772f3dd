// Order objects with their garments (`items`, see OrderToJson) and what
// corrections add to them: a voided ticket carries
// "voided" {at, by, reason, refund_amount, refund_method, reissued_as}, a
// re-issue carries "reissue_of" (the replaced ticket's number). A ticket
// never corrected gets exactly the object OrderToJson gives.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "udb/laundry_db.h"
#include "udb/order_corrections.h"

namespace zalefi::uapi {

// Adds the members the marks hold for this ticket.
void AddCorrectionMembers(nlohmann::ordered_json& object, int order_id,
                          const udb::TCorrectionMarks& marks);

// One ticket's object, its marks read from the store.
nlohmann::ordered_json OrderObject(udb::TLaundryDB& store, const udb::TOrderRecord& order);

// The objects of a list of tickets, the marks of all read in one query.
nlohmann::ordered_json OrderObjects(udb::TLaundryDB& store,
                                    const std::vector<udb::TOrderRecord>& orders);

}  // namespace zalefi::uapi
