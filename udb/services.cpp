// The service catalogue: reading one service and creating or changing one.
#include <algorithm>

#include "udb/laundry_db.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr int kDefaultServiceTurnaroundHours = 24;

// Anything below one hour becomes the default and not the nearest valid value: 0 and -5 both give
// 24. Longer times are cut to kLongestTurnaroundHours.
int ClampedTurnaround(int hours) {
  return hours < 1 ? kDefaultServiceTurnaroundHours : std::min(hours, kLongestTurnaroundHours);
}

}  // namespace

// Columns are looked up by name and a missing one throws, so the query behind the row must supply
// all seven; both callers here use SELECT *. The price is rounded again on reading, so a stored
// value with stray fractions of a cent leaves as whole cents.
TServiceRecord TLaundryDB::ReadServiceRow(const TResultSet& row) {
  TServiceRecord service;
  service.id = row.Int("id");
  service.name = row.Text("name");
  service.category = row.Text("category");
  service.unit = row.Text("unit");
  service.unit_price = RoundMoney(row.Float("unit_price"));
  service.turnaround_hrs = row.Int("turnaround_hrs");
  service.active = row.Int64("active") != 0;
  return service;
}

// On false, for an id that is not positive or has no row, the caller's service is left as it was.
bool TLaundryDB::GetService(int id, TServiceRecord& service) {
  if (id <= 0) return false;
  auto rs = Query("SELECT * FROM services WHERE id = :id;", {{"id", std::int64_t{id}}});
  if (rs->Eof()) return false;
  service = ReadServiceRow(*rs);
  return true;
}

// Both refusals come before any write and set only message; saved_id is set only once a row has
// been written.
bool TLaundryDB::SaveService(int id, const std::string& name, const std::string& category,
                             const std::string& unit, double unit_price, int turnaround_hrs,
                             bool active, int& saved_id, std::string& message) {
  const std::string trimmed_name = CleanText(name);
  if (trimmed_name.empty()) {
    message = "Service name is required.";
    return false;
  }
  // Written so that a price that is not a number is refused too; so is one too
  // large for any shop, which could otherwise reach infinity in cents.
  if (!(unit_price >= 0) || !(unit_price <= kLargestAmount)) {
    message = "Unit price cannot be negative.";
    return false;
  }

  TSqlParams params = {
      {"nm", trimmed_name},
      {"cat", NormalizeCategory(category)},
      {"un", NormalizeUnit(unit)},
      {"up", RoundMoney(unit_price)},
      {"th", std::int64_t{ClampedTurnaround(turnaround_hrs)}},
      {"ac", std::int64_t{active ? 1 : 0}}};

  if (id < 1) {
    ExecWrite(
        "INSERT INTO services (name, category, unit, unit_price, turnaround_hrs, active) "
        "VALUES (:nm, :cat, :un, :up, :th, :ac);",
        params);
    // The row id belongs to the latest insert on the connection, so it must be read before
    // anything else is inserted.
    saved_id = static_cast<int>(LastInsertRowId());
  } else {
    // The insert text has no :id, and TStatement::Bind throws for a name its statement lacks, so
    // the id joins the parameters only for the update.
    params.emplace_back("id", std::int64_t{id});
    ExecWrite(
        "UPDATE services SET name = :nm, category = :cat, unit = :un, unit_price = :up, "
        "turnaround_hrs = :th, active = :ac WHERE id = :id;",
        params);
    saved_id = id;
  }
  return true;
}

}  // namespace zalefi::udb
