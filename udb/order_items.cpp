#include "udb/order_items.h"

#include "udb/vocabulary.h"

namespace zalefi::udb {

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

std::vector<TOrderItem> ListOrderItems(TLaundryDB& db, int order_id) {
  std::vector<TOrderItem> items;
  auto rs = db.Query("SELECT * FROM order_items WHERE order_id = :oid ORDER BY line_no;",
                     {{"oid", std::int64_t{order_id}}});
  for (; !rs->Eof(); rs->Next()) {
    TOrderItem item;
    item.id = rs->Int64("id");
    item.order_id = rs->Int("order_id");
    item.line_no = rs->Int("line_no");
    item.tag_code = rs->Text("tag_code");
    item.service_id = rs->Int("service_id");
    item.service_name = rs->Text("service_name");
    item.category = rs->Text("category");
    item.qty = rs->Float("qty");
    item.unit_price = RoundMoney(rs->Float("unit_price"));
    item.line_total = RoundMoney(rs->Float("line_total"));
    item.description = rs->Text("description");
    item.notes = rs->Text("notes");
    item.status = rs->Text("status");
    items.push_back(std::move(item));
  }
  for (auto& item : items) {
    auto extras = db.Query(
        "SELECT name, amount FROM order_item_extras WHERE item_id = :iid ORDER BY position;",
        {{"iid", item.id}});
    for (; !extras->Eof(); extras->Next()) {
      item.extras.push_back({extras->Text("name"), RoundMoney(extras->Float("amount"))});
    }
  }
  return items;
}

}  // namespace zalefi::udb
