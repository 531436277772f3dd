// The shop's name, tax PIN and phone kept once, in the laundry settings: the
// Business screen's profile and the Settings screen show and save the same
// values, and the printer test page is headed with the shop's name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::THttpResult;

// With exceptions switched off, a body that is not JSON gives a discarded value instead of
// throwing here.
TJson Parse(const THttpResult& r) { return TJson::parse(r.body, nullptr, false); }

// Works over HTTP against a server of its own for each test, because gtest builds a new fixture
// every time. Profile and Settings ask the server on each call, so they show what a screen would
// get after the last save.
class ShopDetails : public ::testing::Test {
 protected:
  TJson Post(const std::string& path, const TJson& body) {
    const THttpResult r = server_.Post(path, body.dump());
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Parse(r);
  }
  TJson Profile() { return Parse(server_.Get("/api/zalefi/business-profile"))["profile"]; }
  TJson Settings() { return Parse(server_.Get("/api/state"))["settings"]; }

  zalefi::testing::TTestServer server_;
};

TEST_F(ShopDetails, SavingEitherScreenShowsOnTheOther) {
  const TJson saved = Post("/api/zalefi/business-profile",
                           {{"businessName", " Safi Wash "}, {"kraPin", "P051234567Q"},
                            {"phone", "0712 555 010"}, {"email", "hi@safi.test"}});
  // Both sides are plain nlohmann::json, which sorts its keys, so the order of the members in the
  // answer does not matter here.
  EXPECT_EQ(nlohmann::json::parse(saved["profile"].dump()),
            (nlohmann::json{{"businessName", "Safi Wash"}, {"kraPin", "P051234567Q"},
                            {"phone", "0712 555 010"}, {"email", "hi@safi.test"}}));
  EXPECT_EQ(Settings()["shop_name"], "Safi Wash");
  EXPECT_EQ(Settings()["tax_pin"], "P051234567Q");
  EXPECT_EQ(Settings()["phone"], "0712 555 010");

  Post("/api/settings", {{"shop_name", "Safi Cleaners"}, {"tax_pin", ""}, {"phone", "0722 000 111"}});
  const TJson profile = Profile();
  EXPECT_EQ(profile["businessName"], "Safi Cleaners");
  // The PIN saved through the Business screen above must not reappear once Settings clears it. The
  // member is then absent, not empty.
  EXPECT_FALSE(profile.contains("kraPin")) << "a cleared PIN is not brought back from an old copy";
  EXPECT_EQ(profile["phone"], "0722 000 111");
  EXPECT_EQ(profile["email"], "hi@safi.test");
  EXPECT_EQ(Parse(server_.Get("/api/zalefi/info"))["businessProfile"], profile);

  // An empty name keeps the shop's name: a shop always has one.
  Post("/api/zalefi/business-profile", {{"businessName", "  "}});
  EXPECT_EQ(Settings()["shop_name"], "Safi Cleaners");
}

TEST_F(ShopDetails, DetailsTypedOnlyOnTheBusinessScreenBeforeStillShow) {
  // The PIN is put only in the profile's own file and never saved through the settings, so the
  // profile has to fall back to that file.
  server_.WriteFile("data/zalefi_business.json", R"({"kraPin":"P0LD","vatNumber":"V1"})");
  EXPECT_EQ(Profile()["kraPin"], "P0LD");
  EXPECT_EQ(Profile()["vatNumber"], "V1");
}

TEST_F(ShopDetails, PrinterTestPageIsHeadedWithTheShopsName) {
  const zalefi::testing::TTempDir bin;
  const std::string printed = bin.file("printed");
  const zalefi::testing::TFakeProgram lp(bin.path(), "lp", 0,
                                         "for last in \"$@\"; do :; done; cp \"$last\" '" + printed + "'");
  Post("/api/settings", {{"shop_name", "Mama Safi Dry Cleaners"}});
  Post("/api/zalefi/hardware/print", TJson::object());
  std::ifstream in(printed, std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The heading is a rule of 40 "=" signs, then the shop's name indented by two spaces and in
  // capitals. Lines end in CR LF, which is why the file is read in binary mode.
  EXPECT_TRUE(page.starts_with(std::string(40, '=') + "\r\n  MAMA SAFI DRY CLEANERS\r\n")) << page;
}

}  // namespace
}  // namespace zalefi::uzalefi
