// Writes garment tickets straight into the orders table, so that report tests
// can place orders on any date and in any state.
#pragma once

#include <cstdint>
#include <string>

#include "udb/laundry_db.h"

namespace zalefi::testing {

// The defaults describe one unpaid ticket: 1 x 100 = 100, paid 0, balance 100. Nothing
// recalculates the amounts, so a test that sets paid to 40 must also set balance to 60 to keep the
// row consistent.
struct TOrderRow {
  std::string ticket_no = "";
  // Year-first, zero-padded text, so comparing the strings also compares the times.
  std::string created_at = "2024-05-10 10:00:00";
  std::string customer_name = "Customer";
  std::string customer_phone = "0712 000 000";
  std::string service_name = "Wash & Fold";
  std::string category = "Laundry";
  double qty = 1;
  double unit_price = 100;
  double total = 100;
  double paid = 0;
  double balance = 100;
  std::string payment_method = "M-Pesa";
  std::string hanger_bin = "Intake Bin";
  std::string status = "Received";
  std::string due_date = "2024-05-11";
};

// Stores the row as given, without going through CreateOrder. The creation time is bound once as
// :ca and fills updated_at too.
inline int InsertOrderRow(udb::TLaundryDB& db, const TOrderRow& row) {
  db.ExecWrite(
      "INSERT INTO orders (ticket_no, customer_name, customer_phone, service_id, service_name, "
      "category, qty, unit_price, total_amount, paid_amount, balance_amount, payment_method, "
      "mpesa_ref, garment_notes, hanger_bin, status, due_date, created_at, updated_at) VALUES "
      "(:tkt, :cn, :cp, 0, :sn, :cat, :qty, :up, :tot, :paid, :bal, :pm, '', '', :hb, :st, :dd, "
      ":ca, :ca);",
      {{"tkt", row.ticket_no},
       {"cn", row.customer_name},
       {"cp", row.customer_phone},
       {"sn", row.service_name},
       {"cat", row.category},
       {"qty", row.qty},
       {"up", row.unit_price},
       {"tot", row.total},
       {"paid", row.paid},
       {"bal", row.balance},
       {"pm", row.payment_method},
       {"hb", row.hanger_bin},
       {"st", row.status},
       {"dd", row.due_date},
       {"ca", row.created_at}});
  // Read straight after the insert, before another one can replace it. The id can serve as the
  // order_id of InsertItemRows.
  return static_cast<int>(db.LastInsertRowId());
}

// A clock that always reads the given local date-time.
inline udb::TClock FixedClock(int year, int month, int day, int hour = 12) {
  // Captures by value, so the clock outlives this call. FixedClock(2024, 5, 10) reads 12:00:00 on
  // that day at every call.
  return [=] { return udb::TLocalDateTime{year, month, day, hour, 0, 0}; };
}

}  // namespace zalefi::testing
