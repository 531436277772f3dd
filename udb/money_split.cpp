/*
 * Converts money to whole cents and divides an amount by weight in integer arithmetic, so no cent
 * is lost or invented by rounding.
 */
#include "udb/money_split.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// Products in 128 bits: a shop's amounts stay far below the limits, but a
// damaged row must not overflow into a wrong split.
__extension__ using TWide = __int128;

}  // namespace

// Rounds to the nearest cent instead of cutting off: 19.99 * 100 comes out just under 1999 in
// binary, and a plain cast would give 1998.
std::int64_t ToCents(double amount) { return std::llround(RoundMoney(amount) * 100); }

double FromCents(std::int64_t cents) { return static_cast<double>(cents) / 100; }

std::vector<std::int64_t> SplitCents(std::int64_t amount,
                                     const std::vector<std::int64_t>& weights) {
  std::vector<std::int64_t> shares(weights.size(), 0);
  if (weights.empty()) return shares;
  if (amount < 0) {
    shares = SplitCents(-amount, weights);
    for (std::int64_t& share : shares) share = -share;
    return shares;
  }
  std::int64_t total = 0;
  for (const std::int64_t w : weights) total += std::max<std::int64_t>(w, 0);
  if (total == 0) {
    shares.front() = amount;
    return shares;
  }
  std::vector<std::int64_t> remainders(weights.size(), 0);
  std::int64_t handed_out = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Negative weights count as zero here just as in the total; otherwise the shares would not fit
    // the amount.
    const TWide product = static_cast<TWide>(amount) * std::max<std::int64_t>(weights[i], 0);
    shares[i] = static_cast<std::int64_t>(product / total);
    remainders[i] = static_cast<std::int64_t>(product % total);
    handed_out += shares[i];
  }
  std::vector<std::size_t> order(weights.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
  // 100 over weights 1, 1, 1 gives 33 each with one cent left, so 34, 33, 33. Fewer cents are left
  // than there are parts, so k stays in range.
  for (std::size_t k = 0; handed_out < amount; ++k, ++handed_out) ++shares[order[k]];
  return shares;
}

}  // namespace zalefi::udb
