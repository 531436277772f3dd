// Restores: every refusal before anything is written, what is put back where,
// and the vault's routes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fake_vault.h"
#include "tests/support/backup_fixture.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_restore.h"
#include "uzalefi/safety/backup_run.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;
using testing::TFakeVault;

// Builds one archive entry whose size and digest are computed from its bytes, so it is consistent
// until a test spoils a field on purpose. Document wraps such entries in the archive's JSON,
// Upload seals and encodes that as a browser upload would arrive, and RestoreBackup or a fake
// vault takes the result from there. Tests then compare the answer with the files left in the data
// folder, because a refusal and a half-finished restore differ in what they leave on disk.
TJson Entry(const std::string& name, const std::string& bytes, const std::string& kind = "json") {
  return TJson{{"name", name}, {"kind", kind}, {"size", bytes.size()},
               {"sha256", Sha256Hex(bytes)}, {"dataBase64", Base64Encode(bytes)}};
}

// The defaults match the application under test, so a test changes just the field it wants
// refused.
TJson Document(TJson files, const std::string& slug = "zalefi-laundry-pos") {
  return TJson{{"magic", kBackupDocumentMagic}, {"appSlug", slug}, {"appName", "Zalefi Wash"},
               {"version", "1.2.0"}, {"createdAt", "2025-03-14 09:30:15"},
               {"machineId", "ZLM-1"}, {"files", std::move(files)}};
}

// Sealing comes before Base64, and the default password is the one most tests send back, so a
// document passed through here opens unless the test picks another password.
std::string Upload(const TJson& document, const std::string& passphrase = "shop pass") {
  return Base64Encode(SealBackup(JsonText(document), passphrase));
}

class SuiteBackupRestore : public testing::TBackupFixture {
 protected:
  // Calls the restore function directly, without going through a route.
  TSuiteAnswer Restore(const TJson& body) { return RestoreBackup(Manager(), body); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a wrong
  // status the body is still parsed and returned.
  TJson RestoreOk(const TJson& body) {
    const TSuiteAnswer answer = Restore(body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return TJson::parse(answer.body);
  }
};

TEST_F(SuiteBackupRestore, EveryRefusalComesBeforeAnyWrite) {
  const TJson good = Entry("zalefi_customers.json", "[1]");
  TJson bad_base64 = Entry("zalefi_business.json", "{}");
  // Three characters are not a whole Base64 group of four, so decoding fails. Size and digest
  // still describe the original bytes.
  bad_base64["dataBase64"] = "abc";
  TJson bad_digest = Entry("zalefi_business.json", "{}");
  // The data decodes and has the right size here, so the digest is the one thing left to reject
  // it.
  bad_digest["sha256"] = Sha256Hex("other");
  struct TCase {
    TJson body;
    int status;
    std::string error;
  };
  // The spoiled entries stand after a good one, so a restore that wrote while checking would leave
  // zalefi_customers.json behind. A password of 1025 characters is one over the limit. A file that
  // cannot be opened gives 403, a missing one 404, and the remaining refusals 422. Files given as
  // an object are refused here, while an empty array is accepted in a later test. The slug is
  // reported in lower case.
  const TCase cases[] = {
      {{{"dataBase64", Upload(Document({good}))}, {"passphrase", " ab "}}, 422,
       "Enter your backup password to unlock and restore this backup."},
      {{{"dataBase64", "abc"}, {"passphrase", "shop pass"}}, 422,
       "Uploaded backup file could not be decoded."},
      // Its cost grows with every character in each round of the key derivation.
      {{{"dataBase64", Upload(Document({good}))}, {"passphrase", std::string(1025, 'p')}}, 422,
       "Choose a backup password of at most 1024 characters."},
      {{{"filePath", "  "}, {"passphrase", "shop pass"}}, 422,
       "Select a saved backup from the list or choose a backup file to restore."},
      {{{"filePath", AppFolder() + "backups/none.zlfbkp"}, {"passphrase", "shop pass"}}, 404,
       "Selected backup archive file could not be read from folder."},
      {{{"dataBase64", Upload(Document({good}))}, {"passphrase", "wrong pass"}}, 403,
       "Incorrect backup password or damaged backup file."},
      {{{"dataBase64", Base64Encode("ZLFBKP1|00")}, {"passphrase", "shop pass"}}, 403,
       "This backup file appears incomplete."},
      {{{"dataBase64", Base64Encode(SealBackup("[1]", "shop pass"))}, {"passphrase", "shop pass"}},
       422, "This file is not a valid Zalefi backup copy."},
      {{{"dataBase64", Upload(TJson{{"magic", "V2"}, {"files", TJson::array()}})},
        {"passphrase", "shop pass"}},
       422, "Unsupported backup archive version."},
      {{{"dataBase64", Upload(Document({good}, "Other-Shop"))}, {"passphrase", "shop pass"}}, 422,
       "This backup belongs to 'other-shop' and cannot be restored into 'zalefi-laundry-pos'."},
      {{{"dataBase64", Upload(Document(TJson::object()))}, {"passphrase", "shop pass"}}, 422,
       "Backup archive contains no restorable files."},
      {{{"dataBase64", Upload(Document({good, bad_base64}))}, {"passphrase", "shop pass"}}, 422,
       "This backup file appears damaged (zalefi_business.json)."},
      {{{"dataBase64", Upload(Document({good, bad_digest}))}, {"passphrase", "shop pass"}}, 422,
       "Backup file appears damaged or incomplete (zalefi_business.json)."},
  };
  for (const TCase& c : cases) {
    const TSuiteAnswer answer = Restore(c.body);
    EXPECT_EQ(answer.status, c.status) << c.error;
    // The whole body is compared, so an additional field in a refusal would fail the test too.
    EXPECT_EQ(answer.body, JsonText(TJson{{"ok", false}, {"error", c.error}}));
  }
  // One check after the loop covers the whole table, since nothing is cleaned up between the
  // cases.
  EXPECT_TRUE(fs::is_empty(AppFolder() + "data"));
}

TEST_F(SuiteBackupRestore, StoredPassphraseOpensAnArchiveFromTheList) {
  TJson config = LoadBackupConfig(Manager());
  config["passphrase"] = "stored pass";
  // Saved through the configuration code so that the password is stored in the form the restore
  // expects to read.
  SaveBackupConfig(Manager(), config);
  // An archive in the folder holds the sealed bytes themselves; Base64 is used for uploads only.
  WriteAppFile("backups/a.zlfbkp",
               SealBackup(JsonText(Document({Entry("zalefi_customers.json", "[2]")})), "stored pass"));
  // The empty password makes the restore fall back to the stored one. A wrong fallback would end
  // in a 403.
  const TJson reply = RestoreOk({{"filePath", AppFolder() + "backups/a.zlfbkp"}, {"passphrase", ""}});
  EXPECT_EQ(reply, (TJson{{"ok", true}, {"restoredFiles", 1}, {"backupCreatedAt", "2025-03-14 09:30:15"},
                          {"backupVersion", "1.2.0"},
                          {"message", "Backup (2025-03-14 09:30:15) restored safely!"}}));
  EXPECT_EQ(ReadFileBytes(DataFile("zalefi_customers.json")), "[2]");
}

TEST_F(SuiteBackupRestore, EntriesArePutBackUnderTheirFileNameOnly) {
  // The archive below carries this file as an empty object, so a keepCount of 9 at the end shows
  // that it was not overwritten.
  WriteAppFile("data/zalefi_backup_config.json", R"({"keepCount":9})");
  // Of seven entries, two are restored: folders in front of a name are dropped, with either kind
  // of slash. The others are skipped without failing the restore: a path that climbs with two
  // dots, a foreign extension, the backup configuration even in capitals, an empty name and an
  // element that is not an object.
  const TJson files = {Entry("C:\\shop\\data\\zalefi_customers.json", "[3]"),
                       Entry("sub/zalefi_business.json", "{\"a\":1}"),
                       Entry("../zalefi_tickets.json", "[]"),
                       Entry("notes.txt", "text"),
                       Entry("ZALEFI_BACKUP_CONFIG.json", "{}"),
                       Entry("", "[]"),
                       "not an entry"};
  const TJson reply = RestoreOk({{"dataBase64", Upload(Document(files))}, {"passphrase", "shop pass"}});
  EXPECT_EQ(reply["restoredFiles"], 2);
  EXPECT_EQ(ReadFileBytes(DataFile("zalefi_customers.json")), "[3]");
  EXPECT_EQ(ReadFileBytes(DataFile("zalefi_business.json")), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(DataFile("zalefi_tickets.json")));
  // This is where the climbing path would have landed, one level above the data folder.
  EXPECT_FALSE(fs::exists(AppFolder() + "zalefi_tickets.json"));
  EXPECT_FALSE(fs::exists(DataFile("notes.txt")));
  EXPECT_EQ(LoadBackupConfig(Manager())["keepCount"], 9);
}

TEST_F(SuiteBackupRestore, EmptyArchiveRestoresNothingAndSucceeds) {
  TJson document = Document(TJson::array());
  // Without a creation time the reply falls back to the word saved and the notification to the
  // word earlier, as the two texts below show.
  document.erase("createdAt");
  const TJson reply = RestoreOk({{"dataBase64", Upload(document)}, {"passphrase", "shop pass"}});
  EXPECT_EQ(reply["restoredFiles"], 0);
  EXPECT_EQ(reply["message"], "Backup (saved) restored safely!");
  const TJson notice = Manager().LoadArrayStore(kNotificationsStore)[0];
  EXPECT_EQ(notice["title"], "Zalefi Wash Backup Restored");
  EXPECT_EQ(notice["body"], "Restored 0 record file(s) from backup taken earlier.");
  EXPECT_EQ(notice["kind"], "restore");
}

TEST_F(SuiteBackupRestore, DatabaseBytesThatAreNoDatabaseFailTheRestore) {
  // Order matters: the customers are written before the first database fails. That database starts
  // with the right signature but has 25 bytes, less than the 100-byte header of an SQLite file.
  // The last entry is long enough but has no signature, and although its kind is the default json
  // it is expected to fail as a database.
  const TJson files = {Entry("zalefi_customers.json", "[4]"),
                       Entry("laundry_pos.sqlite3", "SQLite format 3 but short", "sqlite"),
                       Entry("second.db", std::string(200, 'x'))};
  TSuiteAnswer answer =
      Restore({{"dataBase64", Upload(Document(files))}, {"passphrase", "shop pass"}});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(TJson::parse(answer.body)["error"],
            "Could not restore your records (laundry_pos.sqlite3): Backup copy appears incomplete.");
  EXPECT_EQ(ReadFileBytes(DataFile("zalefi_customers.json")), "[4]");  // written before stays

  // Sent alone, because in the first archive the restore stops before it reaches this entry.
  answer = Restore({{"dataBase64", Upload(Document({files[2]}))}, {"passphrase", "shop pass"}});
  EXPECT_EQ(TJson::parse(answer.body)["error"],
            "Could not restore your records (second.db): Backup copy could not be opened.");
}

// A small real database: a table with enough rows to fill several pages.
std::string DatabaseBytes(const std::string& folder, const std::string& marker) {
  // The marker keeps file names apart and also starts each row, so a test can tell from the
  // content which database it is looking at.
  const std::string path = folder + "/made_" + marker + ".sqlite3";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Each row holds the marker and 200 padded digits. With a four-letter marker that is 400 * 204 =
  // 81600 bytes, or about 20 pages of 4096.
  const std::string sql =
      "CREATE TABLE t (v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
      "INSERT INTO t SELECT '" + marker + "' || printf('%0200d', i) FROM n;";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // The connection is closed before the file is read, so that the bytes are those of a finished
  // database.
  sqlite3_close(db);
  std::string bytes = ReadFileBytes(path).value_or("");
  // The file is removed so that just the returned bytes remain and the folder holds no stray
  // database.
  fs::remove(path);
  return bytes;
}

// Archive entries whose names the file system would read otherwise than the
// checks do, or whose database bytes only look like one, never reach the
// live database; it stays byte for byte what it was.
TEST_F(SuiteBackupRestore, CraftedEntriesLeaveTheLiveDatabaseAlone) {
  const std::string live = DatabaseBytes(AppFolder(), "live");
  WriteAppFile("data/laundry_pos.sqlite3", live);
  std::string damaged = DatabaseBytes(AppFolder(), "copy");
  // The fill below runs up to byte 12288, so a smaller file would be written past its end.
  ASSERT_GT(damaged.size(), 3u * 4096);
  // Overwrites bytes 4112 to 12287, which is nearly all of the second and third page. The first
  // page with the signature and the schema stays, so the damage shows up only when the later pages
  // are read.
  std::fill(damaged.begin() + 4096 + 16, damaged.begin() + 3 * 4096, '\xff');  // header intact

  struct TCase {
    TJson entry;
    int status;
    std::string error;
  };
  // The length 25 is given because the name contains a zero byte: 19 characters, the zero, then
  // .json. A C string function would stop after the 19 and see the live database's name, while a
  // check of the ending sees .json. The damaged database comes last because its failure happens
  // during the restore and may leave the customers file, which the earlier cases require to be
  // absent.
  const TCase cases[] = {
      {Entry(std::string("laundry_pos.sqlite3\0.json", 25), "junk over the records"), 422,
       "This backup file holds an entry with an invalid name."},
      {Entry("laundry_pos.sqlite3\n.json", "junk"), 422,
       "This backup file holds an entry with an invalid name."},
      {Entry("laundry_pos.sqlite3", damaged, "sqlite"), 500, ""},
  };
  for (const TCase& c : cases) {
    // A valid entry goes first, so writing before the names are checked would leave a trace.
    const TSuiteAnswer answer = Restore(
        {{"dataBase64", Upload(Document({Entry("zalefi_customers.json", "[9]"), c.entry}))},
         {"passphrase", "shop pass"}});
    EXPECT_EQ(answer.status, c.status) << answer.body;
    const std::string error = TJson::parse(answer.body)["error"];
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(fs::exists(DataFile("zalefi_customers.json"))) << "refused before any write";
    } else {
      // Only the beginning is compared; the empty error in the table marks this case.
      EXPECT_TRUE(error.starts_with(
          "Could not restore your records (laundry_pos.sqlite3): Backup copy is damaged"))
          << error;
    }
    EXPECT_EQ(ReadFileBytes(DataFile("laundry_pos.sqlite3")), live);
  }
  // Anything found here is a temporary file that a refused or failed restore did not clear away.
  for (const auto& entry : fs::directory_iterator(AppFolder() + "updates")) {
    ADD_FAILURE() << "work file left behind: " << entry.path();
  }
}

TEST_F(SuiteBackupRestore, TheRecordsBeforeARestoreAreKeptBesideThem) {
  const std::string live = DatabaseBytes(AppFolder(), "live");
  const std::string archived = DatabaseBytes(AppFolder(), "archived");
  WriteAppFile("data/laundry_pos.sqlite3", live);
  RestoreOk({{"dataBase64", Upload(Document({Entry("laundry_pos.sqlite3", archived, "sqlite")}))},
             {"passphrase", "shop pass"}});
  sqlite3* db = nullptr;
  // The previous database is opened from its copy, read-only so that the check itself cannot
  // change or create it.
  ASSERT_EQ(sqlite3_open_v2((DataFile("laundry_pos.sqlite3") + ".pre_restore.bak").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* row = nullptr;
  // The first four letters are enough: the kept copy gives live, while the archived one would give
  // arch.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT substr(v, 1, 4) FROM t LIMIT 1", -1, &row, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, 0))), "live");
  // The statement has to be finalized first, because sqlite3_close refuses to close a connection
  // that still has one.
  sqlite3_finalize(row);
  sqlite3_close(db);
}

TEST_F(SuiteBackupRestore, CloudRestoreFetchesTheArchiveAndPassesVaultRefusalsThrough) {
  TFakeVault vault;
  Manager(vault.BaseUrl());
  TSuiteAnswer answer = RemoteCloudRestore(Manager(), {{"backupId", "  "}});
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(TJson::parse(answer.body)["error"], "Select a Remote Cloud backup to restore.");
  // Three characters are below the minimum, so the request is refused locally. The check after it
  // proves that neither refusal contacted the vault.
  answer = RemoteCloudRestore(Manager(), {{"backupId", "b1"}, {"passphrase", "abc"}});
  EXPECT_EQ(answer.status, 422);
  EXPECT_TRUE(vault.Requests().empty());

  // The vault's own refusal reaches the caller with its status and body unchanged, so the user
  // sees the vault's reason.
  vault.Answer(401, R"({"ok":false,"error":"Wrong proof."})");
  answer = RemoteCloudRestore(Manager(), {{"backupId", "b1"}, {"passphrase", "shop pass"}});
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, R"({"ok":false,"error":"Wrong proof."})");

  // A reply of 200 is not enough: text that is not JSON becomes 502, and a blank archive becomes
  // 404.
  vault.Answer(200, "not json");
  EXPECT_EQ(RemoteCloudRestore(Manager(), {{"backupId", "b1"}, {"passphrase", "shop pass"}}).status, 502);
  vault.Answer(200, R"({"backup_base64":" "})");
  EXPECT_EQ(RemoteCloudRestore(Manager(), {{"backupId", "b1"}, {"passphrase", "shop pass"}}).status, 404);

  vault.Answer(200, JsonText(TJson{{"backup_base64", Upload(Document({Entry("zalefi_customers.json", "[5]")}))}}));
  // The slash and the blank in the id have to be escaped, or the id would split into two path
  // segments. The address is sent in mixed case on purpose.
  answer = RemoteCloudRestore(
      Manager(), {{"backupId", "2025/03 b"}, {"passphrase", "shop pass"}, {"cloudEmail", "Me@Shop.example"}});
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(ReadFileBytes(DataFile("zalefi_customers.json")), "[5]");
  const auto last = vault.Requests().back();
  EXPECT_EQ(last.target, "/api/suite/zalefi-laundry-pos/cloud-backup/download/2025%2F03%20b");
  const TJson sent = TJson::parse(last.body);
  EXPECT_EQ(sent["email"], "me@shop.example");
  // The proof is built from the lower-case address; with the address as typed it would not match
  // the one made at upload.
  EXPECT_EQ(sent["vault_proof"], VaultProof("zalefi-laundry-pos", "me@shop.example", "shop pass"));
  EXPECT_EQ(sent["as_json"], true);
}

TEST_F(SuiteBackupRestore, VaultStatusAndDeleteProveOnlyWithAPassphrase) {
  TFakeVault vault;
  Manager(vault.BaseUrl());
  vault.Answer(200, R"({"ok":true,"backups":[]})");
  TSuiteAnswer answer = RemoteCloudStatus(Manager(), TJson::object());
  EXPECT_EQ(answer.body, R"({"ok":true,"backups":[]})");
  TJson sent = TJson::parse(vault.Requests().back().body);
  // Comparing the whole body also proves that no proof field is sent when there is no password.
  EXPECT_EQ(sent, (TJson{{"email", ""}, {"machine_id", Manager().MachineId}}));

  EXPECT_EQ(TJson::parse(RemoteCloudDelete(Manager(), TJson::object()).body)["error"], "Missing backup ID.");
  vault.Answer(404, R"({"ok":false})");
  // The 404 set above comes back as it is, and the blank in the id is escaped as in a download.
  answer = RemoteCloudDelete(Manager(), {{"backupId", "b 1"}, {"passphrase", "shop pass"}});
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(vault.Requests().back().target, "/api/suite/zalefi-laundry-pos/cloud-backup/delete/b%201");
  sent = TJson::parse(vault.Requests().back().body);
  // With no address configured, the machine id takes its place in the proof.
  EXPECT_EQ(sent["vault_proof"], VaultProof("zalefi-laundry-pos", Manager().MachineId, "shop pass"));
}

TEST_F(SuiteBackupRestore, UnreachableVaultIs503) {
  // The address is a local port with no vault behind it, so the connection fails and there is no
  // HTTP status to pass through.
  Manager("http://127.0.0.1:9");
  EXPECT_EQ(RemoteCloudStatus(Manager(), TJson::object()).status, 503);
  EXPECT_EQ(RemoteCloudDelete(Manager(), {{"backupId", "x"}}).status, 503);
  // Id and password are valid here, since otherwise the local checks would answer 422 before a
  // connection is tried.
  const TSuiteAnswer answer =
      RemoteCloudRestore(Manager(), {{"backupId", "x"}, {"passphrase", "shop pass"}});
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(TJson::parse(answer.body)["error"],
            "Could not download backup from Remote Cloud. Check your internet connection.");
}

}  // namespace
}  // namespace zalefi::uzalefi
