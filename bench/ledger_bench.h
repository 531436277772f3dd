// Payment-ledger measures at one database size, and their budget:
//   the cash-up of a day at the largest size <= 1 ms + 1 µs per payment that day
//   recording a payment at the largest size  <= 2 x its cost at the smallest size
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zalefi::bench {

using TBenchJson = nlohmann::ordered_json;

// Opens a database whose tickets were written without a ledger (as one from
// before it) and times the first start, which adds the opening entries.
void MeasureLedgerOpening(const std::string& db_path, TBenchJson& run);

// Times recording payments on owing tickets and the cash-up of today.
void MeasureLedger(const std::string& db_path, int reps_write, int reps_read, TBenchJson& run);

// Appends the two ledger budget items for the smallest and largest runs.
void AddLedgerBudget(const TBenchJson& small, const TBenchJson& large, TBenchJson& budget);

}  // namespace zalefi::bench
