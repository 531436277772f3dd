// Shop preferences added after the settings row took its shape: one named
// value per row, so a new preference needs no change to the settings table.
#pragma once

#include "udb/laundry_db.h"

namespace zalefi::udb {

// The largest change limit a shop can set (main units), as for any amount.
inline constexpr double kLargestChangeLimit = 1e12;

void EnsureShopPreferences(TLaundryDB& db);

// A limit is a finite amount greater than zero and not above the largest.
bool IsValidChangeLimit(double limit);

// The stored limit, or the default when none (or an unusable one) is stored.
double ReadChangeLimit(TLaundryDB& db);
// Stores a limit already checked with IsValidChangeLimit.
void WriteChangeLimit(TLaundryDB& db, double limit);

}  // namespace zalefi::udb
