// The info document, the network identity answer and the open-url route.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "tests/support/fake_program.h"
#include "tests/support/suite_fixture.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/devices/hardware.h"
#include "uzalefi/updates/update_state.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;
using Info = zalefi::testing::TSuiteFixture;

// Joins the member names in the order the object yields them, each followed by a comma, so one
// string comparison checks names and order together. {"a":1,"b":2} gives "a,b," and an empty
// object gives an empty string.
std::string Keys(const TJson& object) {
  std::string keys;
  for (const auto& item : object.items()) keys += item.key() + ",";
  return keys;
}

// Without a vendor service of its own (the built-in address) the shop is told
// so, instead of every vendor screen blaming its internet connection.
TEST_F(Info, SaysWhetherAVendorServiceIsConfigured) {
  ::unsetenv("ZALEFI_API_BASE");
  // The variable is removed before this start, so the manager that answers below has not been
  // started with an address from the environment.
  StartManager();
  const TJson none = GetJson("/api/zalefi/info")["vendorService"];
  EXPECT_EQ(none["configured"], false);
  EXPECT_EQ(none["vaultConfigured"], false);
  // The message is matched by a fragment, so the words around it can change without breaking the
  // test.
  EXPECT_NE(none["message"].get<std::string>().find("vendor service is configured for this shop"),
            std::string::npos);

  // The file has to be in place before the second start. Nothing in this test listens at that
  // address: naming one is enough to turn both flags true and empty the message.
  WriteAppFile("deployment.json", R"({"vendorBaseUrl":"http://127.0.0.1:9"})");
  StartManager();
  EXPECT_EQ(GetJson("/api/zalefi/info")["vendorService"],
            (TJson{{"configured", true}, {"vaultConfigured", true}, {"message", ""}}));
}

TEST_F(Info, FreshFolderGivesEveryMemberAndCreatesNoStoreFile) {
  const TJson doc = GetJson("/api/zalefi/info");
  // Compares names and order in one go, so a member that is added, dropped or moved in the
  // document must be changed here as well.
  EXPECT_EQ(Keys(doc),
            "ok,appSlug,appName,version,platform,machineId,lanPhoneURL,productPageURL,about,update,"
            "integrations,businessProfile,notifications,hardware,smsLogs,tickets,vendorService,");
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["appSlug"], "zalefi-laundry-pos");
  EXPECT_EQ(doc["appName"], "Zalefi Wash");
  EXPECT_EQ(doc["version"], "1.2.0");
  EXPECT_EQ(doc["platform"], "linux64");
  // Machine id, LAN address and vendor address differ from one machine to the next, so the
  // expected values are read from the manager instead of being written out.
  EXPECT_EQ(doc["machineId"], manager().MachineId);
  EXPECT_EQ(doc["lanPhoneURL"], "http://" + manager().LanAddress + ":19026/");
  EXPECT_EQ(doc["productPageURL"], manager().VendorBaseUrl() + "/apps/zalefi-laundry-pos");
  EXPECT_EQ(Keys(doc["about"]),
            "company,headquarters,website,aboutUrl,email,supportEmail,enterpriseEmail,phone,"
            "whatsapp,whatsappUrl,");
  EXPECT_EQ(doc["about"]["company"], "Zalefi Code Solutions");
  // The whole object is compared, so an unexpected extra member fails too. With no update known,
  // the latest version equals the current one.
  EXPECT_EQ(doc["update"], (TJson{{"status", "up_to_date"}, {"currentVersion", "1.2.0"},
                                  {"latestVersion", "1.2.0"}, {"releaseNotes", ""},
                                  {"readyToRestart", false}}));
  EXPECT_EQ(doc["integrations"]["notificationsEnabled"], true);
  EXPECT_EQ(doc["integrations"]["paystackSecretConfigured"], false);
  EXPECT_EQ(doc["businessProfile"], TJson::object());
  EXPECT_EQ(doc["hardware"], (TJson{{"printers", TJson::array()}, {"modems", TJson::array()}}));
  for (const char* list : {"notifications", "smsLogs", "tickets"}) {
    EXPECT_EQ(doc[list], TJson::array()) << list;
  }
  // Checked last, after the request has read the stores. fs::is_empty throws for a missing folder,
  // so the data folder itself must exist while holding nothing.
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "app" / "data")) << "reading never writes a store";
}

TEST_F(Info, StoresAreShownAsStoredAndUpdateAndHardwareFollowTheManager) {
  // The stores are written while the manager is already running, so the request has to pick them
  // up from disk without a restart.
  WriteStore(kBusinessStore, R"({"name":"Mama Safi","phone":"0712"})");
  WriteStore(kSmsLogStore, R"([{"createdAt":"2026-01-01 10:00:00","channel":"x"}])");
  WriteStore(kTicketsStore, R"({"not":"an array"})");
  // The fields are edited inside the callback. This test does not create the script file it names,
  // so readyToRestart below does not depend on the test having put one there.
  UpdateStateOf(manager()).Change([&](TUpdateFields& fields) {
    fields.status = "ready_to_restart";
    fields.latest_version = "1.3.0";
    fields.pending_script = (tmp_.path() / "app" / "updates" / "apply_update.sh").string();
  });
  // Puts text that does not parse as JSON into the hardware cache. That differs from having no
  // scan: the fresh folder above shows empty printer and modem lists, while here the member
  // disappears.
  HardwareCacheOf(manager()).Keep("{broken");
  const TJson doc = GetJson("/api/zalefi/info");
  EXPECT_EQ(doc["businessProfile"], (TJson{{"name", "Mama Safi"}, {"phone", "0712"}}));
  EXPECT_EQ(doc["smsLogs"].size(), 1u);
  EXPECT_EQ(doc["tickets"], TJson::array()) << "a store of the wrong kind reads as its default";
  EXPECT_EQ(doc["update"]["status"], "ready_to_restart");
  EXPECT_EQ(doc["update"]["latestVersion"], "1.3.0");
  EXPECT_EQ(doc["update"]["readyToRestart"], true);
  EXPECT_FALSE(doc.contains("hardware")) << "an unreadable scan is left out";
}

TEST_F(Info, SyncPingIsOneLineOfIdentity) {
  const TSuiteAnswer answer = Get("/api/zalefi/sync/ping");
  EXPECT_EQ(answer.status, 200);
  // The raw text is compared instead of parsed JSON, which also pins member order, the lack of
  // spaces, and the port being a number and not a string.
  EXPECT_EQ(answer.body, R"({"ok":true,"appSlug":"zalefi-laundry-pos","appName":"Zalefi Wash","version":"1.2.0","machineId":")" +
                             manager().MachineId + R"(","port":19026,"lanPhoneURL":"http://)" +
                             manager().LanAddress + R"(:19026/"})");
}

TEST_F(Info, OpenUrlAcceptsHttpInAnyCaseAndRefusesTheRest) {
  // Takes the place of the system's xdg-open for the accepted addresses, so it is created before
  // the first request and lives until the test ends.
  const zalefi::testing::TFakeProgram browser(tmp_.path(), "xdg-open");
  const char* refused = R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})";
  struct Case {
    const char* body;
    int status;
  };
  // Surrounding spaces and an upper-case scheme are accepted. An apostrophe is refused even in an
  // https address, and another scheme, a number and a missing member all get the same 422 answer.
  const Case cases[] = {
      {R"({"url":"  HTTPS://shop.example/pay?x=1  "})", 200},
      {R"({"url":"http://192.168.1.20:19026/"})", 200},
      {R"({"url":"https://shop.example/it's"})", 422},
      {R"({"url":"file:///etc/passwd"})", 422},
      {R"({"url":42})", 422},
      {R"({})", 422},
  };
  for (const Case& c : cases) {
    const TSuiteAnswer answer = Post("/api/zalefi/open-url", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.status == 200 ? R"({"ok":true,"opened":true})" : refused) << c.body;
  }
}

}  // namespace
}  // namespace zalefi::uzalefi
