/*
 * Keeps the shop's change limit as a named row in its own table, checking it again on every read
 * so that a missing or unusable value gives way to the default.
 */
#include "udb/shop_preferences.h"

#include <cmath>

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kChangeLimitName = "change_limit";

}  // namespace

void EnsureShopPreferences(TLaundryDB& db) {
  // The primary key on name is what the ON CONFLICT clause in WriteChangeLimit relies on. The
  // value column has no declared type, so SQLite keeps each value in the type it was bound with.
  db.ExecDirect(
      "CREATE TABLE IF NOT EXISTS shop_preferences (name TEXT PRIMARY KEY, value NOT NULL);");
}

// The lower bound is kOwedThreshold and not zero itself, so a tiny positive amount is refused as
// well.
bool IsValidChangeLimit(double limit) {
  return std::isfinite(limit) && limit > kOwedThreshold && limit <= kLargestChangeLimit;
}

double ReadChangeLimit(TLaundryDB& db) {
  auto rs = db.Query("SELECT value FROM shop_preferences WHERE name = :name;",
                     {{"name", std::string(kChangeLimitName)}});
  if (rs->Eof()) return kDefaultChangeLimit;
  const double stored = rs->Float("value");
  return IsValidChangeLimit(stored) ? RoundMoney(stored) : kDefaultChangeLimit;
}

void WriteChangeLimit(TLaundryDB& db, double limit) {
  db.ExecWrite(
      "INSERT INTO shop_preferences (name, value) VALUES (:name, :value) "
      "ON CONFLICT (name) DO UPDATE SET value = excluded.value;",
      {{"name", std::string(kChangeLimitName)}, {"value", RoundMoney(limit)}});
}

}  // namespace zalefi::udb
