// The state document that the front end loads in one request, and the JSON
// forms of the settings and of an order that several routes return.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "udb/clock.h"
#include "udb/laundry_db.h"
#include "udb/order_items.h"
#include "udb/records.h"

namespace zalefi::uapi {

nlohmann::ordered_json SettingsToJson(const udb::TLaundrySettings& settings);
nlohmann::ordered_json OrderToJson(const udb::TOrderRecord& order);
// An order object with its garments as `items`; a ticket without items gets
// the object above, unchanged.
nlohmann::ordered_json OrderToJson(const udb::TOrderRecord& order,
                                   const std::vector<udb::TOrderItem>& items);
// The order object of one ticket, its items read from the store.
nlohmann::ordered_json OrderToJson(udb::TLaundryDB& store, const udb::TOrderRecord& order);
// The order objects of many tickets, their items read in one query.
nlohmann::ordered_json OrdersToJson(udb::TLaundryDB& store,
                                    const std::vector<udb::TOrderRecord>& orders);

// The whole document as JSON text. Day labels use the weekday names of the
// user's time locale.
std::string BuildStateJson(udb::TLaundryDB& store);

// "ddd dd": the abbreviated weekday in the named time locale ("" is the
// user's, "C" is English) and the two-digit day of the month. Falls back to
// English when the locale is unknown or does not produce UTF-8.
std::string DayLabel(const udb::TLocalDateTime& day, const std::string& time_locale);

}  // namespace zalefi::uapi
