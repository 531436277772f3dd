// Backups without being asked: the first password turns the schedule on, the
// settings come back with a restore onto a new computer, the health warning
// and its once-a-day notification, and removable drives as second folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/backup_fixture.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_protection.h"
#include "uzalefi/safety/backup_schedule.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the backup schedule, the restore of settings and the health warning mostly through the
// suite's HTTP routes, against a clock the tests move by hand. A password posted to first-use
// fills the configuration, BackupTick then makes the copy, and Protection and LoadBackupConfig
// show what the run left behind. Schedule, archive names and warning age share that clock, so
// moving it affects all three. The health and drive tests need no fixture, because the functions
// they call take their inputs as plain arguments.
class SuiteBackupProtection : public testing::TBackupFixture {
 protected:
  // Whole seconds since the epoch are the unit nextBackupEpoch is kept in, so the two compare
  // directly.
  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_->now.time_since_epoch()).count();
  }
  TJson Protection() { return GetJson("/api/zalefi/backup/protection"); }
  TSuiteAnswer FirstUse(const std::string& passphrase) {
    return Post("/api/zalefi/backup/first-use", TJson{{"passphrase", passphrase}}.dump());
  }
  // The error code turns a folder that does not exist into an empty list instead of an exception.
  // Directory order is unspecified, so callers count the result or take the front when there is
  // just one archive.
  std::vector<fs::path> Archives(const std::string& folder) const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".zlfbkp") found.push_back(entry.path());
    }
    return found;
  }
  // Counts over the whole recorded list, so expected values are running totals and not the
  // warnings since the last call.
  int DesktopWarnings() const {
    int shown = 0;
    for (const auto& run : runner_->Runs()) {
      for (const auto& arg : run.args) shown += arg == "Zalefi Wash Backup Warning";
    }
    return shown;
  }
};

TEST_F(SuiteBackupProtection, FirstPasswordTurnsOnDailyBackupsAndTheNextTickMakesOne) {
  Manager();
  TJson doc = Protection();
  EXPECT_TRUE(doc["needsSetup"]);
  EXPECT_EQ(doc["warning"], "");

  // Four characters as typed but two without the blanks, so the refusal shows that surrounding
  // blanks do not count towards the length.
  const TSuiteAnswer short_password = FirstUse(" ab ");
  EXPECT_EQ(short_password.status, 422);
  EXPECT_FALSE(LoadBackupConfig(Manager())["enabled"]);

  const TSuiteAnswer set_up = FirstUse("counter pass");
  ASSERT_EQ(set_up.status, 200) << set_up.body;
  EXPECT_FALSE(TJson::parse(set_up.body)["needsSetup"]);
  const TJson config = LoadBackupConfig(Manager());
  EXPECT_TRUE(config["enabled"]);
  EXPECT_EQ(config["interval"], "daily");
  EXPECT_EQ(config["passphrase"], "counter pass");
  // The request carried nothing but the password, so folder and interval here are defaults filled
  // in by first use.
  EXPECT_EQ(config["localFolder"], AppFolder() + "backups");

  BackupTick(Manager());  // the first copy does not wait a day
  EXPECT_EQ(LoadBackupConfig(Manager())["lastBackupStatus"], "ok");
  EXPECT_EQ(Archives(AppFolder() + "backups").size(), 1u);
  EXPECT_NE(Protection()["lastSuccessAt"], "");
}

TEST_F(SuiteBackupProtection, SettingsComeBackWithARestoreAndBackupsResumeWithThePassword) {
  Manager();
  const std::string usb = AppFolder() + "usb";
  fs::create_directories(usb);
  ASSERT_EQ(FirstUse("counter pass").status, 200);
  // These values differ from the first-use defaults, so finding them after the restore proves that
  // they came from the archive. The second folder exists at this point.
  ASSERT_EQ(Post("/api/zalefi/backup/config",
                 TJson{{"interval", "weekly"}, {"keepCount", 12}, {"networkFolder", usb},
                       {"cloudEmail", "owner@shop.example"}}
                     .dump())
                .status,
            200);
  // The run has to follow the configuration post, because the archive carries the settings as they
  // are when it is made.
  ASSERT_EQ(Post("/api/zalefi/backup/run-now", "{}").status, 200);
  const std::vector<fs::path> archives = Archives(AppFolder() + "backups");
  ASSERT_EQ(archives.size(), 1u);

  // A new computer: no backup settings, and the USB disk not plugged in.
  fs::remove(DataFile("zalefi_backup_config.json"));
  // With both files gone, the settings seen after the restore have no local source left.
  fs::remove(DataFile("zalefi_backup_settings.json"));
  // This makes the archived second folder point at a path that no longer exists, which is why it
  // is expected to come back blank below.
  fs::remove_all(usb);
  ASSERT_TRUE(Protection()["needsSetup"]);

  // The password has to be sent here, since the configuration that held it has just been deleted.
  const TSuiteAnswer restored = Post(
      "/api/zalefi/backup/restore",
      TJson{{"filePath", archives.front().string()}, {"passphrase", "counter pass"}}.dump());
  ASSERT_EQ(restored.status, 200) << restored.body;
  TJson config = LoadBackupConfig(Manager());
  EXPECT_TRUE(config["enabled"]);
  EXPECT_EQ(config["interval"], "weekly");
  EXPECT_EQ(config["keepCount"], 12);
  EXPECT_EQ(config["cloudEmail"], "owner@shop.example");
  EXPECT_EQ(config["networkFolder"], "");  // not on this computer
  EXPECT_EQ(config["passphrase"], "");     // asked for again
  EXPECT_EQ(config["lastBackupStatus"], "never");
  // Enabled without a password still counts as not set up, so the restored schedule waits for the
  // password.
  EXPECT_TRUE(Protection()["needsSetup"]);

  ASSERT_EQ(FirstUse("counter pass").status, 200);
  config = LoadBackupConfig(Manager());
  // First use sets daily on a fresh computer but keeps an interval that is already there; a reset
  // to the default would show up here.
  EXPECT_EQ(config["interval"], "weekly");
  clock_->now += 2s;  // a second archive name
  BackupTick(Manager());
  EXPECT_EQ(Archives(AppFolder() + "backups").size(), 2u);
  // A week is 7 * 86400 = 604800 seconds, counted from the run itself, as the clock has not moved
  // since the tick.
  EXPECT_EQ(LoadBackupConfig(Manager())["nextBackupEpoch"], Now() + 604800);
}

TEST_F(SuiteBackupProtection, RestoreKeepsTheSettingsOfAComputerAlreadySetUp) {
  Manager();
  ASSERT_EQ(FirstUse("counter pass").status, 200);
  ASSERT_EQ(Post("/api/zalefi/backup/run-now", "{}").status, 200);
  // Changed after the archive was made, so the archive still says daily. If the restore replaced
  // the settings, the check below would read daily instead of hourly.
  ASSERT_EQ(Post("/api/zalefi/backup/config", R"({"interval":"hourly"})").status, 200);

  // No password is sent; the one stored by first use opens the archive.
  const TSuiteAnswer restored = Post(
      "/api/zalefi/backup/restore",
      TJson{{"filePath", Archives(AppFolder() + "backups").front().string()}}.dump());
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(LoadBackupConfig(Manager())["interval"], "hourly");
  EXPECT_EQ(LoadBackupConfig(Manager())["passphrase"], "counter pass");
}

TEST(SuiteBackupHealth, WarnsWhenTheLastRunFailedOrTheNewestBackupIsOld) {
  const std::int64_t now = 1'800'000'000;
  const TJson set_up = {{"enabled", true}, {"passphrase", "counter pass"}, {"lastBackupStatus", "ok"}};
  TJson failed = set_up;
  failed["lastBackupStatus"] = "error";
  failed["lastBackupMessage"] = "Local folder write failed: disk full";
  struct TCase {
    const char* what;
    TJson config;
    std::int64_t newest;
    bool needs_setup;
    std::string warning;
  };
  // An age of exactly 2 * 86400 = 172800 seconds gives no warning. The next case is 259260 seconds
  // old, which counts as 3 whole days. The failed run has a copy only 60 seconds old, so its
  // warning cannot come from age. The first two cases have no backup at all, yet missing setup is
  // reported without a warning text.
  const TCase cases[] = {
      {"fresh install", TJson::object(), 0, true, ""},
      {"on without a password", {{"enabled", true}}, 0, true, ""},
      {"a day old", set_up, now - 86400, false, ""},
      {"just under two days", set_up, now - 2 * 86400, false, ""},
      {"three days old", set_up, now - 3 * 86400 - 60, false,
       "No backup has been saved for 3 days. Back up now, and check that automatic backups are on."},
      {"last run failed", failed, now - 60, false,
       "The last backup failed: Local folder write failed: disk full"},
  };
  for (const TCase& c : cases) {
    const TBackupHealth health = AssessBackupHealth(c.config, now, c.newest);
    EXPECT_EQ(health.needs_setup, c.needs_setup) << c.what;
    EXPECT_EQ(health.warning, c.warning) << c.what;
  }
}

TEST_F(SuiteBackupProtection, OldBackupWarnsOnTheDashboardAndOnTheDesktopOnceADay) {
  Manager();
  ASSERT_EQ(FirstUse("counter pass").status, 200);
  BackupTick(Manager());
  WatchBackupHealth(Manager());
  EXPECT_EQ(DesktopWarnings(), 0);

  clock_->now += 72h;
  EXPECT_NE(Protection()["warning"], "");
  WatchBackupHealth(Manager());
  // The second call at the same clock time must add nothing, which is what keeps repeated checks
  // from flooding the desktop.
  WatchBackupHealth(Manager());
  EXPECT_EQ(DesktopWarnings(), 1);
  clock_->now += 24h;
  WatchBackupHealth(Manager());
  // The total grows from 1 to 2: one day later the warning is shown once more.
  EXPECT_EQ(DesktopWarnings(), 2);
}

TEST(SuiteRemovableDrives, MountedDrivesUnderTheMediaFoldersAreOffered) {
  testing::TTempDir sys;
  // A fake block device tree: the flag file says 1 for a removable disk and 0 for a fixed one. It
  // is kept per disk, so the partitions sdb1 and nvme0n1p3 below have to be traced to sdb and
  // nvme0n1.
  fs::create_directories(sys.path() / "sdb");
  std::ofstream(sys.path() / "sdb" / "removable") << "1\n";
  fs::create_directories(sys.path() / "nvme0n1");
  std::ofstream(sys.path() / "nvme0n1" / "removable") << "0\n";
  // Two of the five lines qualify. The root disk lies outside the media folders, tmpfs is no disk,
  // and sdc1 is mounted on /media itself and not below it. The mount table writes a blank as the
  // octal escape 040, which must be decoded before the path can be used.
  const std::string mounts =
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "tmpfs /run/media/ana/ram tmpfs rw 0 0\n"
      "/dev/sdb1 /media/ana/KINGSTON\\040USB vfat rw,nosuid 0 0\n"
      "/dev/nvme0n1p3 /mnt/archive ext4 rw 0 0\n"
      "/dev/sdc1 /media ext4 rw 0 0\n";
  const TJson drives = DetectRemovableDrives("zalefi-laundry-pos", mounts, sys.path().string());
  // Stops the test on a wrong count, since the checks below index into the list.
  ASSERT_EQ(drives.size(), 2u) << drives.dump();
  EXPECT_EQ(drives[0]["name"], "USB drive (KINGSTON USB)");
  EXPECT_EQ(drives[0]["root"], "/media/ana/KINGSTON USB");
  EXPECT_EQ(drives[0]["path"], "/media/ana/KINGSTON USB/Zalefi Backups/zalefi-laundry-pos");
  EXPECT_EQ(drives[1]["name"], "Second disk (archive)");
}

}  // namespace
}  // namespace zalefi::uzalefi
