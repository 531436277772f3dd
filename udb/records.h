// The records of the laundry store: one plain struct per kind of row.
#pragma once

#include <string>
#include <vector>

namespace zalefi::udb {

// The brand colour used wherever the shop has not chosen one.
inline constexpr const char* kDefaultBrandColor = "#0284c7";

// The change above which a payment is recorded only once the cashier has
// confirmed the amount, until the shop sets its own limit (main units).
inline constexpr double kDefaultChangeLimit = 10000;

struct TLaundrySettings {
  std::string shop_name;
  std::string branch_name;
  std::string preset_type;
  std::string currency;
  std::string paybill_no;
  std::string till_no;
  std::string tax_pin;
  std::string phone;
  std::string receipt_footer;
  int pickup_grace_days = 0;
  int default_turnaround_hrs = 0;
  std::string whatsapp_tpl;
  std::string brand_color;
  std::string logo_data_uri;
  double change_limit = kDefaultChangeLimit;  // kept in the shop preferences table
};

struct TServiceRecord {
  int id = 0;
  std::string name;
  std::string category;
  std::string unit;
  double unit_price = 0;
  int turnaround_hrs = 0;
  bool active = false;
};

struct TOrderRecord {
  int id = 0;
  std::string ticket_no;
  std::string customer_name;
  std::string customer_phone;
  int service_id = 0;
  std::string service_name;
  std::string category;
  double qty = 0;
  double unit_price = 0;
  double total_amount = 0;
  double paid_amount = 0;
  double balance_amount = 0;
  std::string payment_method;
  std::string mpesa_ref;
  std::string garment_notes;
  std::string hanger_bin;
  std::string status;
  std::string due_date;
  std::string created_at;
  std::string updated_at;
};

// One extra charged on a garment, as the counter hands it in.
struct TExtraIntake {
  std::string name;
  double amount = 0;
};

// One garment of a ticket taken item by item, as the counter hands it in.
struct TItemIntake {
  int service_id = 0;  // above 0: a catalogue service, which must exist
  std::string service_name;
  std::string category;
  double qty = 1;
  double unit_price = 0;  // 0: the service's own price
  std::vector<TExtraIntake> extras;
  std::string description;
  std::string notes;
};

// What the counter hands in when a garment ticket is taken; CreateOrder applies
// the catalogue, the defaults and the checks.
struct TOrderIntake {
  std::string customer_name;
  std::string customer_phone;
  int service_id = 0;
  std::string service_name;
  std::string category;
  double qty = 0;
  double unit_price = 0;
  double amount_paid = 0;
  std::string payment_method;
  std::string payment_ref;
  std::string garment_notes;
  std::string hanger_bin;
  std::string due_date;
  // The garments, one per line; when there are any, the single-line members
  // (service, category, qty, unit price) are not read.
  std::vector<TItemIntake> items;
};

// The values of one measurement card; id below 1 creates a card.
struct TMeasurementCard {
  int id = 0;
  std::string customer_name;
  std::string customer_phone;
  std::string garment_type;
  std::string chest;
  std::string waist;
  std::string hip;
  std::string shoulder;
  std::string sleeve;
  std::string length_val;
  std::string inseam;
  std::string neck;
  std::string notes;
};

// Orders grouped by workflow stage and category, with their unrounded sums:
// one pass over the orders from which the dashboard figures and the chart
// breakdowns are all derived.
struct TOrderGroup {
  std::string status;
  std::string category;
  int count = 0;
  double total_amount = 0;
  double paid_amount = 0;
  double owed_amount = 0;  // balances above the owed threshold only
};

struct TOrderRollup {
  std::vector<TOrderGroup> groups;
};

struct TDashboardStats {
  double revenue_total = 0;
  double revenue_today = 0;
  double paid_total = 0;
  int in_progress_count = 0;
  int ready_pickup_count = 0;
  double unpaid_balance = 0;
  int collected_count = 0;
  int total_orders = 0;
  double avg_ticket = 0;
  int service_count = 0;
  int measurement_count = 0;
};

}  // namespace zalefi::udb
