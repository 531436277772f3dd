// Builds a benchmark database: N garment tickets spread over three years, with
// a catalogue, measurement cards, customers, stages and payments, from a fixed seed.
#pragma once

#include <cstdint>
#include <string>

#include "udb/clock.h"

namespace zalefi::bench {

struct TDatasetPlan {
  int orders = 1000;
  // Share of the tickets dated in the current year (the rest in the two before).
  double current_year_share = 0.3;
  std::uint32_t seed = 20261215;
};

// Creates the schema through the store itself, then inserts the rows in one
// transaction. `today` is the last day tickets are dated on.
void BuildDataset(const std::string& db_path, const TDatasetPlan& plan,
                  const udb::TLocalDateTime& today);

}  // namespace zalefi::bench
