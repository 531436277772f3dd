// What it costs that every answered write survives a power cut: the counter's
// three writes (a new ticket, a payment, a stage change) timed through the
// store as it runs (synchronous=FULL, the log synced at every commit) and on
// the same database with synchronous=NORMAL, which survives a killed program
// but not a power cut.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zalefi::bench {

using TBenchJson = nlohmann::ordered_json;

// Adds store_{create_order,record_payment,stage_change}_{normal,full}_ms.
void MeasureDurabilityCost(const std::string& db_path, int reps, TBenchJson& run);

}  // namespace zalefi::bench
