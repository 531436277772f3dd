// The garments of a ticket taken item by item: one row per line, each with
// its own service, price, extras, description, condition, stage and tag.
// A ticket taken as one service line has no items; its row in `orders` says
// everything. For a ticket with items, the `orders` row is their summary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// The items of many tickets, read in one query; tickets without items have
// no entry.
std::map<int, std::vector<TOrderItem>> ListItemsOfOrders(TLaundryDB& db,
                                                         const std::vector<int>& order_ids);

// The garments of a new ticket from what the counter handed in, checked line
// by line against the catalogue and the money rules; false with a message
// naming the line ("Item 3: ...") when a line is refused. turnaround_hrs
// comes in as the shop's default and goes back as the longest turnaround of
// the lines (a line without a turnaround of its own takes the default).
bool PrepareOrderItems(TLaundryDB& db, const std::vector<TItemIntake>& intake,
                       std::vector<TOrderItem>& items, int& turnaround_hrs,
                       std::string& message);

// Writes the prepared lines of a new ticket with their extras, giving each
// its tag; runs inside the ticket's own transaction.
void InsertOrderItems(TLaundryDB& db, int order_id, const std::string& ticket_no,
                      std::vector<TOrderItem>& items);

// The garment with this tag code, in any letter case (through the tag index).
std::optional<TOrderItem> FindItemByTag(TLaundryDB& db, const std::string& tag);

// Every garment of the ticket to the ticket's stage (a move of the whole ticket).
void MoveItemsWithTicket(TLaundryDB& db, int order_id, const std::string& stage);

enum class TGarmentMoveOutcome { kMoved, kBadStage, kUnknownTag, kTicketCollected, kTicketVoid };

struct TGarmentMove {
  TOrderItem item;     // as moved
  TOrderRecord order;  // the ticket afterwards
  bool ticket_moved = false;
};

// Moves one garment to a working stage (up to Ready); its ticket follows its
// slowest garment. A garment of a ticket already collected stays as it is.
TGarmentMoveOutcome MoveGarmentStage(TLaundryDB& db, const std::string& tag,
                                     const std::string& stage, TGarmentMove& move,
                                     std::string& message);

}  // namespace zalefi::udb
