// Sample shop settings and garment tickets shared by the document tests.
#pragma once

#include <vector>

#include "udb/order_items.h"
#include "udb/records.h"

namespace zalefi::testing {

// A shop with every optional ticket line filled in.
inline udb::TLaundrySettings FullShopSettings() {
  udb::TLaundrySettings s;
  s.shop_name = "Zalefi Wash: Laundry & Tailor";
  s.branch_name = "Main Branch";
  s.currency = "KES";
  s.paybill_no = "654321";
  s.till_no = "123456";
  s.tax_pin = "P051234567X";
  s.phone = "0700 000 000";
  s.receipt_footer =
      "Inspect garments upon pickup. Uncollected items past 14 days attract storage fee.";
  s.pickup_grace_days = 14;
  s.default_turnaround_hrs = 24;
  s.brand_color = "#0284c7";
  return s;
}

// A shop with nothing but its name.
inline udb::TLaundrySettings BareShopSettings() {
  udb::TLaundrySettings s;
  s.shop_name = "Zalefi Wash";
  s.currency = "KES";
  s.pickup_grace_days = 14;
  s.default_turnaround_hrs = 24;
  s.brand_color = "#0284c7";
  return s;
}

// A ticket with a phone, a payment reference and care notes.
inline udb::TOrderRecord FullOrder() {
  udb::TOrderRecord o;
  o.id = 7;
  o.ticket_no = "LW-2026-007";
  o.customer_name = "Wanjiku Kamau";
  o.customer_phone = "0712 345 678";
  o.service_id = 3;
  o.service_name = "Suit Dry Clean";
  o.category = "Dry Cleaning";
  o.qty = 2;
  o.unit_price = 650;
  o.total_amount = 1300;
  o.paid_amount = 500;
  o.balance_amount = 800;
  o.payment_method = "M-Pesa";
  o.mpesa_ref = "QK12AB34CD";
  o.garment_notes = "Two-piece navy suit, small stain on left lapel; no starch please";
  o.hanger_bin = "Rack A-12";
  o.status = "Received";
  o.due_date = "2026-03-12";
  o.created_at = "2026-03-10 14:35:09";
  o.updated_at = o.created_at;
  return o;
}

// A paid-up ticket with no phone, no reference and no notes.
inline udb::TOrderRecord BareOrder() {
  udb::TOrderRecord o;
  o.id = 8;
  o.ticket_no = "LW-2026-008";
  o.customer_name = "Otieno";
  o.service_name = "Wash & Fold";
  o.category = "Laundry";
  o.qty = 2.5;
  o.unit_price = 150;
  o.total_amount = 375;
  o.paid_amount = 375;
  o.balance_amount = 0;
  o.payment_method = "Cash";
  o.hanger_bin = "Intake Bin";
  o.status = "Ready";
  o.due_date = "2026-03-11";
  o.created_at = "2026-03-10 09:05:00";
  o.updated_at = o.created_at;
  return o;
}

// A bag of four garments taken item by item: extras, a per-kg line, a line
// without a description, and text that needs escaping. Its row in `orders`
// is the items' summary, as the store writes it.
inline udb::TOrderRecord ManyItemOrder() {
  udb::TOrderRecord o = FullOrder();
  o.id = 14;
  o.ticket_no = "LW-2026-014";
  o.customer_name = "Wanjiku Njeri Kamau";
  o.service_name = "Suit Dry Clean + 3 more";
  o.category = "Laundry";
  o.qty = 1;
  o.unit_price = 2626.75;
  o.total_amount = 2626.75;
  o.paid_amount = 1000;
  o.balance_amount = 1626.75;
  o.garment_notes = "";
  return o;
}

inline std::vector<udb::TOrderItem> ManyItems() {
  auto item = [](int line, std::string service, std::string category, double qty, double price,
                 std::vector<udb::TItemExtra> extras, double total, std::string description) {
    udb::TOrderItem i;
    i.id = 100 + line;
    i.order_id = 14;
    i.line_no = line;
    i.tag_code = "LW-2026-014-" + std::to_string(line);
    i.service_name = std::move(service);
    i.category = std::move(category);
    i.qty = qty;
    i.unit_price = price;
    i.extras = std::move(extras);
    i.line_total = total;
    i.description = std::move(description);
    i.status = "Received";
    return i;
  };
  return {
      item(1, "Suit Dry Clean", "Dry Cleaning", 1, 800, {{"Rush", 200}}, 1000,
           "Navy two-piece, Hugo Boss"),
      item(2, "Shirt Laundry", "Laundry", 5, 120, {{"Starch", 50}}, 650, "White cotton"),
      item(3, "Trouser Press", "Ironing", 2, 150, {}, 300, ""),
      item(4, "Duvet Wash", "Laundry", 2.5, 210.5, {{"Stain treatment", 150.5}}, 676.75,
           "Queen <cover> & \"pillow\""),
  };
}

}  // namespace zalefi::testing
