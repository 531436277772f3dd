/*
 * Works out line totals, the one-row summary of a ticket's items, and stage comparisons. Sums and
 * shares are kept in whole cents and turned back into an amount at the end, while stages are
 * compared by their index in one ordered table. Texts outside that table have rank -1, which each
 * stage function handles explicitly.
 */
#include "udb/item_lines.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr std::array<const char*, 6> kStageOrder = {"Received",  "Washing", "Ironing",
                                                    "Tailoring", "Ready",   "Collected"};
// The index of "Ready" in the table above; it has to move if a stage is inserted before it.
constexpr int kReadyRank = 4;

// Shares are compared in whole cents, so that sums of the same money made in
// another order (0.1 + 0.2 against 0.3) still tie.
std::int64_t Cents(double amount) { return std::llround(amount * 100); }

}  // namespace

double LineTotalOf(double qty, double unit_price, const std::vector<TItemExtra>& extras) {
  double total = RoundMoney(qty * unit_price);
  // Each extra is rounded before it is added, so the total equals the sum of the amounts as shown
  // to the cent.
  for (const TItemExtra& extra : extras) total += RoundMoney(extra.amount);
  return RoundMoney(total);
}

// Lines of 500 Laundry, 300 Tailoring and 300 Tailoring give shares of 50000 and 60000 cents, so
// the category is Tailoring and the total 1100. The service name still comes from the first line,
// whatever category wins.
TItemsSummary SummariseItems(const std::vector<TOrderItem>& items) {
  TItemsSummary summary;
  if (items.empty()) return summary;
  // Categories in the order of their first line, each with its share.
  std::vector<std::pair<std::string, std::int64_t>> shares;
  std::int64_t total_cents = 0;
  for (const TOrderItem& item : items) {
    const std::int64_t cents = Cents(item.line_total);
    total_cents += cents;
    bool found = false;
    for (auto& [category, share] : shares) {
      if (category == item.category) {
        share += cents;
        found = true;
        break;
      }
    }
    if (!found) shares.emplace_back(item.category, cents);
  }
  std::size_t largest = 0;
  for (std::size_t i = 1; i < shares.size(); ++i) {
    // The strict comparison leaves a tie with the category that appeared first.
    if (shares[i].second > shares[largest].second) largest = i;
  }
  summary.total = RoundMoney(static_cast<double>(total_cents) / 100);
  summary.category = shares[largest].first;
  summary.service_name = items.front().service_name;
  if (items.size() > 1) {
    summary.service_name += " + " + std::to_string(items.size() - 1) + " more";
  }
  return summary;
}

int StageRank(const std::string& stage) {
  for (std::size_t i = 0; i < kStageOrder.size(); ++i) {
    if (stage == kStageOrder[i]) return static_cast<int>(i);
  }
  return -1;
}

bool IsGarmentStage(const std::string& stage) {
  const int rank = StageRank(stage);
  // The lower test is needed because an unknown stage ranks -1, which would otherwise pass as
  // being before Ready.
  return rank >= 0 && rank <= kReadyRank;
}

std::string EarliestStage(const std::vector<std::string>& stages) {
  std::string earliest;
  int earliest_rank = 0;
  for (const std::string& stage : stages) {
    const int rank = StageRank(stage);
    if (rank < 0) continue;  // no stage at all cannot hold the ticket back
    // An empty result means no known stage has been seen yet, so the first one is taken whatever
    // its rank. Ready, an unknown text and Washing give ranks 4, -1 and 1, and the answer is
    // Washing; if all are unknown it stays empty.
    if (earliest.empty() || rank < earliest_rank) {
      earliest = stage;
      earliest_rank = rank;
    }
  }
  return earliest;
}

}  // namespace zalefi::udb
