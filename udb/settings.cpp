// Shop settings: the single settings row, its defaults and the three presets.
#include <algorithm>

#include "udb/laundry_db.h"
#include "udb/shop_preferences.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kDefaultCurrency = "KES";
constexpr int kDefaultGraceDays = 14;
constexpr int kDefaultTurnaroundHours = 24;

// One list serves both the UPDATE in SaveSettings and the INSERT in EnsureSettingsRow, so a new
// column has to be added here and in both statements under the same parameter name. The change
// limit is absent because it is kept in shop_preferences, through WriteChangeLimit.
TSqlParams SettingsParams(const TLaundrySettings& s) {
  return {{"shop", s.shop_name},
          {"branch", s.branch_name},
          {"preset", s.preset_type},
          {"cur", s.currency},
          {"paybill", s.paybill_no},
          {"till", s.till_no},
          {"pin", s.tax_pin},
          {"phone", s.phone},
          {"footer", s.receipt_footer},
          {"grace", std::int64_t{s.pickup_grace_days}},
          {"tat", std::int64_t{s.default_turnaround_hrs}},
          {"wa", s.whatsapp_tpl},
          {"brand", s.brand_color},
          {"logo", s.logo_data_uri}};
}

void ClampDays(TLaundrySettings& s) {
  // Defaults come before the upper bounds, so even a default cannot exceed its bound. A grace of 0
  // or -3 days first becomes 14 and is then compared with kLongestGraceDays.
  if (s.pickup_grace_days < 1) s.pickup_grace_days = kDefaultGraceDays;
  if (s.default_turnaround_hrs < 1) s.default_turnaround_hrs = kDefaultTurnaroundHours;
  s.pickup_grace_days = std::min(s.pickup_grace_days, kLongestGraceDays);
  s.default_turnaround_hrs = std::min(s.default_turnaround_hrs, kLongestTurnaroundHours);
}

// The form in which settings are stored: texts cleaned (the logo kept as given),
// and the defaults and upper bounds applied.
TLaundrySettings PreparedForSave(const TLaundrySettings& in) {
  // Starting from a full copy keeps the fields not reassigned below, such as the logo, exactly as
  // they were given.
  TLaundrySettings s = in;
  s.shop_name = CleanText(in.shop_name);
  s.branch_name = CleanText(in.branch_name);
  s.preset_type = CleanText(in.preset_type);
  s.currency = ToUpperAscii(CleanText(in.currency));
  // The test follows the cleaning, so a currency of only spaces also becomes KES, while " usd " is
  // stored as USD.
  if (s.currency.empty()) s.currency = kDefaultCurrency;
  s.paybill_no = CleanText(in.paybill_no);
  s.till_no = CleanText(in.till_no);
  s.tax_pin = CleanText(in.tax_pin);
  s.phone = CleanText(in.phone);
  // The footer and the message template may span several lines, so they go through CleanNote,
  // which keeps line breaks; CleanText would join their lines.
  s.receipt_footer = CleanNote(in.receipt_footer);
  s.whatsapp_tpl = CleanNote(in.whatsapp_tpl);
  s.brand_color = CleanText(in.brand_color);
  if (s.brand_color.empty()) s.brand_color = kDefaultBrandColor;
  ClampDays(s);
  return s;
}

}  // namespace

// Works without a settings row too: the record then keeps its initial values and passes through
// the same fallbacks as a stored one. The shop_preferences table must already exist, since the
// change limit is read from it.
TLaundrySettings TLaundryDB::LoadSettings() {
  TLaundrySettings s;
  auto rs = Query("SELECT * FROM settings WHERE id = 1;");
  if (!rs->Eof()) {
    s.shop_name = rs->Text("shop_name");
    s.branch_name = rs->Text("branch_name");
    s.preset_type = rs->Text("preset_type");
    s.currency = rs->Text("currency");
    s.paybill_no = rs->Text("paybill_no");
    s.till_no = rs->Text("till_no");
    s.tax_pin = rs->Text("tax_pin");
    s.phone = rs->Text("phone");
    s.receipt_footer = rs->Text("receipt_footer");
    s.pickup_grace_days = rs->Int("pickup_grace_days");
    s.default_turnaround_hrs = rs->Int("default_turnaround_hrs");
    s.whatsapp_tpl = rs->Text("whatsapp_tpl");
    s.brand_color = rs->Text("brand_color");
    s.logo_data_uri = rs->Text("logo_data_uri");
  }
  // Trim is used only for the test, so a currency or colour that is not blank is returned just as
  // stored. These repairs affect the returned record and are not written back to the row.
  if (Trim(s.currency).empty()) s.currency = kDefaultCurrency;
  if (Trim(s.brand_color).empty()) s.brand_color = kDefaultBrandColor;
  ClampDays(s);
  s.change_limit = ReadChangeLimit(*this);
  return s;
}

// Both checks run before the transaction opens, so a refusal leaves the stored settings alone and
// explains itself in message. The name is checked in its cleaned form, which refuses one made only
// of blanks or control characters.
bool TLaundryDB::SaveSettings(const TLaundrySettings& settings, std::string& message) {
  if (CleanText(settings.shop_name).empty()) {
    message = "Shop name cannot be empty.";
    return false;
  }
  if (!IsValidChangeLimit(settings.change_limit)) {
    message = "Enter a change limit greater than zero.";
    return false;
  }
  // The settings row and the change limit are in different tables; one transaction commits the two
  // writes together, so a new name is not stored without its limit.
  TWriteTransaction transaction(*this);
  ExecWrite(
      "UPDATE settings SET shop_name = :shop, branch_name = :branch, preset_type = :preset, "
      "currency = :cur, paybill_no = :paybill, till_no = :till, tax_pin = :pin, phone = :phone, "
      "receipt_footer = :footer, pickup_grace_days = :grace, default_turnaround_hrs = :tat, "
      "whatsapp_tpl = :wa, brand_color = :brand, logo_data_uri = :logo WHERE id = 1;",
      SettingsParams(PreparedForSave(settings)));
  WriteChangeLimit(*this, settings.change_limit);
  transaction.Commit();
  return true;
}

// Changes only the record in memory; the caller has to save it. The logo and the change limit are
// left alone, while the brand colour returns to the default under every preset.
void TLaundryDB::ApplyPreset(const std::string& key, TLaundrySettings& s) {
  const std::string preset = ToLowerAscii(Trim(key));
  s.brand_color = kDefaultBrandColor;
  if (preset == "laundromat_ke") {
    s.preset_type = "laundromat_ke";
    s.shop_name = "Zalefi Wash Express Laundromat";
    s.branch_name = "Kilimani Express Drop-Off, Nairobi";
    s.currency = "KES";
    s.paybill_no = "000000";
    s.till_no = "000000";
    s.tax_pin = "P000000000L";
    s.phone = "0700 000 000";
    s.pickup_grace_days = 14;
    s.default_turnaround_hrs = 12;
    s.receipt_footer = "Same-day wash & fold. Items uncollected after 14 days incur storage fee.";
    // The names in braces are stored as plain text and nothing here fills them in, so they must
    // survive any rewording exactly as spelled.
    s.whatsapp_tpl =
        "Hello {customer}, your laundry order {ticket} ({service}) is READY for pickup at {shop} "
        "({rack}). Balance: {balance}.";
  } else if (preset == "global_laundry_usd") {
    s.preset_type = "global_laundry_usd";
    s.shop_name = "Zalefi Wash & Atelier Cleaners";
    s.branch_name = "Downtown Studio Branch";
    s.currency = "USD";
    s.paybill_no = "";
    s.till_no = "";
    s.tax_pin = "TAX-00-0000000";
    s.phone = "+1 555 0100";
    s.pickup_grace_days = 30;
    s.default_turnaround_hrs = 24;
    s.receipt_footer =
        "Thank you for choosing Zalefi Wash. Please check garments before leaving counter.";
    s.whatsapp_tpl =
        "Hi {customer}, your garment ticket {ticket} ({service}) is READY for collection at {shop} "
        "({rack}). Balance due: {balance}.";
  } else {
    // This branch also takes every unrecognised key, the empty one included, so the record always
    // ends with a complete preset and a known preset_type.
    s.preset_type = "drycleaner_tailor_ke";
    s.shop_name = "Zalefi Wash: Laundry & Tailor";
    s.branch_name = "Main Branch";
    s.currency = "KES";
    s.paybill_no = "";
    s.till_no = "";
    s.tax_pin = "";
    s.phone = "";
    s.pickup_grace_days = 14;
    s.default_turnaround_hrs = 24;
    s.receipt_footer =
        "Inspect garments upon pickup. Uncollected items past 14 days attract storage fee.";
    s.whatsapp_tpl =
        "Hello {customer}, your order {ticket} ({service}) is READY for pickup at {shop} ({rack}). "
        "Balance: {balance}.";
  }
}

void TLaundryDB::EnsureSettingsRow() {
  {
    // COUNT without GROUP BY gives exactly one row even for an empty table, so it is read without
    // an Eof test. The inner scope ends the read before the writes below start.
    auto rs = Query("SELECT COUNT(*) AS cnt FROM settings;");
    if (rs->Int64("cnt") > 0) return;
  }
  TLaundrySettings fresh;
  ApplyPreset("drycleaner_tailor_ke", fresh);
  // The id is fixed at 1 because LoadSettings and SaveSettings address that row only. The insert
  // has to come first: SaveSettings merely updates, and without a row its UPDATE would change
  // nothing. The call after it stores the cleaned form and adds the change limit.
  ExecWrite(
      "INSERT INTO settings (id, shop_name, branch_name, preset_type, currency, paybill_no, "
      "till_no, tax_pin, phone, receipt_footer, pickup_grace_days, default_turnaround_hrs, "
      "whatsapp_tpl, brand_color, logo_data_uri) VALUES (1, :shop, :branch, :preset, :cur, "
      ":paybill, :till, :pin, :phone, :footer, :grace, :tat, :wa, :brand, :logo);",
      SettingsParams(fresh));
  std::string unused;
  SaveSettings(fresh, unused);
}

}  // namespace zalefi::udb
