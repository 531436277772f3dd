// Garment measures at one database size, and their budget:
//   taking a ticket of 20 items            <= 3 x taking a one-line ticket
//   the state document with items on its 200 tickets <= 3 x a full aggregate scan
//     (the state document's own budget)
//   finding a ticket by a garment's tag    <= the 1 ms of finding it by its number,
//     over HTTP, at the largest size
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zalefi::bench {

using TBenchJson = nlohmann::ordered_json;

// Times taking one-line and 20-item tickets, then gives the 200 newest
// tickets items and times the state document and the search by tag.
void MeasureGarments(const std::string& db_path, int reps_write, int reps_read, TBenchJson& run);

// Times GET /api/orders?q=<tag> and ?q=<ticket number> of the same ticket.
void MeasureGarmentLookup(std::uint16_t port, int reps, TBenchJson& run);

// Appends the garment budget items for the largest run.
void AddGarmentsBudget(const TBenchJson& large, TBenchJson& budget);

}  // namespace zalefi::bench
