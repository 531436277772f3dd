// Writes a ticket's items straight into the items tables, so that document,
// route and report tests can give any ticket garments of their own.
#pragma once

#include <string>
#include <vector>

#include "udb/laundry_db.h"
#include "udb/order_items.h"

namespace zalefi::testing {

// Stores the items under the order, with tag codes of its ticket number.
inline void InsertItemRows(udb::TLaundryDB& db, int order_id, const std::string& ticket_no,
                           const std::vector<udb::TOrderItem>& items) {
  for (const udb::TOrderItem& item : items) {
    db.ExecWrite(
        "INSERT INTO order_items (order_id, line_no, tag_code, service_id, service_name, "
        "category, qty, unit_price, line_total, description, notes, status) VALUES (:oid, "
        ":line, :tag, :sid, :sn, :cat, :qty, :up, :tot, :desc, :notes, :st);",
        {{"oid", std::int64_t{order_id}},
         {"line", std::int64_t{item.line_no}},
         {"tag", udb::TagCodeOf(ticket_no, item.line_no)},
         {"sid", std::int64_t{item.service_id}},
         {"sn", item.service_name},
         {"cat", item.category},
         {"qty", item.qty},
         {"up", item.unit_price},
         {"tot", item.line_total},
         {"desc", item.description},
         {"notes", item.notes},
         {"st", item.status.empty() ? std::string("Received") : item.status}});
    const std::int64_t item_id = db.LastInsertRowId();
    for (std::size_t i = 0; i < item.extras.size(); ++i) {
      db.ExecWrite(
          "INSERT INTO order_item_extras (item_id, position, name, amount) VALUES (:iid, :pos, "
          ":name, :amount);",
          {{"iid", item_id},
           {"pos", static_cast<std::int64_t>(i + 1)},
           {"name", item.extras[i].name},
           {"amount", item.extras[i].amount}});
    }
  }
}

}  // namespace zalefi::testing
