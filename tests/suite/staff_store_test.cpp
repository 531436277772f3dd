// The staff store on disk: the previous good copy kept by each save, and a
// damaged file recovered from it instead of switching staff access off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "uzalefi/access/staff_store.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi::access {
namespace {

namespace fs = std::filesystem;

// Works on real files under a temporary folder. Tests damage the store by writing to it directly
// and then look at what a load returns and what it leaves on disk.
class StaffStore : public ::testing::Test {
 protected:
  StaffStore() : manager_("zalefi-laundry-pos", "Zalefi", tmp_.path().string(), 19026) {}

  std::string Path(const std::string& name = "zalefi_rbac.json") const {
    return (tmp_.path() / "data" / name).string();
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before the
  // next load. It makes no folders: "data" must exist already.
  void Write(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Counts by prefix, because the rest of a damaged copy's name varies.
  int DamagedCopies() const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(tmp_.path() / "data")) {
      if (entry.path().filename().string().starts_with("zalefi_rbac.json.damaged-")) ++n;
    }
    return n;
  }
  // Differs from the defaults in being switched on, so a test can tell a recovered document from a
  // fall-back to defaults, where "enabled" is false.
  TJson OnDocument() const {
    TJson doc = DefaultStaffConfig("2026-03-01 09:00:00");
    doc["enabled"] = true;
    doc["users"][0]["pinHash"] = "ab";
    return doc;
  }

  // Must stay above manager_: members are built in this order, and the manager's constructor is
  // given this folder's path.
  zalefi::testing::TTempDir tmp_;
  TZalefiManager manager_;
};

TEST_F(StaffStore, MissingStoreReadsAsDefaultsAndIsNotWritten) {
  const TJson doc = LoadStaffConfig(manager_);
  EXPECT_EQ(doc["enabled"], false);
  EXPECT_EQ(doc["users"][0]["id"], "usr-admin");
  EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(StaffStore, EachSaveKeepsThePreviousGoodFile) {
  const TJson first = OnDocument();
  ASSERT_TRUE(SaveStaffConfig(manager_, first));
  EXPECT_FALSE(fs::exists(Path("zalefi_rbac.json.bak"))) << "nothing before the first save";
  TJson second = first;
  second["autoLockMinutes"] = 10;
  ASSERT_TRUE(SaveStaffConfig(manager_, second));
  EXPECT_EQ(LoadStaffConfig(manager_), second);
  // The copy holds the document from before the second save, so it is one save behind the store.
  EXPECT_EQ(TJson::parse(Read(Path("zalefi_rbac.json.bak"))), first);
  // The store is written with two-space indentation and CR LF line ends.
  EXPECT_NE(Read(Path()).find("\r\n  \"enabled\": true,\r\n"), std::string::npos);
}

TEST_F(StaffStore, DamagedStoreIsReadFromThePreviousGoodCopy) {
  ASSERT_TRUE(SaveStaffConfig(manager_, OnDocument()));
  // The second save is what creates the ".bak" file, as the first has nothing to keep. Both hold
  // the same document, so the copy has staff access on.
  ASSERT_TRUE(SaveStaffConfig(manager_, OnDocument()));
  Write(Path(), "{\"enabled\": tr");  // cut short

  const TJson doc = LoadStaffConfig(manager_);
  EXPECT_EQ(doc["enabled"], true) << "staff access must stay on";
  EXPECT_EQ(doc["auditLog"][0]["actor"], "System");
  EXPECT_TRUE(doc["auditLog"][0]["event"].get<std::string>().starts_with(
      "Staff settings file was damaged and was restored from the last good copy (kept as "
      "zalefi_rbac.json.damaged-"));
  EXPECT_EQ(DamagedCopies(), 1);
  EXPECT_EQ(TJson::parse(Read(Path())), doc) << "the store itself is whole again";
  // The first load repaired the file, so this one finds it whole: it makes no further damaged copy
  // and adds no second alert.
  EXPECT_EQ(LoadStaffConfig(manager_), doc);
  EXPECT_EQ(DamagedCopies(), 1);
  const TJson alerts = manager_.LoadArrayStore("zalefi_notifications.json");
  ASSERT_EQ(alerts.size(), 1u) << "one alert, for the one recovery";
  EXPECT_EQ(alerts[0]["title"], "Staff settings restored");
}

TEST_F(StaffStore, DamagedStoreWithoutGoodCopyFallsBackToDefaults) {
  // This is valid JSON but not an object, and it counts as damaged just like text that cannot be
  // parsed.
  Write(Path(), "[]");
  EXPECT_EQ(LoadStaffConfig(manager_)["enabled"], false);
  EXPECT_EQ(DamagedCopies(), 1);
  // The damaged file was moved aside and the defaults were not written in its place.
  EXPECT_FALSE(fs::exists(Path()));
  EXPECT_EQ(manager_.LoadArrayStore("zalefi_notifications.json")[0]["title"], "Staff settings lost");
}

}  // namespace
}  // namespace zalefi::uzalefi::access
