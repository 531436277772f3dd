/*
 * Checks and prices the garment lines of a ticket, stores them with their extras, reads them back
 * and moves single garments by tag. PrepareOrderItems turns the typed lines into finished items
 * and writes nothing; InsertOrderItems then needs the order id and ticket number, from which it
 * makes the tags. Stages travel both ways afterwards: MoveGarmentStage works out the ticket's
 * stage from its garments, while MoveItemsWithTicket gives the ticket's stage to its garments.
 */
#include "udb/order_items.h"

#include <algorithm>
#include <cmath>

#include "udb/item_lines.h"
#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr std::size_t kIdsPerQuery = 500;  // well under SQLite's bound-variable limit
constexpr const char* kTagNotFound = "Garment tag not found.";

// Reads the columns of order_items only and leaves extras empty; ReadItemsOf adds those from its
// join. Money is rounded again on the way in because the columns are floating point.
TOrderItem ReadItemRow(const TResultSet& row) {
  TOrderItem item;
  item.id = row.Int64("id");
  item.order_id = row.Int("order_id");
  item.line_no = row.Int("line_no");
  item.tag_code = row.Text("tag_code");
  item.service_id = row.Int("service_id");
  item.service_name = row.Text("service_name");
  item.category = row.Text("category");
  item.qty = row.Float("qty");
  item.unit_price = RoundMoney(row.Float("unit_price"));
  item.line_total = RoundMoney(row.Float("line_total"));
  item.description = row.Text("description");
  item.notes = row.Text("notes");
  item.status = row.Text("status");
  return item;
}

// Items and their extras in one pass: a row per extra, or one row for an
// item without extras.
void ReadItemsOf(TLaundryDB& db, const std::vector<int>& order_ids,
                 std::map<int, std::vector<TOrderItem>>& by_order) {
  // The left join keeps items that have no extras. item_id is NOT NULL in the extras table, so a
  // null here can only mean that no extra matched, which is what has_extra reports.
  std::string sql =
      "SELECT i.*, e.item_id IS NOT NULL AS has_extra, e.name AS extra_name, "
      "e.amount AS extra_amount FROM order_items i "
      "LEFT JOIN order_item_extras e ON e.item_id = i.id WHERE i.order_id IN (";
  TSqlParams params;
  for (std::size_t i = 0; i < order_ids.size(); ++i) {
    // Only generated names such as :o0 and :o1 enter the SQL text; the ids themselves are bound.
    // The list must hold at least one id, which the loop in ListItemsOfOrders ensures.
    const std::string name = "o" + std::to_string(i);
    sql += (i == 0 ? ":" : ", :") + name;
    params.emplace_back(name, std::int64_t{order_ids[i]});
  }
  // The loop below depends on this order: the rows of one item must be adjacent, and its extras
  // must come in their stored position.
  sql += ") ORDER BY i.order_id, i.line_no, e.position;";
  auto rs = db.Query(sql, params);
  for (; !rs->Eof(); rs->Next()) {
    std::vector<TOrderItem>& items = by_order[rs->Int("order_id")];
    const std::int64_t id = rs->Int64("id");
    // A new item starts only when the id differs from the last one. Item 7 with two extras gives
    // two rows: the first adds the item and its first extra, the second only the other extra.
    if (items.empty() || items.back().id != id) items.push_back(ReadItemRow(*rs));
    if (rs->Int("has_extra") != 0) {
      items.back().extras.push_back(
          {rs->Text("extra_name"), RoundMoney(rs->Float("extra_amount"))});
    }
  }
}

// Takes the zero-based index and shows it from 1, the same number the line gets as line_no.
std::string LineRefusal(std::size_t index, const std::string& reason) {
  return "Item " + std::to_string(index + 1) + ": " + reason;
}

// Negated comparisons throughout, so that a value that is not a number is
// refused as well.
bool IsAmountWithinRange(double amount) { return amount >= 0 && amount <= kLargestAmount; }

bool PrepareExtras(const TItemIntake& in, std::size_t index, TOrderItem& item,
                   std::string& message) {
  if (in.extras.size() > kMostExtrasPerItem) {
    message = LineRefusal(index, "at most " + std::to_string(kMostExtrasPerItem) +
                                     " extras may be added to one item.");
    return false;
  }
  for (const TExtraIntake& extra : in.extras) {
    TItemExtra cleaned{CleanText(extra.name), RoundMoney(extra.amount)};
    if (cleaned.name.empty()) {
      message = LineRefusal(index, "every extra needs a name.");
      return false;
    }
    // The amount as typed is tested, not the rounded one, so a tiny negative amount is refused
    // even if rounding would have made it zero.
    if (!IsAmountWithinRange(extra.amount)) {
      message = LineRefusal(index, "the amount of the extra \"" + cleaned.name +
                                       "\" must be zero or more and within the shop's range.");
      return false;
    }
    // Minus zero passes the range check, because -0.0 >= 0 holds, so its sign has to be removed
    // here.
    if (!(cleaned.amount > 0)) cleaned.amount = 0;  // folds a negative zero
    item.extras.push_back(std::move(cleaned));
  }
  return true;
}

// The service part of a line: a catalogue service (which must exist) or one
// typed by hand.
bool PrepareService(TLaundryDB& db, const TItemIntake& in, std::size_t index, TOrderItem& item,
                    int& line_turnaround_hrs, std::string& message) {
  // The catalogue's name, category and price are copied into the item, so a stored line does not
  // follow later changes to the catalogue. line_turnaround_hrs arrives holding the default and is
  // replaced only when the service has a turnaround of its own, capped at the longest allowed.
  if (in.service_id > 0) {
    TServiceRecord service;
    if (!db.GetService(in.service_id, service)) {
      message = LineRefusal(index, "the chosen service was not found.");
      return false;
    }
    item.service_id = service.id;
    item.service_name = service.name;
    item.category = service.category;
    // A typed price overrides the catalogue only when it is above the threshold, so 0 means the
    // catalogue price. On a line typed by hand, 0 stays 0.
    item.unit_price = in.unit_price > kPositiveThreshold ? in.unit_price : service.unit_price;
    if (service.turnaround_hrs > 0) {
      line_turnaround_hrs = std::min(service.turnaround_hrs, kLongestTurnaroundHours);
    }
    return true;
  }
  item.service_name = CleanText(in.service_name);
  if (item.service_name.empty()) {
    message = LineRefusal(index, "please choose a service or enter a custom service description.");
    return false;
  }
  item.category = NormalizeCategory(in.category);
  item.unit_price = in.unit_price;
  return true;
}

}  // namespace

// Can run repeatedly, but an existing table is left as it is, so a column added to this text does
// not reach a database that already has the table. The unique pair of order_id and line_no is what
// lets InsertOrderItems find the one row an extra belongs to. The index on the upper-case tag
// refuses tags that differ only in case and serves FindItemByTag.
void EnsureOrderItems(TLaundryDB& db) {
  db.ExecDirect(R"SQL(
CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders (id),
  line_no INTEGER NOT NULL,
  tag_code TEXT NOT NULL,
  service_id INTEGER NOT NULL DEFAULT 0,
  service_name TEXT NOT NULL,
  category TEXT NOT NULL,
  qty REAL NOT NULL,
  unit_price REAL NOT NULL,
  line_total REAL NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  UNIQUE (order_id, line_no)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_order_items_tag ON order_items (upper(tag_code));
CREATE TABLE IF NOT EXISTS order_item_extras (
  item_id INTEGER NOT NULL REFERENCES order_items (id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  amount REAL NOT NULL,
  PRIMARY KEY (item_id, position)
);
)SQL");
}

std::string TagCodeOf(const std::string& ticket_no, int line_no) {
  return ticket_no + "-" + std::to_string(line_no);
}

// A batch of one id. A ticket without items and an id without a ticket both give an empty list.
std::vector<TOrderItem> ListOrderItems(TLaundryDB& db, int order_id) {
  auto by_order = ListItemsOfOrders(db, {order_id});
  auto found = by_order.find(order_id);
  return found == by_order.end() ? std::vector<TOrderItem>{} : std::move(found->second);
}

// Reads in chunks, so 1200 tickets take three queries of 500, 500 and 200 ids. Tickets without
// items have no entry in the map. Pass each id once: one repeated in a later chunk would have its
// rows read into the same list again.
std::map<int, std::vector<TOrderItem>> ListItemsOfOrders(TLaundryDB& db,
                                                         const std::vector<int>& order_ids) {
  std::map<int, std::vector<TOrderItem>> by_order;
  for (std::size_t first = 0; first < order_ids.size(); first += kIdsPerQuery) {
    const std::size_t last = std::min(order_ids.size(), first + kIdsPerQuery);
    ReadItemsOf(db, {order_ids.begin() + static_cast<std::ptrdiff_t>(first),
                     order_ids.begin() + static_cast<std::ptrdiff_t>(last)},
                by_order);
  }
  return by_order;
}

// turnaround_hrs carries the shop's default in and the longest turnaround of the lines out. With a
// default of 48 and services of 24 and 72 hours the result is 72; with the 24-hour service alone
// it is 24, below the default. After a refusal, items and turnaround_hrs may cover only the lines
// before the refused one, so use them only when this returns true.
bool PrepareOrderItems(TLaundryDB& db, const std::vector<TItemIntake>& intake,
                       std::vector<TOrderItem>& items, int& turnaround_hrs,
                       std::string& message) {
  items.clear();
  const int default_turnaround_hrs = turnaround_hrs;
  turnaround_hrs = 0;
  if (intake.empty() || intake.size() > kMostItemsPerTicket) {
    message = "A ticket takes between 1 and " + std::to_string(kMostItemsPerTicket) + " items.";
    return false;
  }
  for (std::size_t index = 0; index < intake.size(); ++index) {
    const TItemIntake& in = intake[index];
    TOrderItem item;
    // Must come before PrepareService: a negative price, or one that is not a number, would fail
    // the threshold test there and be silently replaced by the catalogue price.
    if (!(in.unit_price >= 0)) {
      message = LineRefusal(index, "the unit price must not be negative.");
      return false;
    }
    int line_turnaround_hrs = default_turnaround_hrs;
    if (!PrepareService(db, in, index, item, line_turnaround_hrs, message)) return false;
    turnaround_hrs = std::max(turnaround_hrs, line_turnaround_hrs);
    if (!(in.qty > kPositiveThreshold)) {
      message = LineRefusal(index, "quantity / weight must be greater than zero.");
      return false;
    }
    // Tests the price finally chosen, which may have come from the catalogue, and adds the upper
    // limit that the first check lacks.
    if (!IsAmountWithinRange(item.unit_price)) {
      message = LineRefusal(index, "the unit price must be zero or more and within the shop's range.");
      return false;
    }
    if (!PrepareExtras(in, index, item, message)) return false;
    item.qty = RoundMoney(in.qty);
    item.unit_price = RoundMoney(item.unit_price);
    // Gets the quantity as typed, while the item stores the rounded one, so the stored quantity
    // times the price need not give exactly this total.
    item.line_total = LineTotalOf(in.qty, item.unit_price, item.extras);
    // An infinite quantity passes the greater-than-zero test above and is stopped here. The total
    // is checked as well, because a quantity and a price that are each in range can still multiply
    // beyond it.
    if (!(in.qty <= kLargestAmount) || !std::isfinite(item.qty) ||
        !(item.line_total <= kLargestAmount)) {
      message = LineRefusal(index, "the quantity or the amount is beyond the shop's range.");
      return false;
    }
    item.line_no = static_cast<int>(index) + 1;
    item.description = CleanText(in.description);
    item.notes = CleanNote(in.notes);
    item.status = "Received";
    items.push_back(std::move(item));
  }
  return true;
}

// Sets order_id and tag_code in the caller's items as well, but not their row ids. No transaction
// is opened here, so the lines and their extras stand or fall together only inside one held by the
// caller.
void InsertOrderItems(TLaundryDB& db, int order_id, const std::string& ticket_no,
                      std::vector<TOrderItem>& items) {
  if (items.empty()) return;
  // All the lines in one statement and all their extras in another: a bag of
  // twenty garments costs two statements, not forty.
  std::string lines_sql =
      "INSERT INTO order_items (order_id, line_no, tag_code, service_id, service_name, "
      "category, qty, unit_price, line_total, description, notes, status) VALUES ";
  std::string extras_sql = "INSERT INTO order_item_extras (item_id, position, name, amount) VALUES ";
  TSqlParams lines{{"oid", std::int64_t{order_id}}};
  TSqlParams extras{{"oid", std::int64_t{order_id}}};
  std::size_t extra_count = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    TOrderItem& item = items[i];
    item.order_id = order_id;
    item.tag_code = TagCodeOf(ticket_no, item.line_no);
    const std::string n = std::to_string(i);
    lines_sql += (i == 0 ? "" : ", ");
    lines_sql += "(:oid, :ln" + n + ", :tag" + n + ", :sid" + n + ", :sn" + n + ", :cat" + n +
                 ", :qty" + n + ", :up" + n + ", :lt" + n + ", :ds" + n + ", :nt" + n + ", :st" +
                 n + ")";
    lines.emplace_back("ln" + n, std::int64_t{item.line_no});
    lines.emplace_back("tag" + n, item.tag_code);
    lines.emplace_back("sid" + n, std::int64_t{item.service_id});
    lines.emplace_back("sn" + n, item.service_name);
    lines.emplace_back("cat" + n, item.category);
    lines.emplace_back("qty" + n, item.qty);
    lines.emplace_back("up" + n, item.unit_price);
    lines.emplace_back("lt" + n, item.line_total);
    lines.emplace_back("ds" + n, item.description);
    lines.emplace_back("nt" + n, item.notes);
    lines.emplace_back("st" + n, item.status);
    // extra_count runs on across all items to keep the parameter names distinct: two extras on the
    // first item and one on the second use the suffixes 0, 1 and 2. Numbering by position would
    // use 0 twice.
    for (std::size_t position = 0; position < item.extras.size(); ++position, ++extra_count) {
      const std::string e = std::to_string(extra_count);
      extras_sql += extra_count == 0 ? "(" : ", (";
      // The database assigns the item's id during the first insert, so the extra looks it up by
      // order and line number.
      extras_sql += "(SELECT id FROM order_items WHERE order_id = :oid AND line_no = :eln" + e +
                    "), :pos" + e + ", :nm" + e + ", :amt" + e + ")";
      extras.emplace_back("eln" + e, std::int64_t{item.line_no});
      extras.emplace_back("pos" + e, static_cast<std::int64_t>(position + 1));
      extras.emplace_back("nm" + e, item.extras[position].name);
      extras.emplace_back("amt" + e, item.extras[position].amount);
    }
  }
  // The lines go first because the extras select their ids from them. Without any extra the second
  // statement would end after VALUES, which is not valid SQL, so it is skipped.
  db.ExecWrite(lines_sql + ";", lines);
  if (extra_count > 0) db.ExecWrite(extras_sql + ";", extras);
}

// Surrounding blanks and letter case do not matter, so " a12-3" finds "A12-3"; a blank tag finds
// nothing without a query. The item comes back without its extras.
std::optional<TOrderItem> FindItemByTag(TLaundryDB& db, const std::string& tag) {
  const std::string code = ToUpperAscii(Trim(tag));
  if (code.empty()) return std::nullopt;
  // The expression matches the tag index's own, so SQLite reads the index.
  auto rs = db.Query("SELECT * FROM order_items WHERE upper(tag_code) = :tag;", {{"tag", code}});
  if (rs->Eof()) return std::nullopt;
  return ReadItemRow(*rs);
}

// Brings all garments of the ticket to the given stage, whether they were behind or ahead of it,
// and leaves rows already there untouched. The stage is not checked here, so the caller must pass
// a valid one.
void MoveItemsWithTicket(TLaundryDB& db, int order_id, const std::string& stage) {
  db.ExecWrite("UPDATE order_items SET status = :st WHERE order_id = :oid AND status <> :st;",
               {{"st", stage}, {"oid", std::int64_t{order_id}}});
}

// Each refusal returns before the transaction opens, so it changes nothing and only sets the
// message. The garment's present stage is not compared with the new one, so it may also move back
// and take the ticket with it.
TGarmentMoveOutcome MoveGarmentStage(TLaundryDB& db, const std::string& tag,
                                     const std::string& stage, TGarmentMove& move,
                                     std::string& message) {
  const std::string status = NormalizeStatus(stage);
  if (!IsGarmentStage(status)) {
    // An empty status means the text named no known stage. Any other value here is a stage that
    // belongs to the ticket as a whole.
    message = status.empty()
                  ? "Invalid garment stage. Choose Received, Washing, Ironing, Tailoring, or "
                    "Ready."
                  : "A garment moves up to Ready; the ticket as a whole is collected.";
    return TGarmentMoveOutcome::kBadStage;
  }
  std::optional<TOrderItem> item = FindItemByTag(db, tag);
  TOrderRecord order;
  if (!item || !db.GetOrderById(item->order_id, order)) {
    message = kTagNotFound;
    return TGarmentMoveOutcome::kUnknownTag;
  }
  if (order.status == "Collected") {
    message = "Ticket " + order.ticket_no + " was already collected: garment " + item->tag_code +
              " went home with it.";
    return TGarmentMoveOutcome::kTicketCollected;
  }
  // A void is recorded beside the ticket and not in its row, so the status tested above cannot
  // reveal it.
  if (IsOrderVoided(db, order.id)) {
    message = "Ticket " + order.ticket_no + " is void: garment " + item->tag_code +
              " goes back to the counter.";
    return TGarmentMoveOutcome::kTicketVoid;
  }

  TWriteTransaction transaction(db);
  db.ExecWrite("UPDATE order_items SET status = :st WHERE id = :id;",
               {{"st", status}, {"id", item->id}});
  std::vector<std::string> stages;
  // Read after the update and inside the same transaction, so the list includes the garment's new
  // stage.
  auto rs = db.Query("SELECT status FROM order_items WHERE order_id = :oid;",
                     {{"oid", std::int64_t{order.id}}});
  for (; !rs->Eof(); rs->Next()) stages.push_back(rs->Text("status"));
  // With garments in Washing and Ready, moving the first to Ready makes both Ready and the ticket
  // follows. A third garment still in Washing would hold the ticket there.
  const std::string ticket_stage = EarliestStage(stages);
  // MoveTicketStage is skipped when the ticket already stands at that stage, so a garment's move
  // on its own does not touch the ticket.
  move.ticket_moved = !ticket_stage.empty() && ticket_stage != order.status;
  if (move.ticket_moved) db.MoveTicketStage(order, ticket_stage);
  transaction.Commit();

  item->status = status;
  move.item = std::move(*item);
  // The order read earlier dates from before the move, so the ticket is read again for the caller.
  // The commit is already done, so the exception reports a failed read and does not undo the move.
  if (!db.GetOrderById(move.item.order_id, move.order)) {
    throw TDatabaseError("The garment's ticket could not be read back.");
  }
  return TGarmentMoveOutcome::kMoved;
}

}  // namespace zalefi::udb
