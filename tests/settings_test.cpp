/*
 * Pins down how shop settings are stored, normalised and defaulted, and how a named preset
 * overwrites them. The store cases change the row through SaveSettings or direct SQL and read it
 * back, mostly through LoadSettings, so the defaults are checked on the write side and on the read
 * side separately. ApplyPreset is tried on a plain struct with no store behind it.
 */
#include <gtest/gtest.h>

#include "tests/support/store_fixture.h"

namespace zalefi::testing {
namespace {

using udb::TLaundryDB;
using udb::TLaundrySettings;

using SettingsTest = TStoreTest;

TEST_F(SettingsTest, FreshDatabaseHoldsTheDryCleanerPreset) {
  const TLaundrySettings s = db_.LoadSettings();
  EXPECT_EQ(s.preset_type, "drycleaner_tailor_ke");
  EXPECT_EQ(s.shop_name, "Zalefi Wash: Laundry & Tailor");
  EXPECT_EQ(s.branch_name, "Main Branch");
  EXPECT_EQ(s.currency, "KES");
  EXPECT_EQ(s.pickup_grace_days, 14);
  EXPECT_EQ(s.default_turnaround_hrs, 24);
  EXPECT_EQ(s.brand_color, "#0284c7");
  EXPECT_EQ(s.logo_data_uri, "");
  EXPECT_EQ(s.receipt_footer,
            "Inspect garments upon pickup. Uncollected items past 14 days attract storage fee.");
}

TEST_F(SettingsTest, SaveTrimsAppliesDefaultsAndKeepsTheLogoAsGiven) {
  TLaundrySettings s = db_.LoadSettings();
  s.shop_name = "  Mama Safi Cleaners ";
  s.branch_name = " Westlands ";
  s.currency = " usd ";
  s.brand_color = "   ";
  // Zero and negative both count as unset, so 0 becomes 14 days and -3 becomes 24 hours; the blank
  // colour likewise takes its default.
  s.pickup_grace_days = 0;
  s.default_turnaround_hrs = -3;
  s.logo_data_uri = " data:image/png;base64,AAAA ";
  std::string message;
  ASSERT_TRUE(db_.SaveSettings(s, message)) << message;

  const TLaundrySettings stored = db_.LoadSettings();
  EXPECT_EQ(stored.shop_name, "Mama Safi Cleaners");
  EXPECT_EQ(stored.branch_name, "Westlands");
  EXPECT_EQ(stored.currency, "USD");
  EXPECT_EQ(stored.brand_color, "#0284c7");
  EXPECT_EQ(stored.pickup_grace_days, 14);
  EXPECT_EQ(stored.default_turnaround_hrs, 24);
  // Unlike the text fields above, the logo keeps its outer spaces.
  EXPECT_EQ(stored.logo_data_uri, " data:image/png;base64,AAAA ");

  s.currency = "";
  s.pickup_grace_days = -5;
  ASSERT_TRUE(db_.SaveSettings(s, message));
  // Read past LoadSettings, which would fill in the same defaults and so hide a blank currency or
  // a -5 left in the row.
  const auto raw = db_.Query("SELECT currency, pickup_grace_days FROM settings WHERE id = 1;");
  EXPECT_EQ(raw->Text("currency"), "KES");
  EXPECT_EQ(raw->Int("pickup_grace_days"), 14);
}

TEST_F(SettingsTest, EmptyShopNameIsRefusedAndNothingChanges) {
  TLaundrySettings s = db_.LoadSettings();
  s.shop_name = "   ";
  // A valid change next to the bad name: the currency still reading KES shows that the refusal
  // drops the whole save.
  s.currency = "USD";
  std::string message;
  EXPECT_FALSE(db_.SaveSettings(s, message));
  EXPECT_EQ(message, "Shop name cannot be empty.");
  EXPECT_EQ(db_.LoadSettings().currency, "KES");
}

TEST_F(SettingsTest, DefaultsApplyWhenLoadingARowEditedByHand) {
  db_.ExecWrite(
      "UPDATE settings SET currency = ' ', brand_color = '', pickup_grace_days = 0, "
      "default_turnaround_hrs = -1 WHERE id = 1;",
      {});
  const TLaundrySettings s = db_.LoadSettings();
  EXPECT_EQ(s.currency, "KES");
  EXPECT_EQ(s.brand_color, "#0284c7");
  EXPECT_EQ(s.pickup_grace_days, 14);
  EXPECT_EQ(s.default_turnaround_hrs, 24);
}

TEST(ApplyPreset, KeyIsFoldedUnknownKeysFallBackAndTheLogoStays) {
  TLaundrySettings s;
  s.logo_data_uri = "data:image/png;base64,XYZ";
  TLaundryDB::ApplyPreset("  LAUNDROMAT_KE ", s);
  EXPECT_EQ(s.preset_type, "laundromat_ke");
  EXPECT_EQ(s.default_turnaround_hrs, 12);
  EXPECT_EQ(s.paybill_no, "000000");
  EXPECT_EQ(s.logo_data_uri, "data:image/png;base64,XYZ");

  // Reusing the struct shows that a preset also clears: paybill_no goes from 000000 to blank
  // instead of surviving the switch.
  TLaundryDB::ApplyPreset("global_laundry_usd", s);
  EXPECT_EQ(s.currency, "USD");
  EXPECT_EQ(s.pickup_grace_days, 30);
  EXPECT_EQ(s.paybill_no, "");

  TLaundryDB::ApplyPreset("express", s);
  EXPECT_EQ(s.preset_type, "drycleaner_tailor_ke");
  EXPECT_EQ(s.tax_pin, "");
  EXPECT_EQ(s.phone, "");
  EXPECT_EQ(s.logo_data_uri, "data:image/png;base64,XYZ");
}

}  // namespace
}  // namespace zalefi::testing
