// The staff document as the gate sees it: read from its file once, not for
// every gated request, and seen at once after a save and after a restore.
#include <gtest/gtest.h>

#include <string>

#include "app/route_runners.h"
#include "tests/support/backup_fixture.h"
#include "uzalefi/access/staff_config.h"
#include "uzalefi/access/staff_state.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_restore.h"

namespace zalefi::uzalefi {
namespace {

class StaffDocument : public testing::TBackupFixture {
 protected:
  // The status a laundry write gets from the gate without a session: 200 when
  // it passes (staff access off), 401 when staff access is on.
  int LaundryWriteStatus() {
    return app::AnswerSuiteRequest(Manager(), "POST", "/api/order", "", "{}").status;
  }
  static std::string DocumentText(bool enabled) {
    TJson doc = access::DefaultStaffConfig("2026-03-01 09:00:00");
    doc["enabled"] = enabled;
    doc["users"][0]["pinHash"] = "ab";
    return StoreText(doc);
  }
  // A sealed backup holding only this staff document.
  static TJson RestoreBody(const std::string& staff_text) {
    const TJson entry{{"name", kRbacStore}, {"kind", "json"}, {"size", staff_text.size()},
                      {"sha256", Sha256Hex(staff_text)}, {"dataBase64", Base64Encode(staff_text)}};
    const TJson document{{"magic", kBackupDocumentMagic}, {"appSlug", "zalefi-laundry-pos"},
                         {"appName", "Zalefi Wash"}, {"version", "1.2.0"},
                         {"createdAt", "2026-03-01 10:00:00"}, {"machineId", "ZLM-1"},
                         {"files", TJson::array({entry})}};
    return TJson{{"dataBase64", Base64Encode(SealBackup(JsonText(document), "shop pass"))},
                 {"passphrase", "shop pass"}};
  }
};

TEST_F(StaffDocument, AFileChangedBehindTheProgramsBackIsSeenOnlyAfterARestart) {
  WriteStore(kRbacStore, DocumentText(true));
  ASSERT_EQ(LaundryWriteStatus(), 401);
  WriteStore(kRbacStore, DocumentText(false));
  EXPECT_EQ(LaundryWriteStatus(), 401) << "the gate must not read the file again per request";
  manager_.reset();
  EXPECT_EQ(LaundryWriteStatus(), 200) << "a restart reads it";
}

TEST_F(StaffDocument, ASaveAndARestoreAreSeenAtOnce) {
  ASSERT_EQ(LaundryWriteStatus(), 200) << "no file: staff access off";
  access::StaffStateOf(Manager()).SetPinHashIterations(1000);
  const TJson save{{"enabled", true},
                   {"users", {{{"id", "usr-admin"}, {"name", "Owner"}, {"roleId", "admin"},
                               {"active", true}, {"pin", "1234"}}}}};
  ASSERT_EQ(app::AnswerSuiteRequest(Manager(), "POST", "/api/zalefi/rbac/save", "", save.dump()).status,
            200);
  EXPECT_EQ(LaundryWriteStatus(), 401) << "the saved document counts from the next request";

  const TSuiteAnswer restored = RestoreBackup(Manager(), RestoreBody(DocumentText(false)));
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(LaundryWriteStatus(), 200) << "the restored document counts from the next request";
}

}  // namespace
}  // namespace zalefi::uzalefi
