// Splitting an amount over parts in proportion to their weights, exactly to
// the cent: the shares always add up to the amount. Pure functions: no I/O.
#pragma once

#include <cstdint>
#include <vector>

namespace zalefi::udb {

// Money as whole cents, and back.
std::int64_t ToCents(double amount);
double FromCents(std::int64_t cents);

// The amount's share of each weight (all in cents): each part gets its
// proportion rounded down, then the cents left over go one each to the parts
// with the largest remainders (the earlier part first on a tie). A negative
// amount is split as its size and given back negative. When no weight is
// positive, the first part takes the whole amount. Empty weights give no shares.
std::vector<std::int64_t> SplitCents(std::int64_t amount, const std::vector<std::int64_t>& weights);

}  // namespace zalefi::udb
