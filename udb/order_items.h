// The garments of a ticket taken item by item: one row per line, each with
// its own service, price, extras, description, condition, stage and tag.
// A ticket taken as one service line has no items; its row in `orders` says
// everything. For a ticket with items, the `orders` row is their summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

// An extra charged on one line (starch, rush, stain treatment).
struct TItemExtra {
  std::string name;
  double amount = 0;  // rounded to cents
};

struct TOrderItem {
  std::int64_t id = 0;
  int order_id = 0;
  int line_no = 0;        // 1, 2, ... within the ticket
  std::string tag_code;   // "<ticket number>-<line number>", e.g. "LW-2026-014-3"
  int service_id = 0;     // 0 for a service typed by hand
  std::string service_name;
  std::string category;
  double qty = 0;         // pieces, or kilograms for a per-kg service
  double unit_price = 0;
  std::vector<TItemExtra> extras;
  double line_total = 0;  // RoundMoney(qty x unit price) + the extras
  std::string description;  // colour, brand, fabric
  std::string notes;        // condition: stains, damage, missing buttons
  std::string status;       // the garment's own workflow stage
};

// Creates the items tables and their indexes; runs at every start.
void EnsureOrderItems(TLaundryDB& db);

// The tag code of a ticket's line.
std::string TagCodeOf(const std::string& ticket_no, int line_no);

// One ticket's items in line order; empty for a one-line ticket.
std::vector<TOrderItem> ListOrderItems(TLaundryDB& db, int order_id);

}  // namespace zalefi::udb
