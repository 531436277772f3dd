// The money and the summary of a ticket taken item by item, and the order of
// the workflow stages its garments go through. Pure functions: no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "udb/order_items.h"

namespace zalefi::udb {

inline constexpr std::size_t kMostItemsPerTicket = 100;
inline constexpr std::size_t kMostExtrasPerItem = 10;

// RoundMoney(qty x unit price) plus the extras, to the cent.
double LineTotalOf(double qty, double unit_price, const std::vector<TItemExtra>& extras);

// What the ticket's row says of its items.
struct TItemsSummary {
  double total = 0;          // the sum of the line totals
  std::string service_name;  // "Suit Dry Clean + 6 more", or the one item's service
  std::string category;      // the category with the largest share of the total
};
TItemsSummary SummariseItems(const std::vector<TOrderItem>& items);

// A canonical stage's place in the workflow (Received first, Collected last);
// -1 for a text that is no canonical stage.
int StageRank(const std::string& stage);
// The stages a single garment may be moved to: every one up to Ready, since
// only the ticket as a whole is collected.
bool IsGarmentStage(const std::string& stage);
// The stage of a ticket that follows its slowest garment: the earliest stage
// any of its items is at; empty for no items.
std::string EarliestStage(const std::vector<std::string>& stages);

}  // namespace zalefi::udb
