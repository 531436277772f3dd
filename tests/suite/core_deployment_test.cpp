/*
 * Checks how deployment settings are read from a deployment.json file and what happens when that
 * file is missing, cut short or wrongly typed. The fixture writes the given text into a temporary
 * folder, loads it from there and collects log messages in a string stream, so a test can compare
 * both the resulting fields and the number of lines logged. Together the tests fix one rule: a
 * missing file is normal and silent, while a bad file or member is logged and leaves the built-in
 * value in force.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <string>

#include "tests/support/temp_dir.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/deployment.h"

namespace zalefi::uzalefi {
namespace {

class SuiteDeployment : public ::testing::Test {
 protected:
  TDeployment Load(const std::string& text) {
    WriteFileAtomic(tmp_.file("deployment.json"), text);
    return LoadDeployment(Folder(), log_);
  }
  std::string Folder() const { return tmp_.path().string() + "/"; }
  // Counts newline characters over everything logged since the fixture was built, so two loads in
  // one test would add up, and a message without a final newline would not be counted.
  int LoggedLines() const {
    const std::string text = log_.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  testing::TTempDir tmp_;
  std::ostringstream log_;
};

TEST(SuiteServiceBase, OnlyARealHostCountsAsConfigured) {
  // Only the last label of the host decides: "invalid" there means not configured, whatever the
  // case, trailing dot, port or user part around it. In "invalid.example.com" the word is the
  // first label, so that host counts as configured.
  const std::pair<const char*, bool> cases[] = {
      {"https://vendor.zalefi.invalid", false}, {"https://VENDOR.ZALEFI.INVALID.:443/x", false},
      {"http://invalid", false},                {"", false},
      {"not a url", false},                     {"https://user@x.invalid/", false},
      {"http://127.0.0.1:9", true},             {"https://vendor.example.com/base", true},
      {"http://[::1]:8080", true},              {"https://invalid.example.com", true},
  };
  for (const auto& [base, configured] : cases) {
    EXPECT_EQ(IsConfiguredServiceBase(base), configured) << base;
  }
}

TEST_F(SuiteDeployment, MissingFileGivesTheBuiltIns) {
  const TDeployment d = LoadDeployment(Folder(), log_);
  EXPECT_TRUE(d.vendorBaseUrl.starts_with("https://"));
  EXPECT_TRUE(d.vendorBaseUrl.ends_with(".invalid")) << d.vendorBaseUrl;
  EXPECT_EQ(d.ProviderHost("paystack"), "https://api.paystack.co");
  for (const char* key : kProviderKeys) EXPECT_NE(d.ProviderHost(key), "") << key;
  EXPECT_EQ(d.ProviderHost("nobody"), "");
  EXPECT_TRUE(d.serialPorts.empty());
  EXPECT_TRUE(d.allowedOrigins.empty()) << "no other web page may call the API by default";
  EXPECT_TRUE(d.allowedHosts.empty());
  EXPECT_EQ(LoggedLines(), 0);
}

TEST_F(SuiteDeployment, MembersOverrideTheBuiltIns) {
  const TDeployment d = Load(R"({
    "vendorBaseUrl": "http://127.0.0.1:5000/",
    "providerHosts": {"twilio": "http://127.0.0.1:5001", "paystack": "http://127.0.0.1:5002/"},
    "updateSigningKey": "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
    "vendorSiteName": "Shop Tools", "vendorWebsite": "https://tools.example",
    "serialPorts": ["/dev/ttyS9"],
    "allowedOrigins": ["HTTP://Till-2.Lan:8080/"], "allowedHosts": ["Shop-PC.Lan."]})");
  EXPECT_EQ(d.vendorBaseUrl, "http://127.0.0.1:5000");
  EXPECT_EQ(d.ProviderHost("twilio"), "http://127.0.0.1:5001");
  EXPECT_EQ(d.ProviderHost("paystack"), "http://127.0.0.1:5002");
  EXPECT_EQ(d.ProviderHost("brevo"), "https://api.brevo.com") << "others keep the built-in";
  EXPECT_TRUE(d.updateSigningKey.starts_with("-----BEGIN PUBLIC KEY-----"));
  EXPECT_EQ(d.vendorSiteName, "Shop Tools");
  EXPECT_EQ(d.vendorWebsite, "https://tools.example");
  EXPECT_EQ(d.serialPorts, std::vector<std::string>{"/dev/ttyS9"});
  EXPECT_EQ(d.allowedOrigins, std::vector<std::string>{"http://till-2.lan:8080"});
  EXPECT_EQ(d.allowedHosts, std::vector<std::string>{"shop-pc.lan"});
  EXPECT_EQ(LoggedLines(), 0);
}

TEST_F(SuiteDeployment, DamagedFileLogsOneLineAndKeepsTheBuiltIns) {
  // The text stops after the colon, so it is not valid JSON and nothing can be taken from it; the
  // whole file costs a single log line.
  const TDeployment d = Load("{\"vendorBaseUrl\": ");
  EXPECT_EQ(d.vendorBaseUrl, BuiltInDeployment().vendorBaseUrl);
  EXPECT_EQ(LoggedLines(), 1);
}

TEST_F(SuiteDeployment, MemberOfTheWrongTypeLogsAndKeepsItsBuiltIn) {
  const TDeployment d = Load(R"({"vendorBaseUrl": 5, "providerHosts": {"twilio": 1},
                                 "serialPorts": "/dev/ttyS0", "vendorSiteName": "Kept",
                                 "allowedOrigins": "http://a.lan", "allowedHosts": [1]})");
  EXPECT_EQ(d.vendorBaseUrl, BuiltInDeployment().vendorBaseUrl);
  EXPECT_EQ(d.ProviderHost("twilio"), "https://api.twilio.com");
  EXPECT_TRUE(d.serialPorts.empty());
  EXPECT_TRUE(d.allowedOrigins.empty());
  EXPECT_TRUE(d.allowedHosts.empty());
  EXPECT_EQ(d.vendorSiteName, "Kept");
  // One line for each rejected value: vendorBaseUrl, the twilio host, serialPorts, allowedOrigins
  // and allowedHosts. The well-typed vendorSiteName beside them is still taken.
  EXPECT_EQ(LoggedLines(), 5);
}

}  // namespace
}  // namespace zalefi::uzalefi
