// Backup runs: what is packed, where copies go, how failures are reported,
// and what the configuration remembers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/fake_vault.h"
#include "tests/support/backup_fixture.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_run.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;
using testing::TFakeVault;

// Calls RunBackup directly and follows each copy from the data folder into the sealed archive, the
// second folder and the vault. Run checks the status and returns the reply, and OpenArchive
// unseals the file named there so that a test can look inside. The configuration is both input and
// result: a run reads the stored password from it and writes back its outcome, which a later run
// or check in the same test relies on. Archive names carry the time, so tests that run twice move
// the clock in between.
class SuiteBackupRun : public testing::TBackupFixture {
 protected:
  // A backup that reached the device but not a second target still answers 200 with the status
  // warning; tests that expect a refusal or a failure pass their own code.
  TJson Run(TBackupRunRequest request, int expected_status = 200) {
    const TSuiteAnswer answer = RunBackup(Manager(), request);
    EXPECT_EQ(answer.status, expected_status) << answer.body;
    return TJson::parse(answer.body);
  }
  // The other fields keep their defaults, so a test sets just the target it is about.
  TBackupRunRequest WithPassphrase(const std::string& passphrase = "shop pass") {
    TBackupRunRequest request;
    request.passphrase = passphrase;
    return request;
  }
  // The path must name an existing file, as the bytes are used without a check for a missing one.
  // A wrong password fails the expectation inside.
  TJson OpenArchive(const std::string& path, const std::string& passphrase = "shop pass") {
    const TOpenedBackup opened = OpenBackup(*ReadFileBytes(path), passphrase);
    EXPECT_TRUE(opened.ok) << opened.error;
    TJson document = TJson::parse(opened.document);
    // Written piece by piece, the document is still exactly its compact JSON text.
    EXPECT_EQ(JsonText(document), opened.document);
    return document;
  }
};

TEST_F(SuiteBackupRun, PacksTheDatabaseSnapshotAndJsonStoresOnly) {
  Manager();
  udb::TLaundryDB store(DataFile("laundry_pos.sqlite3"));  // open: -wal and -shm exist
  // This change is made through a connection that stays open during the run, so a plain copy of
  // the main file could miss it.
  store.ExecWrite("UPDATE settings SET shop_name = :n WHERE id = 1;", {{":n", std::string("Kilimani")}});
  WriteAppFile("data/zalefi_customers.json", "[]");
  WriteAppFile("data/zalefi_notifications.json", "[]");
  WriteAppFile("data/zalefi_backup_config.json", "{}");
  WriteAppFile("data/laundry_pos.sqlite3.pre_restore.bak", "old");
  WriteAppFile("data/notes.txt", "x");
  WriteAppFile("data/old.db-journal", "x");
  // The name ends like a record store but belongs to a folder, so going by the ending alone would
  // try to pack it.
  fs::create_directories(DataFile("folder.json"));

  const TJson reply = Run(WithPassphrase());
  EXPECT_EQ(reply["status"], "ok");
  // The three are the database snapshot, the settings and the customers. Left out are the
  // notifications, the backup configuration, the copy kept by a restore, the text file, the
  // journal, the folder and the side files of the open database.
  EXPECT_EQ(reply["packedFiles"], 3);
  EXPECT_EQ(reply["networkSaved"], false);
  // The archive is returned in the reply only on request, as a later test does with include_data.
  EXPECT_FALSE(reply.contains("dataBase64"));
  const std::string local_path = reply["localPath"];
  EXPECT_EQ(local_path, AppFolder() + "backups/" + reply["fileName"].get<std::string>());
  EXPECT_EQ(reply["message"], "Backup saved safely on this device (" +
                                  reply["fileName"].get<std::string>() + ").");
  EXPECT_EQ(reply["sizeBytes"], fs::file_size(local_path));

  const TJson document = OpenArchive(local_path);
  EXPECT_EQ(document["magic"], "ZALEFI_BACKUP_ARCHIVE_V1");
  EXPECT_EQ(document["appSlug"], "zalefi-laundry-pos");
  EXPECT_EQ(document["version"], "1.2.0");
  // Stops here on a wrong count, because the entries are then read by position.
  ASSERT_EQ(document["files"].size(), 3u);
  const TJson& database = document["files"][0];
  EXPECT_EQ(database["name"], "laundry_pos.sqlite3");
  EXPECT_EQ(database["kind"], "sqlite");
  const std::string bytes = *Base64Decode(database["dataBase64"].get<std::string>());
  // Size and digest describe the decoded bytes and not the Base64 text, matching what a restore
  // checks.
  EXPECT_EQ(database["size"], bytes.size());
  EXPECT_EQ(database["sha256"], Sha256Hex(bytes));
  // A consistent snapshot holds the write still in the write-ahead log.
  EXPECT_TRUE(bytes.starts_with("SQLite format 3"));
  EXPECT_NE(bytes.find("Kilimani"), std::string::npos);
  // The backup settings travel with the records, without the password.
  EXPECT_EQ(document["files"][1]["name"], "zalefi_backup_settings.json");
  EXPECT_EQ(Base64Decode(document["files"][1]["dataBase64"].get<std::string>())->find("passphrase"),
            std::string::npos);
  EXPECT_EQ(document["files"][2]["name"], "zalefi_customers.json");
  EXPECT_EQ(document["files"][2]["kind"], "json");
  // Snapshot work files are gone.
  EXPECT_TRUE(fs::is_empty(AppFolder() + "updates"));
  // The run adds its own notification after packing, with the same text as the reply.
  const TJson notice = Manager().LoadArrayStore(kNotificationsStore)[0];
  EXPECT_EQ(notice["title"], "Zalefi Wash Backup Saved");
  EXPECT_EQ(notice["body"], reply["message"]);
  EXPECT_EQ(notice["kind"], "backup");
}

TEST_F(SuiteBackupRun, ShortOrOverlongPassphraseIsRefusedAndNothingWritten) {
  // The first password has six characters with its blanks but three without them, one fewer than
  // the minimum. The second is one over the maximum.
  const std::pair<std::string, std::string> cases[] = {
      {"  abc ", "Enter a backup password of at least 4 characters."},
      {std::string(1025, 'p'), "Choose a backup password of at most 1024 characters."},
  };
  for (const auto& [passphrase, error] : cases) {
    const TJson reply = Run(WithPassphrase(passphrase), 422);
    EXPECT_EQ(reply["error"], error);
    EXPECT_TRUE(fs::is_empty(AppFolder() + "backups"));
    // The missing configuration file shows that a refused password is not stored either.
    EXPECT_FALSE(fs::exists(DataFile(kBackupConfigStore)));
  }
}

TEST_F(SuiteBackupRun, PassphraseIsKeptProtectedAndBlankArgumentsFallBack) {
  // The blanks around the password are dropped before it is stored, as the check on the loaded
  // configuration shows.
  TBackupRunRequest first = WithPassphrase(" shop pass ");
  first.include_data = true;
  const TJson reply = Run(first);
  const std::string archive = *Base64Decode(reply["dataBase64"].get<std::string>());
  EXPECT_EQ(archive.size(), reply["sizeBytes"]);
  EXPECT_TRUE(archive.starts_with("ZLFBKP1|"));

  // Reads the raw file, because LoadBackupConfig returns the password already decrypted and would
  // hide a plain copy on disk.
  const std::string stored = *ReadFileBytes(DataFile(kBackupConfigStore));
  EXPECT_EQ(stored.find("shop pass"), std::string::npos);
  EXPECT_NE(stored.find("zlfenc1:"), std::string::npos);
  const TJson config = LoadBackupConfig(Manager());
  EXPECT_EQ(config["passphrase"], "shop pass");
  EXPECT_EQ(config["lastBackupStatus"], "ok");
  EXPECT_EQ(config["lastBackupFile"], reply["localPath"]);

  // Blank arguments use the stored passphrase and leave it as it was.
  clock_->now += std::chrono::seconds(2);
  const TJson second = Run(WithPassphrase("   "));
  // Opening with the first password proves that the blank argument fell back to it; a blank
  // password would not open this archive.
  OpenArchive(second["localPath"]);
  EXPECT_EQ(LoadBackupConfig(Manager())["passphrase"], "shop pass");
}

TEST_F(SuiteBackupRun, PlainPassphraseFromAnOlderFileIsAcceptedAndProtectedOnSave) {
  // The password is plain text and keepCount has the wrong type. The first is taken as it stands,
  // the second is replaced by the default of 30.
  WriteAppFile("data/zalefi_backup_config.json", R"({"passphrase":"old plain","keepCount":"x"})");
  const TJson config = LoadBackupConfig(Manager());
  EXPECT_EQ(config["passphrase"], "old plain");
  EXPECT_EQ(config["keepCount"], 30);
  // The request is empty, so the run needs the old password, and saving the result rewrites it in
  // protected form.
  Run(TBackupRunRequest{});
  EXPECT_EQ(ReadFileBytes(DataFile(kBackupConfigStore))->find("old plain"), std::string::npos);
}

TEST_F(SuiteBackupRun, UnreachableSecondFolderIsAWarning) {
  // A file in place of a parent folder makes creating the folder below it fail reliably, without
  // depending on permissions.
  WriteAppFile("blocker", "a file, not a folder");
  TBackupRunRequest request = WithPassphrase();
  request.network_folder = AppFolder() + "blocker/drive";
  const TJson reply = Run(request);
  // The copy on the device succeeded, so the run counts as done with a warning instead of failing.
  EXPECT_EQ(reply["status"], "warning");
  EXPECT_EQ(reply["networkSaved"], false);
  EXPECT_EQ(reply["message"], "Saved on this device (" + reply["fileName"].get<std::string>() +
                                  "), but your Drive / shared folder was unreachable: "
                                  "Could not create directory: " + AppFolder() + "blocker/drive");
  EXPECT_TRUE(fs::exists(reply["localPath"].get<std::string>()));
  EXPECT_EQ(LoadBackupConfig(Manager())["lastBackupStatus"], "warning");
}

TEST_F(SuiteBackupRun, SecondFolderGetsTheSameArchive) {
  TBackupRunRequest request = WithPassphrase();
  // The trailing slash must not be doubled in the path of the copy, yet the configuration keeps
  // the folder as it was entered.
  request.network_folder = AppFolder() + "drive/";
  const TJson reply = Run(request);
  EXPECT_EQ(reply["networkSaved"], true);
  EXPECT_EQ(reply["networkPath"], AppFolder() + "drive/" + reply["fileName"].get<std::string>());
  EXPECT_EQ(ReadFileBytes(reply["networkPath"]), ReadFileBytes(reply["localPath"]));
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with(
      "Backup saved safely to Device & Your Drive folder ("));
  EXPECT_EQ(LoadBackupConfig(Manager())["networkFolder"], AppFolder() + "drive/");
}

TEST_F(SuiteBackupRun, LocalFolderThatCannotBeWrittenFailsTheRun) {
  WriteAppFile("blocker", "x");
  TBackupRunRequest request = WithPassphrase();
  // The same obstacle as for the second folder, but here it ends the run with 500, because without
  // the local copy there is no backup.
  request.local_folder = AppFolder() + "blocker/backups";
  const TJson reply = Run(request, 500);
  const std::string error = "Could not create directory: " + AppFolder() + "blocker/backups";
  EXPECT_EQ(reply["error"],
            "Could not save backup to " + AppFolder() + "blocker/backups (" + error + ").");
  // The failure is also written to the configuration, where the health warning finds
  // lastBackupStatus and lastBackupMessage later.
  const TJson config = LoadBackupConfig(Manager());
  EXPECT_EQ(config["lastBackupStatus"], "error");
  EXPECT_EQ(config["lastBackupMessage"], "Local folder write failed: " + error);
  const TJson notice = Manager().LoadArrayStore(kNotificationsStore)[0];
  EXPECT_EQ(notice["title"], "Zalefi Wash Backup Failed");
  EXPECT_EQ(notice["body"], "Could not save backup to " + AppFolder() + "blocker/backups: " + error);
  EXPECT_EQ(notice["kind"], "error");
}

TEST_F(SuiteBackupRun, UploadSendsTheArchiveWithItsProof) {
  TFakeVault vault;
  Manager(vault.BaseUrl());
  TBackupRunRequest request = WithPassphrase();
  // Blanks and capitals are removed before the address is sent, used in the proof or stored, so
  // one owner does not end up with several spellings.
  request.cloud_email = " Owner@Shop.example ";
  request.force_upload = true;
  const TJson reply = Run(request);
  EXPECT_EQ(reply["cloudSaved"], true);
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with(
      "Backup saved safely to Device & Remote Cloud ("));

  const auto requests = vault.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/suite/zalefi-laundry-pos/cloud-backup/upload");
  const TJson sent = TJson::parse(requests[0].body);
  EXPECT_EQ(sent["email"], "owner@shop.example");
  // The proof is spelled out here instead of calling VaultProof, so a change to its format fails
  // this test. The restore tests use VaultProof itself and would follow such a change.
  EXPECT_EQ(sent["vault_proof"],
            Sha256TextHex("ZALEFI-VAULT-PROOF|zalefi-laundry-pos|owner@shop.example|shop pass"));
  EXPECT_EQ(sent["filename"], reply["fileName"]);
  EXPECT_EQ(sent["app_version"], "1.2.0");
  EXPECT_EQ(Base64Decode(sent["backup_base64"].get<std::string>()),
            ReadFileBytes(reply["localPath"]));
  const TJson config = LoadBackupConfig(Manager());
  EXPECT_EQ(config["cloudEmail"], "owner@shop.example");
  // Both times belong to the same run, so they must be identical.
  EXPECT_EQ(config["lastCloudBackupAt"], config["lastBackupAt"]);
}

TEST_F(SuiteBackupRun, FailedUploadIsAWarningWithTheVaultsReason) {
  TFakeVault vault;
  Manager(vault.BaseUrl());
  TBackupRunRequest request = WithPassphrase();
  request.force_upload = true;
  // The vault's reason is shown without its surrounding blanks.
  vault.Answer(507, R"({"ok":false,"error":" Vault is full "})");
  TJson reply = Run(request);
  EXPECT_EQ(reply["status"], "warning");
  EXPECT_EQ(reply["cloudSaved"], false);
  EXPECT_EQ(reply["cloudError"], "Vault is full");
  EXPECT_EQ(reply["message"], "Backup saved safely on this device (" +
                                  reply["fileName"].get<std::string>() +
                                  "). Remote Cloud note: Vault is full");

  // Status 200 alone does not mean success: ok is false, and as no reason is given, the note names
  // the code instead.
  vault.Answer(200, R"({"ok":false})");
  // One second is enough for a new archive name, because names carry the time down to the second.
  clock_->now += std::chrono::seconds(1);
  reply = Run(request);
  EXPECT_EQ(reply["cloudError"], "Remote Cloud upload did not complete (code 200).");
}

TEST_F(SuiteBackupRun, UnreachableVaultLeavesTheLocalCopy) {
  // Nothing answers at this address, so the note is the program's own text and not a reason from
  // the vault.
  Manager("http://127.0.0.1:9");
  TBackupRunRequest request = WithPassphrase();
  request.force_upload = true;
  const TJson reply = Run(request);
  EXPECT_EQ(reply["status"], "warning");
  EXPECT_TRUE(reply["message"].get<std::string>().ends_with(
      " Remote Cloud note: Could not connect to Remote Cloud right now. Your backup is still "
      "saved safely on this device."));
}

TEST_F(SuiteBackupRun, ManualRunMovesTheNextScheduledRunOnlyWhenEnabled) {
  // The value 77 is far from any time a run would compute, so finding it again proves that the
  // field was not touched while the schedule is off.
  WriteAppFile("data/zalefi_backup_config.json",
               R"({"enabled":false,"interval":"6hours","nextBackupEpoch":77})");
  Run(WithPassphrase());
  EXPECT_EQ(LoadBackupConfig(Manager())["nextBackupEpoch"], 77);

  // Loads and saves the whole configuration, so interval and password stay and enabled is the
  // single change.
  TJson config = LoadBackupConfig(Manager());
  config["enabled"] = true;
  SaveBackupConfig(Manager(), config);
  clock_->now += std::chrono::seconds(1);
  Run(WithPassphrase());
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->now.time_since_epoch()).count();
  // Six hours are 6 * 3600 = 21600 seconds, counted from the manual run and not from the old value
  // 77.
  EXPECT_EQ(LoadBackupConfig(Manager())["nextBackupEpoch"], now + 21600);
}

TEST(SuiteBackupPrune, KeepsTheNewestOfThisSlugOnly) {
  testing::TTempDir dir;
  auto touch = [&](const std::string& name) { std::ofstream(dir.file(name)) << "x"; };
  for (int day = 1; day <= 31; ++day) {
    char name[64];
    // The day is padded to two digits, so the names sort in date order and 20250101 is the oldest
    // of the 31.
    std::snprintf(name, sizeof name, "zalefi-laundry-pos_202501%02d_090000.zlfbkp", day);
    touch(name);
  }
  // This date is older than the others, so pruning that ignored the slug would remove it first.
  // The text file below has the right slug but not the archive ending.
  touch("other-app_20200101_000000.zlfbkp");
  touch("zalefi-laundry-pos_notes.txt");
  // A keep count of 1 is not taken literally: the oldest of 31 archives survives it. This call has
  // to come before the next one, which removes that file.
  PruneBackups(dir.path().string(), "zalefi-laundry-pos", 1);
  EXPECT_TRUE(fs::exists(dir.file("zalefi-laundry-pos_20250101_090000.zlfbkp")));
  // Keeping 30 of 31 removes exactly one, so the first of January goes and the second is the
  // oldest left.
  PruneBackups(dir.path().string(), "zalefi-laundry-pos", 30);
  EXPECT_FALSE(fs::exists(dir.file("zalefi-laundry-pos_20250101_090000.zlfbkp")));
  EXPECT_TRUE(fs::exists(dir.file("zalefi-laundry-pos_20250102_090000.zlfbkp")));
  EXPECT_TRUE(fs::exists(dir.file("other-app_20200101_000000.zlfbkp")));
  EXPECT_TRUE(fs::exists(dir.file("zalefi-laundry-pos_notes.txt")));
}

}  // namespace
}  // namespace zalefi::uzalefi
