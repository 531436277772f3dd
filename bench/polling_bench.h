// Measurements of the ticket search and of polling the state document.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zalefi::bench {

// In the store: a search by customer name and by phone (written another way
// than stored), and a look-up by ticket number and by id; median ms.
nlohmann::ordered_json MeasureSearch(const std::string& db_path, int reps);

// Over HTTP against a running server: the look-ups of GET /api/orders, a
// repeated poll of an unchanged state document (time and bytes), the first
// read after a write, and the request rate of `clients` clients reading the
// unchanged document with and without If-None-Match, beside the loopback floor.
nlohmann::ordered_json MeasurePolling(std::uint16_t port, int reps, int clients,
                                      double seconds_per_rate);

}  // namespace zalefi::bench
