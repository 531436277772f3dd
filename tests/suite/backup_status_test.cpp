// The status document's lists, downloads and the folder picker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/backup_fixture.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/safety/backup_status.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// Checks what the backup screen is told: the list of archives, the cloud folders found, a
// download's bytes and the folder chosen in a dialog. The tests set the scene with real files in
// the fixture's app folder and write the config by hand; the next call reads it afresh, so a test
// can change the second folder halfway. The dialog tests build on the same fixture and put a shell
// script in zenity's place.
class SuiteBackupStatus : public testing::TBackupFixture {
 protected:
  void Archive(const std::string& relative, const std::string& bytes = "ZLFBKP1|x") {
    WriteAppFile(relative, bytes);
  }
  TJson Status() { return BackupStatusDocument(Manager()); }
};

TEST_F(SuiteBackupStatus, ListsBothFoldersNewestFirstAndTheSameFolderOnce) {
  Archive("backups/zalefi-laundry-pos_20250101_090000.zlfbkp", "12345");
  Archive("backups/zalefi-laundry-pos_20250301_090000.zlfbkp");
  Archive("backups/other-shop_20250201_090000.zlfbkp");
  Archive("backups/readme.txt");
  Archive("drive/zalefi-laundry-pos_20250401_090000.zlfbkp");
  // The second folder is the local one spelled with a trailing slash. Compared as plain text the
  // two would differ, and the three archives would be listed twice.
  WriteAppFile("data/zalefi_backup_config.json",
               R"({"networkFolder":")" + AppFolder() + R"(backups/"})");
  TJson backups = Status()["backups"];
  ASSERT_EQ(backups.size(), 3u);  // the second folder is the local one
  EXPECT_EQ(backups[0]["fileName"], "zalefi-laundry-pos_20250301_090000.zlfbkp");
  EXPECT_EQ(backups[0]["matchesApp"], true);
  EXPECT_EQ(backups[1]["fullPath"], AppFolder() + "backups/zalefi-laundry-pos_20250101_090000.zlfbkp");
  EXPECT_EQ(backups[1]["sizeBytes"], 5);
  EXPECT_EQ(backups[1]["location"], "On This Device");
  EXPECT_EQ(backups[1]["modifiedAt"].get<std::string>().size(), 19u);
  // The other shop's February archive comes after this app's January one, so the list is not
  // ordered by date alone. Below, the second folder's April archive likewise follows all the local
  // ones.
  EXPECT_EQ(backups[2]["fileName"], "other-shop_20250201_090000.zlfbkp");
  EXPECT_EQ(backups[2]["matchesApp"], false);

  WriteAppFile("data/zalefi_backup_config.json",
               R"({"networkFolder":")" + AppFolder() + R"(drive"})");
  const TJson status = Status();
  backups = status["backups"];
  ASSERT_EQ(backups.size(), 4u);
  EXPECT_EQ(backups[3]["location"], "Your Drive / Shared Folder");
  // The file names only the second folder, so the values from here on are the defaults for members
  // it lacks.
  EXPECT_EQ(status["config"]["localFolder"], AppFolder() + "backups");
  EXPECT_EQ(status["config"]["lastBackupStatus"], "never");
  EXPECT_EQ(status["config"]["keepCount"], 30);
  EXPECT_EQ(status["config"]["notificationsEnabled"], true);
}

TEST_F(SuiteBackupStatus, DetectsEachCloudFolderOnce) {
  const std::string home = AppFolder() + "home";
  for (const char* folder : {"OneDrive", "Dropbox", "Nextcloud/", "pCloudDrive"}) {
    fs::create_directories(home + "/" + folder);
  }
  // A plain file with a cloud folder's name must not count as a drive.
  WriteAppFile("home/iCloudDrive", "a file");
  // OneDrive can be reached both under the home folder and as a base folder itself, but is
  // answered once. The missing base folder is passed over without an error.
  const TJson drives = DetectCloudDrives(
      "zalefi-laundry-pos", {home + "/", home + "/OneDrive/", AppFolder() + "missing"});
  ASSERT_EQ(drives.size(), 4u);
  EXPECT_EQ(drives[0]["name"], "OneDrive");
  EXPECT_EQ(drives[0]["root"], home + "/OneDrive");
  EXPECT_EQ(drives[0]["path"], home + "/OneDrive/Zalefi Backups/zalefi-laundry-pos");
  EXPECT_EQ(drives[1]["name"], "Dropbox");
  EXPECT_EQ(drives[2]["name"], "Nextcloud");
  EXPECT_EQ(drives[3]["name"], "pCloud Drive");
}

TEST_F(SuiteBackupStatus, DownloadChecksTheNameAndFallsBackToTheOtherFolder) {
  Archive("backups/zalefi-laundry-pos_20250101_090000.zlfbkp", "local bytes");
  Archive("drive/zalefi-laundry-pos_20250202_090000.zlfbkp", "drive bytes");
  // The path with "../backups/" leads to an archive that exists, so its 422 shows that the name
  // itself is refused, before the disk is asked.
  for (const char* bad : {"", "..\\zalefi-laundry-pos_20250101_090000.zlfbkp",
                          "../backups/zalefi-laundry-pos_20250101_090000.zlfbkp", "notes.txt"}) {
    const TSuiteAnswer answer = DownloadBackup(Manager(), bad, "");
    EXPECT_EQ(answer.status, 422) << bad;
    EXPECT_EQ(TJson::parse(answer.body)["error"], "Invalid backup filename.") << bad;
  }
  // No second folder configured: "network" reads the local folder.
  TSuiteAnswer answer = DownloadBackup(Manager(), "zalefi-laundry-pos_20250101_090000.zlfbkp", "network");
  ASSERT_EQ(answer.status, 200);
  TJson reply = TJson::parse(answer.body);
  // The size is that of the archive, 11 bytes, and not of its Base64 text, which takes 16
  // characters.
  EXPECT_EQ(reply["sizeBytes"], 11);
  EXPECT_EQ(Base64Decode(reply["dataBase64"].get<std::string>()), "local bytes");

  WriteAppFile("data/zalefi_backup_config.json", R"({"networkFolder":")" + AppFolder() + R"(drive"})");
  // No location is given and the local folder lacks this archive, so the second folder has to be
  // searched too.
  answer = DownloadBackup(Manager(), "zalefi-laundry-pos_20250202_090000.zlfbkp", "");
  reply = TJson::parse(answer.body);
  EXPECT_EQ(Base64Decode(reply["dataBase64"].get<std::string>()), "drive bytes");
  answer = DownloadBackup(Manager(), "zalefi-laundry-pos_20990101_090000.zlfbkp", "");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(TJson::parse(answer.body)["error"], "Backup archive file not found on disk.");
}

// A fake zenity on PATH that records its arguments and prints a folder.
class SuiteBackupPickFolder : public SuiteBackupStatus {
 protected:
  void SetUp() override {
    SuiteBackupStatus::SetUp();
    real_runner_ = true;
    // The text is copied at once, because the pointer from getenv may no longer hold after setenv
    // changes the variable. It is null when PATH is not set.
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    fs::create_directories(tmp_.file("bin"));
    ::setenv("PATH", (tmp_.file("bin") + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    SuiteBackupStatus::TearDown();
  }
  void FakeZenity(const std::string& body) {
    const std::string script = tmp_.file("bin/zenity");
    // Each argument goes on a line of its own, so one with spaces can still be told from two. The
    // temporary stream closes at the end of the statement, which puts the whole script on disk
    // before it is run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" +
                                 tmp_.file("args") + "'; done\n" + body;
    ::chmod(script.c_str(), 0755);
  }
  std::string SeenArguments() { return ReadFileBytes(tmp_.file("args")).value_or(""); }
  std::string saved_path_;
};

TEST_F(SuiteBackupPickFolder, ChosenFolderIsAnsweredAndTheInitialFolderPassedAsItIs) {
  const std::string initial = AppFolder() + "Mary's drive";
  fs::create_directories(initial);
  // The toolkit's warning goes to standard error and must not end up in the path, nor may the line
  // break after the folder.
  FakeZenity("echo 'Gtk-Message: mapped without a transient parent' >&2\necho /media/usb/backups\n");
  const TSuiteAnswer answer = PickFolder(Manager(), TJson{{"initialPath", initial}});
  EXPECT_EQ(TJson::parse(answer.body), (TJson{{"ok", true}, {"path", "/media/usb/backups"}}));
  EXPECT_EQ(SeenArguments(),
            "--file-selection\n--directory\n--title=Choose Backup Folder (Google Drive, OneDrive, "
            "Dropbox, USB or PC Folder)\n--filename=" + initial + "/\n");
}

TEST_F(SuiteBackupPickFolder, CancelledDialogAndMissingInitialFolder) {
  // Closing the dialog without a choice is an ordinary answer with status 200, not a failure.
  FakeZenity("exit 1\n");
  const TSuiteAnswer answer = PickFolder(Manager(), TJson{{"initialPath", "/no/such/folder"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(TJson::parse(answer.body), (TJson{{"ok", false}, {"cancelled", true}}));
  EXPECT_EQ(SeenArguments().find("--filename"), std::string::npos);
}

}  // namespace
}  // namespace zalefi::uzalefi
