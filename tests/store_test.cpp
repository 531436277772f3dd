/*
 * Runs the store against real SQLite files: opening existing and new databases, constraints and
 * nested transactions, then the service catalogue and the measurement cards. Cases about opening
 * manage their own path and close the store by ending a block; the rest share the TStoreTest
 * fixture. TRawConnection reads the same file from outside the store, so it confirms what was
 * really committed. Where a case needs an older file, it shapes that file through the raw
 * connection and closes it before the store opens.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"
#include "udb/laundry_db.h"
#include "udb/vocabulary.h"

namespace zalefi::testing {
namespace {

using udb::TDatabaseError;
using udb::TLaundryDB;
using udb::TMeasurementCard;
using udb::TServiceRecord;

// A second, independent connection: what another process would see on disk.
class TRawConnection {
 public:
  // May create the file, which lets a case lay down an old schema before the store first runs. A
  // constructor cannot use the fatal ASSERT macros, so a failed open is only recorded and the case
  // carries on.
  explicit TRawConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~TRawConnection() { sqlite3_close_v2(db_); }

  std::set<std::string> Names(const std::string& type) {
    std::set<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = ?1;", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, type.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      names.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return names;
  }

  // Gives the first column of the first row as text. A failed prepare, no row and NULL all leave
  // the placeholder, so a comparison fails instead of crashing. Finalising before returning ends
  // the read, so the next call sees later commits and not an old snapshot.
  std::string Scalar(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string value = "<none>";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return value;
  }

  // Runs one or more statements. The ASSERT leaves only this function, so a failure marks the case
  // as failed without stopping it.
  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(StoreConnection, FirstStartCreatesFolderSchemaAndTheSettingsRow) {
  TTempDir dir;
  const std::string path = dir.file("data/nested/laundry_pos.sqlite3");
  { TLaundryDB db(path); }
  ASSERT_TRUE(std::filesystem::exists(path));

  TRawConnection raw(path);
  const std::set<std::string> tables = {
      "balance_releases", "cashup_closings",     "cashup_counts",       "measurements",
      "order_amendments", "order_item_extras",   "order_items",         "order_stage_changes",
      "order_voids",      "orders",              "payments",            "provider_receipts",
      "services",         "settings",            "shop_preferences",    "sqlite_sequence",
      "message_outbox",   "message_opt_outs"};
  std::set<std::string> found = raw.Names("table");
  found.erase("sqlite_stat1");  // statistics PRAGMA optimize may gather at close
  EXPECT_EQ(found, tables);
  std::set<std::string> indexes = raw.Names("index");
  // SQLite adds these itself for UNIQUE and similar constraints and numbers them, so they are left
  // out of the comparison.
  std::erase_if(indexes, [](const std::string& n) { return n.starts_with("sqlite_autoindex"); });
  const std::set<std::string> expected_indexes = {
      "idx_meas_customer",     "idx_meas_updated",       "idx_orders_created",
      "idx_orders_rollup",     "idx_orders_status",      "idx_orders_ticket_seq",
      "idx_orders_status_updated", "idx_payments_order", "idx_payments_reference",
      "idx_payments_day",      "idx_cashup_closings_day", "idx_orders_search",
      "idx_orders_stage_created", "idx_balance_releases_order", "idx_order_items_tag",
      "idx_order_voids_at",    "idx_order_voids_reissue", "idx_order_amendments_order",
      "idx_order_amendments_at", "idx_order_stage_changes_order",
      "idx_message_outbox_order", "idx_message_outbox_due"};
  EXPECT_EQ(indexes, expected_indexes);
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) || ':' || MIN(id) FROM settings;"), "1:1");
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) FROM services;"), "0");
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) FROM orders;"), "0");
  EXPECT_EQ(raw.Scalar("PRAGMA journal_mode;"), "wal");
}

TEST(StoreConnection, SecondStartKeepsRowsAndDoesNotAlterTables) {
  TTempDir dir;
  const std::string path = dir.file("laundry_pos.sqlite3");
  {
    TRawConnection raw(path);
    // An older orders table without the notes column.
    raw.Exec(
        "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, ticket_no TEXT NOT NULL "
        "UNIQUE, customer_name TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'Received', "
        "created_at TEXT NOT NULL);");
  }
  {
    TLaundryDB db(path);
    auto settings = db.LoadSettings();
    settings.shop_name = "Kilele Cleaners";
    std::string message;
    ASSERT_TRUE(db.SaveSettings(settings, message));
  }
  {
    TLaundryDB db(path);
    EXPECT_EQ(db.LoadSettings().shop_name, "Kilele Cleaners");
    EXPECT_EQ(db.Query("SELECT COUNT(*) AS cnt FROM settings;")->Int64("cnt"), 1);
  }
  TRawConnection raw(path);
  // Still 0 after two openings: a start does not add this column to an orders table that already
  // exists.
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) FROM pragma_table_info('orders') "
                       "WHERE name = 'garment_notes';"),
            "0");
}

TEST(StoreConnection, DatabaseWithoutTheSpeedIndexesGainsThemAndAnswersTheSame) {
  TTempDir dir;
  const std::string path = dir.file("laundry_pos.sqlite3");
  // Both openings see the same moment, so date-dependent figures and the next ticket number can be
  // compared.
  const auto fixed = [] { return udb::TLocalDateTime{2026, 3, 14, 13, 0, 0}; };
  std::string before_ticket;
  udb::TDashboardStats before;
  {
    TLaundryDB db(path, fixed);
    std::string message;
    udb::TOrderRecord order;
    // Quantities 1 to 12 add up to 78 at 99.99, or 7799.22, an amount binary floating point cannot
    // hold exactly, which is why the last check rounds. Payments grow by 40 from 0 to 440, so
    // every order but the first is part paid.
    for (int i = 0; i < 12; ++i) {
      udb::TOrderIntake in;
      in.customer_name = "Kamau";
      in.service_name = i % 2 ? "Suit dry clean" : "Wash & fold";
      in.category = i % 2 ? "dry" : "laundry";
      in.qty = 1 + i;
      in.unit_price = 99.99;
      in.amount_paid = i * 40;
      ASSERT_TRUE(db.CreateOrder(in, order, message)) << message;
    }
    // order still holds the last one created, so 1 is ready and 11 stay in progress.
    ASSERT_TRUE(db.UpdateOrderStatus(order.id, "ready", "", false, "", "", order, message));
    before_ticket = db.NextTicketNo();
    before = db.GetDashboard();
  }
  {
    // As an older build left it: only the three original indexes.
    TRawConnection raw(path);
    raw.Exec("DROP INDEX idx_orders_rollup; DROP INDEX idx_orders_ticket_seq;");
  }
  TLaundryDB db(path, fixed);
  TRawConnection raw(path);
  EXPECT_EQ(raw.Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                       "('idx_orders_rollup', 'idx_orders_ticket_seq');"),
            "2");
  // No order was added since the first call, so asking for the number must not use it up.
  EXPECT_EQ(db.NextTicketNo(), before_ticket);
  const udb::TDashboardStats after = db.GetDashboard();
  EXPECT_EQ(after.total_orders, 12);
  EXPECT_EQ(after.revenue_total, before.revenue_total);
  EXPECT_EQ(after.paid_total, before.paid_total);
  EXPECT_EQ(after.unpaid_balance, before.unpaid_balance);
  EXPECT_EQ(after.ready_pickup_count, 1);
  EXPECT_EQ(after.in_progress_count, 11);
  // The figures agree with plain sums over the table.
  EXPECT_EQ(after.revenue_total,
            udb::RoundMoney(std::stod(raw.Scalar("SELECT SUM(total_amount) FROM orders;"))));
}

using StoreWrites = TStoreTest;

TEST_F(StoreWrites, ConstraintsRefuseASecondSettingsRowAndADuplicateTicket) {
  EXPECT_THROW(db_.ExecWrite("INSERT INTO settings (id, shop_name, branch_name) VALUES "
                             "(2, 'Second', 'Shop');",
                             {}),
               TDatabaseError);
  // The ticket number taken here is reused in a raw insert, past the code that normally picks a
  // fresh one; the table itself must refuse it.
  const auto order = MustCreate(Custom(1, 100));
  EXPECT_THROW(
      db_.ExecWrite("INSERT INTO orders (ticket_no, customer_name, service_name, category, "
                    "due_date, created_at, updated_at) VALUES (:t, 'X', 'Y', 'Laundry', '', '', '');",
                    {{"t", order.ticket_no}}),
      TDatabaseError);
  EXPECT_EQ(Count("settings"), 1);
  EXPECT_EQ(Count("orders"), 1);
}

TEST_F(StoreWrites, EveryWriteIsVisibleToOtherConnectionsAtOnce) {
  const auto order = MustCreate(Custom(2, 50));
  // Opened while the store is in use, with no close in between, so what it reads was committed by
  // the call itself.
  TRawConnection other(dir_.file("data/laundry_pos.sqlite3"));
  EXPECT_EQ(other.Scalar("SELECT ticket_no FROM orders;"), order.ticket_no);

  // A failed write leaves the earlier ones in place and the store usable.
  EXPECT_THROW(db_.ExecWrite("UPDATE orders SET customer_name = NULL;", {}), TDatabaseError);
  udb::TOrderRecord again;
  ASSERT_TRUE(db_.GetOrderById(order.id, again));
  EXPECT_EQ(again.customer_name, "Amina Otieno");
  MustCreate(Custom(1, 10));
  EXPECT_EQ(other.Scalar("SELECT COUNT(*) FROM orders;"), "2");

  // A result set still being walked does not hold a write back.
  auto walking = db_.Query("SELECT id FROM orders ORDER BY id;");
  // Leaves the statement in the middle of its rows, with a second order still to come, while the
  // next order is written.
  ASSERT_FALSE(walking->Eof());
  MustCreate(Custom(1, 20));
  EXPECT_EQ(other.Scalar("SELECT COUNT(*) FROM orders;"), "3");
}

// Covers three ways a nested change can end: committed by the outer owner, dropped by it, or
// spoiled by an inner part. Only the outermost TWriteTransaction can make the orders permanent; a
// joined step that succeeds just lets it go ahead.
TEST_F(StoreWrites, AStepWithItsOwnTransactionJoinsALargerChange) {
  {
    udb::TWriteTransaction outer(db_);
    MustCreate(Custom(1, 10));  // takes its own transaction, which joins the outer one
    MustCreate(Custom(1, 20));
    outer.Commit();
  }
  EXPECT_EQ(Count("orders"), 2);

  {
    udb::TWriteTransaction outer(db_);
    MustCreate(Custom(1, 30));
    // The outer owner gives up: the joined step's write goes with it.
  }
  EXPECT_EQ(Count("orders"), 2);

  // A joined part that ends without committing makes the whole change fail.
  {
    udb::TWriteTransaction outer(db_);
    MustCreate(Custom(1, 40));
    { udb::TWriteTransaction refused_part(db_); }
    // refused_part has ended without Commit, so the outer commit must throw; passing quietly would
    // store the order of a change that was partly refused.
    EXPECT_THROW(outer.Commit(), TDatabaseError);
  }
  EXPECT_EQ(Count("orders"), 2);
  MustCreate(Custom(1, 50));  // and the store goes on as before
  EXPECT_EQ(Count("orders"), 3);
}

TEST(StoreConnection, CleanCloseLeavesTheWriteAheadLogEmpty) {
  TTempDir dir;
  const std::string path = dir.file("laundry_pos.sqlite3");
  {
    TLaundryDB db(path);
    std::string message;
    int id = 0;
    ASSERT_TRUE(db.SaveService(0, "Suit", "Dry", "suit", 800, 48, true, id, message));
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
  }
  const std::string wal = path + "-wal";
  // SQLite may delete the log on the last close or leave it at zero length; either way the rows
  // are in the main file. This is checked before the raw connection opens, as that could create a
  // log again.
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
  TRawConnection raw(path);
  EXPECT_EQ(raw.Scalar("SELECT name FROM services;"), "Suit");
}

TEST(StoreConnection, ReadsThroughTheBoundedPageCacheWithoutMappingTheFile) {
  // Whatever default the system's SQLite was built with, the connection's
  // memory stays the page cache alone.
  TTempDir dir;
  TLaundryDB db(dir.file("laundry_pos.sqlite3"));
  EXPECT_EQ(db.Query("PRAGMA mmap_size;")->Int64("mmap_size"), 0);
  // A negative cache_size is in KiB and not in pages: 8000 x 1024 gives a limit of 8,192,000
  // bytes, whatever the page size.
  EXPECT_EQ(db.Query("PRAGMA cache_size;")->Int64("cache_size"), -8000);
}

TEST(StoreConnection, UnusablePathFailsWithADatabaseError) {
  TTempDir dir;
  // The database path names an existing folder.
  EXPECT_THROW(TLaundryDB db(dir.path().string()), TDatabaseError);
}

// ---- service catalogue -----------------------------------------------------

using ServiceCatalogue = TStoreTest;

TEST_F(ServiceCatalogue, SaveNormalisesAndRoundsThenUpdatesInPlace) {
  int id = 0;
  std::string message;
  // Id 0 asks for a new row. The price 349.999 rounds to 350.00, a turnaround of 0 becomes 24, and
  // free text is matched to a known category, so "express dry clean" gives Dry Cleaning.
  ASSERT_TRUE(db_.SaveService(0, "  Two-piece suit ", "express dry clean", " kg ", 349.999, 0,
                              true, id, message));
  TServiceRecord s;
  ASSERT_TRUE(db_.GetService(id, s));
  EXPECT_EQ(s.id, id);
  EXPECT_EQ(s.name, "Two-piece suit");
  EXPECT_EQ(s.category, "Dry Cleaning");
  EXPECT_EQ(s.unit, "Kg");
  EXPECT_EQ(s.unit_price, 350.0);
  EXPECT_EQ(s.turnaround_hrs, 24);
  EXPECT_TRUE(s.active);

  int updated_id = 0;
  // Passing the existing id updates the whole row: the blank category becomes Laundry and does not
  // keep Dry Cleaning, "pcs" becomes Piece, and a price of 0 is allowed.
  ASSERT_TRUE(db_.SaveService(id, "Suit", "", "pcs", 0, 72, false, updated_id, message));
  EXPECT_EQ(updated_id, id);
  ASSERT_TRUE(db_.GetService(id, s));  // a withdrawn service is still found
  EXPECT_EQ(s.category, "Laundry");
  EXPECT_EQ(s.unit, "Piece");
  EXPECT_EQ(s.unit_price, 0.0);
  EXPECT_EQ(s.turnaround_hrs, 72);
  EXPECT_FALSE(s.active);
  EXPECT_EQ(Count("services"), 1);
}

TEST_F(ServiceCatalogue, RefusalsComeInOrderAndWriteNothing) {
  struct Case {
    const char* name;
    double price;
    const char* message;
  };
  // The first case is wrong in two ways, and its message shows that the name is checked before the
  // price. In the last, 1e307 x 100 cents passes the largest double, about 1.8e308, and would turn
  // into infinity.
  const Case cases[] = {
      {"   ", -5, "Service name is required."},
      {"Shirt", -0.01, "Unit price cannot be negative."},
      // Too large to hold in cents: refused rather than stored as infinity.
      {"Shirt", 1e307, "Unit price cannot be negative."},
  };
  for (const auto& c : cases) {
    int id = -1;
    std::string message;
    EXPECT_FALSE(db_.SaveService(0, c.name, "", "", c.price, 24, true, id, message));
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(Count("services"), 0);
}

TEST_F(ServiceCatalogue, UnknownIdsAreNotFoundAndUpdatingOneWritesNothing) {
  TServiceRecord s;
  EXPECT_FALSE(db_.GetService(0, s));
  EXPECT_FALSE(db_.GetService(-3, s));
  EXPECT_FALSE(db_.GetService(77, s));
  int id = 0;
  std::string message;
  // Success and the same id come back though no row matches, so the result does not tell a caller
  // that the service exists; GetService does.
  EXPECT_TRUE(db_.SaveService(77, "Ghost", "", "", 10, 24, true, id, message));
  EXPECT_EQ(id, 77);
  EXPECT_EQ(Count("services"), 0);
}

// ---- measurement cards -------------------------------------------------------

using MeasurementCards = TStoreTest;

TEST_F(MeasurementCards, CreateTrimsAndNormalisesThenUpdateReplacesEveryValue) {
  TMeasurementCard card;
  card.customer_name = " Wanjiru Kamau ";
  card.garment_type = "kitenge dress";
  card.chest = "  15.5\"  ";
  card.notes = " loose fit ";
  int id = 0;
  std::string message;
  ASSERT_TRUE(db_.SaveMeasurement(card, id, message)) << message;
  ASSERT_GT(id, 0);
  {
    auto row = db_.Query("SELECT * FROM measurements WHERE id = :id;", {{"id", std::int64_t{id}}});
    EXPECT_EQ(row->Text("customer_name"), "Wanjiru Kamau");
    EXPECT_EQ(row->Text("garment_type"), "Dress");
    EXPECT_EQ(row->Text("chest"), "15.5\"");
    EXPECT_EQ(row->Text("notes"), "loose fit");
    EXPECT_EQ(row->Text("updated_at"), "2026-03-14 13:00:00");
  }

  SetNow(2026, 3, 15, 9, 30);
  card.id = id;
  // Blank values are written, not skipped: the garment type falls back to Suit and the old chest
  // of 15.5" is cleared.
  card.garment_type = "";
  card.chest = "";
  int again = 0;
  ASSERT_TRUE(db_.SaveMeasurement(card, again, message));
  EXPECT_EQ(again, id);
  EXPECT_EQ(Count("measurements"), 1);
  auto row = db_.Query("SELECT * FROM measurements WHERE id = :id;", {{"id", std::int64_t{id}}});
  EXPECT_EQ(row->Text("garment_type"), "Suit");
  EXPECT_EQ(row->Text("chest"), "");
  EXPECT_EQ(row->Text("updated_at"), "2026-03-15 09:30:00");
}

TEST_F(MeasurementCards, NameIsRequiredAndCardsAreNeverMerged) {
  TMeasurementCard card;
  card.customer_name = "  ";
  int id = 0;
  std::string message;
  EXPECT_FALSE(db_.SaveMeasurement(card, id, message));
  EXPECT_EQ(message, "Customer name is required for measurement card.");
  EXPECT_EQ(Count("measurements"), 0);

  card.customer_name = "Otieno";
  card.garment_type = "Uniform";
  int first = 0;
  int second = 0;
  // The new ids come back through first and second while card.id stays unset here, so each save
  // inserts a row even for the same name and garment.
  ASSERT_TRUE(db_.SaveMeasurement(card, first, message));
  ASSERT_TRUE(db_.SaveMeasurement(card, second, message));
  EXPECT_NE(first, second);
  EXPECT_EQ(Count("measurements"), 2);
}

}  // namespace
}  // namespace zalefi::testing
