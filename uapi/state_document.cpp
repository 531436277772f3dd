/*
 * Turns store records into the JSON the client reads, up to the whole state document in
 * BuildStateJson. Small converters each map one record, ArrayOf applies them to lists, and the
 * order converters add garments when a ticket has them. Totals come from one rollup that several
 * sections share, while the daily figures are queried day by day. Weekday labels follow a locale
 * but fall back to English when it gives no usable name. Building takes many separate store reads,
 * so the caller must keep writes out meanwhile, as TStateCache does with the laundry lock.
 */
#include "uapi/state_document.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <locale.h>

#include "uapi/json_fields.h"
#include "uapi/order_objects.h"
#include "udb/state_queries.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

// Caps recent orders and recent measurements alike; the KPIs and breakdowns come from the rollup
// and not from these shortened lists.
constexpr int kListCap = 200;
constexpr int kDaysShown = 7;
// Sets the sequence of the status_breakdown entries, and each text is also the key handed to
// StageTotals, so the spelling must match the stored stages.
constexpr std::array<const char*, 6> kStages = {"Received", "Washing", "Ironing",
                                                "Tailoring", "Ready",   "Collected"};
// Indexed by DayOfWeek, so Sunday has to stay at 0, the same numbering as tm_wday.
constexpr std::array<const char*, 7> kEnglishWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};

// A time-only locale object: the process locale (and so number formatting)
// stays untouched.
class TTimeLocale {
 public:
  // An unknown name leaves a null handle instead of raising an error; WeekdayAbbreviation then
  // uses the English names. An empty name selects the locale from the environment.
  explicit TTimeLocale(const std::string& name)
      : handle_(newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {}
  ~TTimeLocale() {
    // freelocale must not be given a null handle.
    if (handle_ != static_cast<locale_t>(nullptr)) freelocale(handle_);
  }
  // A copy would free the same handle twice.
  TTimeLocale(const TTimeLocale&) = delete;
  TTimeLocale& operator=(const TTimeLocale&) = delete;

  locale_t Handle() const { return handle_; }

 private:
  locale_t handle_;
};

// Guards the JSON text against weekday names from a locale with another character set. Beyond the
// basic byte pattern it rejects overlong forms, surrogates and values above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they end
    // in the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      // F4 8F BF BF is U+10FFFF, the last code point, so a higher second byte is refused.
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte. A three-byte lead at index 0 of a
    // two-byte text gives 2 >= 2 and is refused as cut off.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // The narrowed limits apply to the first byte after the lead; later ones may be anything
      // from 0x80 to 0xBF.
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string WeekdayAbbreviation(const udb::TLocalDateTime& day, locale_t locale) {
  const int weekday = udb::DayOfWeek(day);
  if (locale != static_cast<locale_t>(nullptr)) {
    std::tm moment{};
    moment.tm_year = day.year - 1900;
    moment.tm_mon = day.month - 1;
    moment.tm_mday = day.day;
    // "%a" reads this field, and strftime_l does not work it out from the date, so it has to be
    // set here.
    moment.tm_wday = weekday;
    char buf[64];
    const std::size_t length = strftime_l(buf, sizeof buf, "%a", &moment, locale);
    const std::string name(buf, length);
    // A length of 0 means no name or one that did not fit, and the buffer then holds nothing
    // usable.
    if (length > 0 && IsValidUtf8(name)) return name;
  }
  return kEnglishWeekdays[static_cast<std::size_t>(weekday)];
}

// The 7th of a month, if a Monday, gives "Mon 07" with the English names.
std::string LabelWith(const udb::TLocalDateTime& day, locale_t locale) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", day.day);
  return WeekdayAbbreviation(day, locale) + " " + digits;
}

TJson KpisToJson(const udb::TDashboardStats& k) {
  TJson j;
  j["revenue_total"] = k.revenue_total;
  j["revenue_today"] = k.revenue_today;
  j["paid_total"] = k.paid_total;
  j["in_progress_count"] = k.in_progress_count;
  j["ready_pickup_count"] = k.ready_pickup_count;
  j["unpaid_balance"] = k.unpaid_balance;
  j["collected_count"] = k.collected_count;
  j["total_orders"] = k.total_orders;
  j["avg_ticket"] = k.avg_ticket;
  j["service_count"] = k.service_count;
  j["measurement_count"] = k.measurement_count;
  return j;
}

TJson ServiceToJson(const udb::TServiceRecord& s) {
  TJson j;
  j["id"] = s.id;
  j["name"] = s.name;
  j["category"] = s.category;
  j["unit"] = s.unit;
  j["unit_price"] = udb::RoundMoney(s.unit_price);
  j["turnaround_hrs"] = s.turnaround_hrs;
  j["active"] = s.active;
  return j;
}

TJson MeasurementToJson(const udb::TMeasurementRow& row) {
  const udb::TMeasurementCard& c = row.card;
  TJson j;
  j["id"] = c.id;
  j["customer_name"] = c.customer_name;
  j["customer_phone"] = c.customer_phone;
  j["garment_type"] = c.garment_type;
  j["chest"] = c.chest;
  j["waist"] = c.waist;
  j["hip"] = c.hip;
  j["shoulder"] = c.shoulder;
  j["sleeve"] = c.sleeve;
  j["length_val"] = c.length_val;
  j["inseam"] = c.inseam;
  j["neck"] = c.neck;
  j["notes"] = c.notes;
  // The timestamp belongs to the row, not to the card inside it.
  j["updated_at"] = row.updated_at;
  return j;
}

template <typename TItems, typename TConvert>
TJson ArrayOf(const TItems& items, TConvert convert) {
  // Starts as an explicit array so that an empty list is sent as [] and not as null.
  TJson array = TJson::array();
  for (const auto& item : items) array.push_back(convert(item));
  return array;
}

// Every stage gets an entry, so the client can rely on six of them in a fixed sequence.
TJson StatusBreakdown(const udb::TOrderRollup& rollup) {
  TJson entries = TJson::array();
  for (const char* stage : kStages) {
    const udb::TOrderTotals totals = udb::StageTotals(rollup, stage);
    TJson entry;
    entry["status"] = stage;
    entry["count"] = totals.count;
    entry["total_amount"] = totals.total_amount;
    entries.push_back(std::move(entry));
  }
  return entries;
}

TJson DailyFlow(udb::TLaundryDB& store) {
  const TTimeLocale time_locale("");
  // Read once, so that a midnight passing during the loop cannot skip or repeat a day.
  const udb::TLocalDateTime today = store.Now();
  TJson entries = TJson::array();
  // Runs from 6 days back to 0, oldest first: on the 10th the entries cover the 4th to the 10th.
  for (int back = kDaysShown - 1; back >= 0; --back) {
    const udb::TLocalDateTime day = udb::AddDays(today, -back);
    const udb::TOrderTotals totals = udb::DayTotals(store, day);
    TJson entry;
    entry["date"] = udb::FormatDate(day);
    entry["label"] = LabelWith(day, time_locale.Handle());
    entry["orders_count"] = totals.count;
    entry["revenue"] = totals.total_amount;
    // This is money paid, not a count of collected tickets.
    entry["collected"] = totals.paid_amount;
    entries.push_back(std::move(entry));
  }
  return entries;
}

TJson CategoryToJson(const udb::TCategoryTotals& c) {
  TJson j;
  j["category"] = c.category;
  j["orders_count"] = c.orders_count;
  j["revenue"] = c.revenue;
  return j;
}

}  // namespace

TJson SettingsToJson(const udb::TLaundrySettings& s) {
  TJson j;
  j["shop_name"] = s.shop_name;
  j["branch_name"] = s.branch_name;
  j["preset_type"] = s.preset_type;
  j["currency"] = s.currency;
  j["paybill_no"] = s.paybill_no;
  j["till_no"] = s.till_no;
  j["tax_pin"] = s.tax_pin;
  j["phone"] = s.phone;
  j["receipt_footer"] = s.receipt_footer;
  j["pickup_grace_days"] = s.pickup_grace_days;
  j["default_turnaround_hrs"] = s.default_turnaround_hrs;
  j["whatsapp_tpl"] = s.whatsapp_tpl;
  j["brand_color"] = s.brand_color;
  j["logo_data_uri"] = s.logo_data_uri;
  // The same logo under a second key; both must be kept in step.
  j["logoDataURI"] = s.logo_data_uri;
  j["change_limit"] = s.change_limit;
  return j;
}

TJson OrderToJson(const udb::TOrderRecord& o) {
  TJson j;
  j["id"] = o.id;
  j["ticket_no"] = o.ticket_no;
  j["customer_name"] = o.customer_name;
  j["customer_phone"] = o.customer_phone;
  j["service_id"] = o.service_id;
  j["service_name"] = o.service_name;
  j["category"] = o.category;
  j["qty"] = o.qty;
  j["unit_price"] = udb::RoundMoney(o.unit_price);
  j["total_amount"] = udb::RoundMoney(o.total_amount);
  j["paid_amount"] = udb::RoundMoney(o.paid_amount);
  j["balance_amount"] = udb::RoundMoney(o.balance_amount);
  j["payment_method"] = o.payment_method;
  j["mpesa_ref"] = o.mpesa_ref;
  j["garment_notes"] = o.garment_notes;
  j["hanger_bin"] = o.hanger_bin;
  j["status"] = o.status;
  j["due_date"] = o.due_date;
  j["created_at"] = o.created_at;
  j["updated_at"] = o.updated_at;
  return j;
}

TJson ItemToJson(const udb::TOrderItem& item) {
  TJson j;
  j["id"] = item.id;
  j["line_no"] = item.line_no;
  j["tag_code"] = item.tag_code;
  j["service_id"] = item.service_id;
  j["service_name"] = item.service_name;
  j["category"] = item.category;
  j["qty"] = item.qty;
  j["unit_price"] = udb::RoundMoney(item.unit_price);
  TJson extras = TJson::array();
  for (const udb::TItemExtra& extra : item.extras) {
    TJson e;
    e["name"] = extra.name;
    e["amount"] = udb::RoundMoney(extra.amount);
    extras.push_back(std::move(e));
  }
  // Set even when empty, unlike an order's "items", which is left out when there are none.
  j["extras"] = std::move(extras);
  j["line_total"] = udb::RoundMoney(item.line_total);
  j["description"] = item.description;
  j["notes"] = item.notes;
  j["status"] = item.status;
  return j;
}

TJson OrderToJson(const udb::TOrderRecord& order, const std::vector<udb::TOrderItem>& items) {
  TJson j = OrderToJson(order);
  // Without garments the key is absent, so readers must not expect an empty array.
  if (!items.empty()) j["items"] = ArrayOf(items, ItemToJson);
  return j;
}

// Queries the garments of one ticket; for a list, OrdersToJson avoids repeating that query per
// ticket.
TJson OrderToJson(udb::TLaundryDB& store, const udb::TOrderRecord& order) {
  return OrderToJson(order, udb::ListOrderItems(store, order.id));
}

TJson OrdersToJson(udb::TLaundryDB& store, const std::vector<udb::TOrderRecord>& orders) {
  std::vector<int> ids;
  ids.reserve(orders.size());
  for (const udb::TOrderRecord& order : orders) ids.push_back(order.id);
  const auto items = udb::ListItemsOfOrders(store, ids);
  TJson array = TJson::array();
  for (const udb::TOrderRecord& order : orders) {
    // A ticket missing from the map has no garment rows and still gets its plain object, which
    // keeps the array the same length and sequence as the input. AddCorrectionMembers in
    // OrderObjects depends on that.
    const auto found = items.find(order.id);
    array.push_back(found == items.end() ? OrderToJson(order) : OrderToJson(order, found->second));
  }
  return array;
}

std::string DayLabel(const udb::TLocalDateTime& day, const std::string& time_locale) {
  const TTimeLocale locale(time_locale);
  return LabelWith(day, locale.Handle());
}

std::string BuildStateJson(udb::TLaundryDB& store) {
  const udb::TLaundrySettings settings = store.LoadSettings();
  // Read once and passed to the KPIs, status breakdown and category breakdown, so those sections
  // rest on the same figures.
  const udb::TOrderRollup rollup = store.ReadOrderRollup();
  const udb::TDashboardStats kpis = store.GetDashboard(rollup);

  TJson doc;
  doc["ok"] = true;
  doc["settings"] = SettingsToJson(settings);
  doc["kpis"] = KpisToJson(kpis);
  doc["services"] = ArrayOf(udb::ListServices(store), ServiceToJson);
  // Uses OrderObjects rather than OrdersToJson so that voided and re-issued tickets carry their
  // correction members.
  doc["orders"] = OrderObjects(store, udb::ListRecentOrders(store, kListCap));
  doc["measurements"] = ArrayOf(udb::ListRecentMeasurements(store, kListCap), MeasurementToJson);
  doc["status_breakdown"] = StatusBreakdown(rollup);
  doc["daily_flow"] = DailyFlow(store);
  doc["category_breakdown"] = ArrayOf(udb::CategoryTotals(store, rollup), CategoryToJson);
  return JsonText(doc);
}

}  // namespace zalefi::uapi
