// The backup settings route and the scheduler's tick.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/backup_fixture.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_schedule.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// Checks how backup settings are normalised, refused and stored, and when the scheduler's tick
// starts a run. Most tests send a JSON body through Apply and then read the stored config back,
// because the tick works from that config and not from the request. Where Apply would refuse or
// replan a state, the config is saved or written directly. Times are compared for exact equality
// with Now, which reads the fixture's own clock in whole seconds.
class SuiteBackupSchedule : public testing::TBackupFixture {
 protected:
  TSuiteAnswer Apply(const std::string& body) {
    return ApplyBackupSettings(Manager(), TJson::parse(body));
  }
  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_->now.time_since_epoch()).count();
  }
};

TEST(SuiteBackupInterval, WordsAndTheirSeconds) {
  EXPECT_EQ(IntervalSeconds("hourly"), 3600);
  EXPECT_EQ(IntervalSeconds(" Hourly "), 3600);
  EXPECT_EQ(IntervalSeconds("6HOURS"), 21600);
  EXPECT_EQ(IntervalSeconds("daily"), 86400);
  EXPECT_EQ(IntervalSeconds("weekly"), 604800);
  // A word that is not known counts as a day: 24 * 3600 = 86400.
  EXPECT_EQ(IntervalSeconds("monthly"), 86400);
}

TEST_F(SuiteBackupSchedule, KeepCountAndIntervalAreNormalised) {
  struct TCase {
    const char* body;
    const char* member;
    TJson stored;
  };
  // Numbers outside 3 to 365 are moved to the nearer end, while the text "12" is not taken as a
  // number and gives 30. An unknown interval is stored as daily, and a blank folder becomes the
  // app's own backups folder.
  const TCase cases[] = {
      {R"({"keepCount":2})", "keepCount", 3},
      {R"({"keepCount":1000})", "keepCount", 365},
      {R"({"keepCount":"12"})", "keepCount", 30},
      {R"({"interval":"Weekly "})", "interval", "weekly"},
      {R"({"interval":"fortnightly"})", "interval", "daily"},
      {R"({"cloudEmail":" Owner@Shop.Example "})", "cloudEmail", "owner@shop.example"},
      {R"({"localFolder":"  "})", "localFolder", AppFolder() + "backups"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Apply(c.body).status, 200) << c.body;
    EXPECT_EQ(LoadBackupConfig(Manager())[c.member], c.stored) << c.body;
  }
}

// Every later run works from what is stored: settings no run could use are
// refused and leave the file as it was.
TEST_F(SuiteBackupSchedule, SettingsNoRunCouldUseAreRefused) {
  WriteAppFile("plain-file", "x");
  Apply(R"({"keepCount":10})");
  const std::string before = *ReadFileBytes(DataFile(kBackupConfigStore));
  const std::string cases[] = {
      TJson{{"localFolder", "relative/backups"}}.dump(),
      TJson{{"localFolder", AppFolder() + "plain-file"}}.dump(),
      TJson{{"localFolder", AppFolder() + "bad\nname"}}.dump(),
      TJson{{"localFolder", "/" + std::string(5000, 'd')}}.dump(),
      TJson{{"networkFolder", "server/share"}}.dump(),
      TJson{{"cloudEmail", std::string(1000, 'e') + "@shop.example"}}.dump(),
      TJson{{"passphrase", std::string(100000, 'p')}}.dump(),
  };
  for (const std::string& body : cases) {
    const TSuiteAnswer answer = Apply(body);
    EXPECT_EQ(answer.status, 422) << body.substr(0, 60);
    EXPECT_EQ(*ReadFileBytes(DataFile(kBackupConfigStore)), before) << body.substr(0, 60);
  }
  // A folder that does not exist yet is no reason to refuse: it is made on saving, together with
  // its missing parent.
  EXPECT_EQ(Apply(TJson{{"localFolder", AppFolder() + "new/backups"}}.dump()).status, 200);
  EXPECT_TRUE(fs::is_directory(AppFolder() + "new/backups"));
}

TEST_F(SuiteBackupSchedule, EnablingWithoutAPassphraseSavesNothing) {
  Apply(R"({"keepCount":10,"notificationsEnabled":true})");
  const std::string before = *ReadFileBytes(DataFile(kBackupConfigStore));
  // Blanks alone are no passphrase, so the whole request is refused. Its valid members must not be
  // saved either: keepCount stays 10, and notificationsEnabled, which is kept in another store,
  // stays true. The check therefore has to come before both writes.
  const TSuiteAnswer answer =
      Apply(R"({"enabled":true,"keepCount":50,"passphrase":"   ","notificationsEnabled":false})");
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(TJson::parse(answer.body)["error"],
            "Set a backup password (at least 4 characters) before turning on automatic backups.");
  EXPECT_EQ(*ReadFileBytes(DataFile(kBackupConfigStore)), before);
  EXPECT_EQ(Manager().LoadObjectStore(kIntegrationsStore)["notificationsEnabled"], true);
}

TEST_F(SuiteBackupSchedule, EnablingPlansTheFirstRunAndDisablingClearsIt) {
  TSuiteAnswer answer = Apply(R"({"enabled":true,"interval":"weekly","passphrase":" s3cret "})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  TJson config = LoadBackupConfig(Manager());
  EXPECT_EQ(config["nextBackupEpoch"], Now() + 604800);
  EXPECT_EQ(config["passphrase"], "s3cret");
  TJson status = TJson::parse(answer.body);
  EXPECT_EQ(status["config"]["passphraseConfigured"], true);
  // The mask has eight stars for a passphrase of six characters, so it does not give the length
  // away.
  EXPECT_EQ(status["config"]["passphraseMask"], "********");
  EXPECT_EQ(answer.body.find("s3cret"), std::string::npos);
  EXPECT_FALSE(status["config"]["nextBackupAt"].get<std::string>().empty());
  EXPECT_TRUE(fs::is_empty(AppFolder() + "backups"));  // no run at once

  // A blank passphrase keeps the stored one.
  Apply(R"({"passphrase":"  "})");
  EXPECT_EQ(LoadBackupConfig(Manager())["passphrase"], "s3cret");

  status = TJson::parse(Apply(R"({"enabled":false})").body);
  // With backups off, zero means that no run is planned; with them on, the tick takes the same
  // zero as due.
  EXPECT_EQ(LoadBackupConfig(Manager())["nextBackupEpoch"], 0);
  EXPECT_EQ(status["config"]["nextBackupAt"], "");
}

TEST_F(SuiteBackupSchedule, TickRunsADueBackupAndMovesTheNextRunFirst) {
  Apply(R"({"enabled":true,"interval":"hourly","passphrase":"tick pass"})");
  BackupTick(Manager());
  EXPECT_TRUE(fs::is_empty(AppFolder() + "backups"));  // not due yet

  TJson config = LoadBackupConfig(Manager());
  config["nextBackupEpoch"] = 0;  // edited by hand
  SaveBackupConfig(Manager(), config);
  BackupTick(Manager());
  config = LoadBackupConfig(Manager());
  // The next run is counted from the time of the tick. Counted from the old plan it would be 0 +
  // 3600, long past, and due again at the next tick.
  EXPECT_EQ(config["nextBackupEpoch"], Now() + 3600);
  EXPECT_EQ(config["lastBackupStatus"], "ok");
  EXPECT_FALSE(fs::is_empty(AppFolder() + "backups"));
}

TEST_F(SuiteBackupSchedule, ARunThatFailsHasStillMovedTheNextRun) {
  Apply(R"({"enabled":true,"interval":"hourly","passphrase":"tick pass"})");
  WriteAppFile("not-a-folder", "a file where the backups should go");
  TJson config = LoadBackupConfig(Manager());
  config["localFolder"] = AppFolder() + "not-a-folder";
  config["nextBackupEpoch"] = 0;
  // Saved directly, because the settings route refuses a folder that is a plain file.
  SaveBackupConfig(Manager(), config);

  BackupTick(Manager());
  config = LoadBackupConfig(Manager());
  EXPECT_EQ(config["lastBackupStatus"], "error");
  // The plan moves although the run failed, so a broken folder is tried again after an hour and
  // not at each tick.
  EXPECT_EQ(config["nextBackupEpoch"], Now() + 3600);
}

TEST_F(SuiteBackupSchedule, TickSkipsSilentlyWithoutAPassphrase) {
  // The settings route refuses to enable backups without a passphrase, so this state is written
  // straight into the file.
  WriteAppFile("data/zalefi_backup_config.json", R"({"enabled":true,"nextBackupEpoch":0})");
  BackupTick(Manager());
  EXPECT_EQ(LoadBackupConfig(Manager())["nextBackupEpoch"], 0);
  EXPECT_TRUE(fs::is_empty(AppFolder() + "backups"));
}

}  // namespace
}  // namespace zalefi::uzalefi
