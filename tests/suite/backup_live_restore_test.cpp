// Backing up and restoring through the running server while the counter
// keeps writing: the restored rows are what the next request sees, and the
// database stays whole.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "udb/database_copy.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/safety/backup_archive.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// Drives a running server over HTTP: a test posts orders, has an archive made, changes the
// records, restores, and then compares what later requests return with what was archived. Archives
// reach the restore call either as the path the backup run reported or as uploaded bytes built
// around a chosen database. The requests and the direct integrity check work on the one server the
// fixture holds, so what they see depends on the order of the steps. The last two tests need no
// server and call the database refill and snapshot functions on files in a temporary folder.
class SuiteBackupLiveRestore : public ::testing::Test {
 protected:
  // Folder names are appended without a separator, here and in DatabasePath(), so app_folder() has
  // to end in one. The variable holds for the whole process, and the final 1 replaces a value that
  // is already set.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (server_.app_folder() + "config").c_str(), 1); }

  // A wrong status is recorded but the test goes on. Parsing is told not to throw, so a body that
  // is not JSON comes back as a discarded value.
  TJson Post(const std::string& path, const TJson& body, int expected = 200) {
    const testing::THttpResult r = server_.Post(path, JsonText(body));
    EXPECT_EQ(r.status, expected) << path << " " << r.body;
    return TJson::parse(r.body, nullptr, false);
  }
  void NewOrder(const std::string& customer) {
    Post("/api/order", {{"customer_name", customer}, {"service_name", "Wash & Fold"}, {"unit_price", 300}});
  }
  // Sorted, so that comparisons do not depend on the order in which the state lists its orders.
  // Equal names stay in as duplicates.
  std::vector<std::string> Customers() {
    const testing::THttpResult r = server_.Get("/api/state");
    EXPECT_EQ(r.status, 200);
    std::vector<std::string> names;
    const TJson state = TJson::parse(r.body);
    for (const auto& order : state["orders"]) names.push_back(order["customer_name"]);
    std::sort(names.begin(), names.end());
    return names;
  }
  // This query goes straight to the store instead of through a request, so it takes the lock
  // itself. SQLite answers with the single row "ok" when it finds nothing wrong.
  std::string IntegrityCheck() {
    std::lock_guard<std::mutex> guard(server_.api().LaundryLock());
    return server_.store().Query("PRAGMA integrity_check;")->Text("integrity_check");
  }
  std::string DatabasePath() { return server_.app_folder() + "data/laundry_pos.sqlite3"; }
  // Restores an uploaded archive holding these bytes as the database.
  TJson RestoreDatabaseBytes(const std::string& bytes, int expected = 200) {
    // Size and hash are computed from the very bytes passed in, so the document agrees with itself
    // even for an odd database; a refusal then comes from the database, not from a mismatch here.
    const TJson document = {
        {"magic", kBackupDocumentMagic}, {"appSlug", ""}, {"createdAt", "2025-01-01 08:00:00"},
        {"files",
         {{{"name", "laundry_pos.sqlite3"}, {"kind", "sqlite"}, {"size", bytes.size()},
           {"sha256", Sha256Hex(bytes)}, {"dataBase64", Base64Encode(bytes)}}}}};
    // Base64 is applied at two levels: to the database inside the document, and again to the
    // sealed envelope so that it fits in the JSON request.
    return Post("/api/zalefi/backup/restore",
                {{"dataBase64", Base64Encode(SealBackup(JsonText(document), "shop pass"))},
                 {"passphrase", "shop pass"}},
                expected);
  }

  // GoogleTest builds a new fixture object for each test, so each one gets its own server and its
  // own orders.
  testing::TTestServer server_;
};

TEST_F(SuiteBackupLiveRestore, RestoreWhileOrdersAreWrittenBringsBackTheArchivedRows) {
  NewOrder("Achieng");
  NewOrder("Baraka");
  // The archive is taken between Baraka and Chebet, so Chebet is the order the restore has to
  // drop.
  const TJson run = Post("/api/zalefi/backup/run-now", {{"passphrase", "shop pass"}});
  NewOrder("Chebet");

  std::atomic<bool> stop{false};
  // Calls the server directly and ignores the result, so an order turned away during the restore
  // does not fail the test.
  std::thread counter([&] {
    while (!stop.load()) {
      server_.Post("/api/order", R"({"customer_name":"Walk-in","service_name":"Iron","unit_price":50})");
    }
  });
  const TJson restored = Post("/api/zalefi/backup/restore",
                              {{"filePath", run["localPath"]}, {"passphrase", "shop pass"}});
  // Stopped only after the restore has answered, so orders are being sent during the whole
  // request. The join must come before the names are read, and before the thread object goes out
  // of scope, which would end the process.
  stop.store(true);
  counter.join();
  EXPECT_EQ(restored["restoredFiles"], 2);  // the database and the backup settings

  // Walk-in orders written after the rows were swapped may rightly remain, and their number varies
  // with timing, so they are taken out before comparing.
  std::vector<std::string> names = Customers();
  names.erase(std::remove(names.begin(), names.end(), "Walk-in"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Achieng", "Baraka"}));
  EXPECT_EQ(IntegrityCheck(), "ok");
  // The counter goes on numbering from the restored sequence.
  NewOrder("Daudi");
  EXPECT_EQ(IntegrityCheck(), "ok");

  // The content before the restore is kept beside the database.
  const std::string before = *ReadFileBytes(DatabasePath() + ".pre_restore.bak");
  EXPECT_TRUE(before.starts_with("SQLite format 3"));
  // SQLite stores text uncompressed in its pages, so the name can be searched for in the raw
  // bytes.
  EXPECT_NE(before.find("Chebet"), std::string::npos);
}

TEST_F(SuiteBackupLiveRestore, ATicketWithItemsComesBackWithItsGarmentsAndTheirStages) {
  const TJson items = {
      {{"serviceName", "Shirt"}, {"qty", 2}, {"unitPrice", 150},
       {"extras", {{{"name", "Starch"}, {"amount", 30}}}}},
      {{"serviceName", "Suit"}, {"category", "dry cleaning"}, {"unitPrice", 900}}};
  Post("/api/order", {{"customer_name", "Achieng"}, {"items", items}});
  // The tag's last number counts from 1: the garment tagged -2 is the one read back below as
  // items[1].
  Post("/api/item-stage", {{"tag", "LW-2026-001-2"}, {"status", "Ready"}});
  const TJson before = TJson::parse(server_.Get("/api/orders?q=lw-2026-001-2").body)["orders"];
  const TJson run = Post("/api/zalefi/backup/run-now", {{"passphrase", "shop pass"}});
  // Two changes made after the archive, both to be undone: a new status on the first ticket, which
  // has id 1, and a second ticket.
  Post("/api/order-status", {{"id", 1}, {"status", "Washing"}});
  Post("/api/order", {{"customer_name", "Baraka"}, {"items", items}});

  Post("/api/zalefi/backup/restore", {{"filePath", run["localPath"]}, {"passphrase", "shop pass"}});
  const TJson after = TJson::parse(server_.Get("/api/orders?q=LW-2026-001-2").body)["orders"];
  // The size is checked first because two empty results would also compare equal.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after, before);
  EXPECT_EQ(after[0]["items"][1]["status"], "Ready");
  EXPECT_EQ(after[0]["items"][0]["extras"][0]["amount"], 30);
  EXPECT_EQ(TJson::parse(server_.Get("/api/orders?q=LW-2026-002-1").body)["total"], 0);
  EXPECT_EQ(IntegrityCheck(), "ok");
}

TEST_F(SuiteBackupLiveRestore, AStateDocumentReadJustBeforeTheRestoreIsNotServedAfterIt) {
  NewOrder("Achieng");
  const TJson run = Post("/api/zalefi/backup/run-now", {{"passphrase", "shop pass"}});
  NewOrder("Baraka");
  // This read matters: it gives the server the chance to keep a state document with both names,
  // which the read after the restore must not return.
  EXPECT_EQ(Customers(), (std::vector<std::string>{"Achieng", "Baraka"}));
  Post("/api/zalefi/backup/restore", {{"filePath", run["localPath"]}, {"passphrase", "shop pass"}});
  EXPECT_EQ(Customers(), (std::vector<std::string>{"Achieng"}));
}

TEST_F(SuiteBackupLiveRestore, ArchiveWithATableTheLiveDatabaseLacksReplacesTheWholeFile) {
  NewOrder("Achieng");
  // An archived database from a layout with one table more.
  const std::string work = server_.app_folder() + "older.sqlite3";
  ASSERT_TRUE(WriteFileAtomic(work, *udb::SnapshotDatabase(DatabasePath(), server_.app_folder())));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(work.c_str(), &db), SQLITE_OK);
  // Renaming every customer tells the archived rows from the live ones: Achieng afterwards would
  // mean the old file is still being read.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE loyalty (id INTEGER PRIMARY KEY, points INTEGER);"
                         "UPDATE orders SET customer_name = 'Zawadi';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the file is read, so that anything still in a write-ahead log is in the main
  // file, the only one read here.
  sqlite3_close(db);
  const std::string bytes = *ReadFileBytes(work);
  NewOrder("Baraka");
  EXPECT_EQ(Customers(), (std::vector<std::string>{"Achieng", "Baraka"}));

  RestoreDatabaseBytes(bytes);

  EXPECT_EQ(Customers(), (std::vector<std::string>{"Zawadi"}));
  EXPECT_EQ(IntegrityCheck(), "ok");
  // A write after the swap shows that new orders land in the replaced database, beside Zawadi.
  NewOrder("Baraka");
  EXPECT_EQ(Customers(), (std::vector<std::string>{"Baraka", "Zawadi"}));
}

TEST_F(SuiteBackupLiveRestore, DatabaseTheStoreCannotOpenGivesThePreviousOneBack) {
  NewOrder("Achieng");
  // SQLite opens it, but its "orders" is a view the store cannot index; the
  // table the live database lacks sends the restore to replace the whole file.
  testing::TTempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("odd.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE VIEW orders AS SELECT 1 AS id;"
                         "CREATE TABLE loyalty (id INTEGER PRIMARY KEY, points INTEGER);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string bytes = *ReadFileBytes(dir.file("odd.sqlite3"));
  const TJson refused = RestoreDatabaseBytes(bytes, 500);
  // Only the beginning is compared; the text after the colon gives the particular cause.
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with(
      "Could not restore your records (laundry_pos.sqlite3): "))
      << refused;

  EXPECT_EQ(Customers(), (std::vector<std::string>{"Achieng"}));
  EXPECT_EQ(IntegrityCheck(), "ok");
  // Reading the old rows is not enough: the database given back must also take new orders.
  NewOrder("Baraka");
  EXPECT_EQ(Customers(), (std::vector<std::string>{"Achieng", "Baraka"}));
}

TEST(SuiteDatabaseRefill, QuotedTableNamesAndTheSequenceAreCopied) {
  testing::TTempDir dir;
  auto make = [&](const std::string& name, const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(dir.file(name).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // A doubled quote inside a quoted SQL name stands for one quote, so the table is called
  // odd"name. Copying it works only if the name is quoted again in the same way.
  const char* schema =
      "CREATE TABLE \"odd\"\"name\" (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
      "CREATE TABLE kept (v TEXT);";
  make("target.sqlite3", (std::string(schema) +
                          "INSERT INTO \"odd\"\"name\" (v) VALUES ('old');"
                          "INSERT INTO kept VALUES ('stays');").c_str());
  // The source has no table "kept", and its explicit id 41 moves the AUTOINCREMENT sequence to 41.
  make("source.sqlite3", "CREATE TABLE \"odd\"\"name\" (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
                         "INSERT INTO \"odd\"\"name\" (id, v) VALUES (41, 'new');");
  std::string error;
  ASSERT_TRUE(udb::RefillDatabaseFrom(dir.file("target.sqlite3"), dir.file("source.sqlite3"), error))
      << error;

  sqlite3* db = nullptr;
  sqlite3_open(dir.file("target.sqlite3").c_str(), &db);
  std::string rows;
  // The insert runs first and yields no row, so the callback sees only the SELECT. It returns 0
  // because any other value would stop sqlite3_exec.
  sqlite3_exec(db,
               "INSERT INTO \"odd\"\"name\" (v) VALUES ('next');"
               "SELECT id || ':' || v FROM \"odd\"\"name\" UNION ALL SELECT v FROM kept;",
               [](void* out, int, char** values, char**) {
                 *static_cast<std::string*>(out) += std::string(values[0]) + ";";
                 return 0;
               },
               &rows, nullptr);
  sqlite3_close(db);
  // Row 1 with "old" is replaced, not merged; the next insert gets 41 + 1 = 42; and "stays"
  // survives because the source lacks its table.
  EXPECT_EQ(rows, "41:new;42:next;stays;");
}

TEST(SuiteDatabaseCopy, SnapshotToFileHoldsTheLoggedWritesAndLeavesNoWorkFile) {
  testing::TTempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("live.sqlite3").c_str(), &db), SQLITE_OK);
  // Kept open in WAL mode: the row lives in the write-ahead log only.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('in the log');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Taken while the writing connection is still open, so a copy of the main file alone would miss
  // the row.
  ASSERT_TRUE(udb::SnapshotDatabaseToFile(dir.file("live.sqlite3"), dir.file("work"),
                                          dir.file("copy.bak")));
  sqlite3_close(db);
  // is_empty throws for a path that does not exist, so this also requires the work folder itself
  // to remain.
  EXPECT_TRUE(fs::is_empty(dir.file("work")));
  const std::string copy = *ReadFileBytes(dir.file("copy.bak"));
  EXPECT_TRUE(copy.starts_with("SQLite format 3"));
  EXPECT_NE(copy.find("in the log"), std::string::npos);

  // The snapshot a backup reads in place holds the same bytes, and its work
  // file is gone as soon as it is taken.
  const auto snapshot = udb::TDatabaseSnapshot::Take(dir.file("live.sqlite3"), dir.file("work"));
  ASSERT_NE(snapshot, nullptr);
  EXPECT_TRUE(fs::is_empty(dir.file("work")));
  EXPECT_EQ(snapshot->Bytes(), copy);

  // A missing database leaves an earlier copy as it was.
  EXPECT_FALSE(udb::SnapshotDatabaseToFile(dir.file("missing.sqlite3"), dir.file("work"),
                                           dir.file("copy.bak")));
  EXPECT_EQ(*ReadFileBytes(dir.file("copy.bak")), copy);
  EXPECT_EQ(udb::TDatabaseSnapshot::Take(dir.file("missing.sqlite3"), dir.file("work")), nullptr);
}

}  // namespace
}  // namespace zalefi::uzalefi
