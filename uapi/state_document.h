// The state document that the front end loads in one request, and the JSON
// forms of the settings and of an order that several routes return.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "udb/clock.h"
#include "udb/laundry_db.h"
#include "udb/records.h"

namespace zalefi::uapi {

nlohmann::ordered_json SettingsToJson(const udb::TLaundrySettings& settings);
nlohmann::ordered_json OrderToJson(const udb::TOrderRecord& order);

// The whole document as JSON text. Day labels use the weekday names of the
// user's time locale.
std::string BuildStateJson(udb::TLaundryDB& store);

// "ddd dd": the abbreviated weekday in the named time locale ("" is the
// user's, "C" is English) and the two-digit day of the month. Falls back to
// English when the locale is unknown or does not produce UTF-8.
std::string DayLabel(const udb::TLocalDateTime& day, const std::string& time_locale);

}  // namespace zalefi::uapi
