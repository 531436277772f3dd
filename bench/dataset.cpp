/*
 * Fills a laundry database with made-up but repeatable rows. The store class creates the schema
 * first, then a plain SQLite connection inserts services, orders and measurement cards inside one
 * transaction. A single random generator feeds DrawDate and the field picks in turn, so adding,
 * dropping or moving a draw changes the rows after it even under the same seed. All order dates
 * are drawn and sorted before ticket numbers are handed out, because the numbers have to rise with
 * creation time.
 */
#include "bench/dataset.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "udb/laundry_db.h"
#include "udb/vocabulary.h"

namespace zalefi::bench {
namespace {

// One priced service; turnaround is in hours and is added to the creation time to get the due
// date. The strings are pasted into SQL without escaping, so a single quote in one would break the
// insert.
struct TCatalogueItem {
  const char* name;
  const char* category;
  const char* unit;
  double price;
  int turnaround;
};

// Position matters: an order stores its index here plus one as service_id. The write benchmarks
// also pick ids with 1 + i % 12, so a change in the number of entries has to be carried over
// there.
constexpr std::array<TCatalogueItem, 12> kCatalogue{{
    {"Wash & Fold", "Laundry", "Kg", 150, 24},
    {"Duvet Wash", "Laundry", "Piece", 800, 48},
    {"Suit Dry Clean", "Dry Cleaning", "Suit", 650, 48},
    {"Dress Dry Clean", "Dry Cleaning", "Piece", 500, 48},
    {"Coat Dry Clean", "Dry Cleaning", "Piece", 700, 72},
    {"Shirt Press", "Pressing", "Piece", 80, 12},
    {"Trouser Press", "Pressing", "Pair", 100, 12},
    {"Bespoke Suit", "Tailoring", "Suit", 12000, 240},
    {"Kitenge Dress Sewing", "Tailoring", "Piece", 2500, 168},
    {"Trouser Hemming", "Alteration", "Pair", 300, 24},
    {"Zip Repair", "Alteration", "Piece", 250, 24},
    {"Curtain Wash", "Laundry", "Kg", 200, 48},
}};

// Both name lists are pasted unescaped into the measurements insert, so keep apostrophes out of
// them.
constexpr std::array<const char*, 16> kFirstNames{
    "Amina", "Brian", "Cynthia", "David", "Esther", "Felix", "Grace", "Hassan",
    "Irene", "James", "Wanjiku", "Otieno", "Njeri", "Kamau", "Achieng", "Mutua"};
constexpr std::array<const char*, 12> kLastNames{
    "Odhiambo", "Mwangi", "Kariuki", "Wambui", "Ochieng", "Kiptoo",
    "Njoroge", "Atieno", "Mutiso", "Chebet", "Omondi", "Wafula"};
constexpr std::array<const char*, 6> kStages{"Received", "Washing", "Ironing",
                                             "Tailoring", "Ready", "Collected"};
constexpr std::array<const char*, 4> kMethods{"M-Pesa", "Cash", "Card", "Bank"};

// Accepts SQLITE_ROW and SQLITE_DONE as well as SQLITE_OK, so one check serves open, exec, prepare
// and step. The message is the connection's latest error, so call this before using the connection
// again.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

void Exec(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// Finalizes the statement on each way out of the scope, including an exception from Check.
// Finalizing a null pointer does nothing, so a failed prepare needs no special case.
struct TStatementGuard {
  sqlite3_stmt* stmt = nullptr;
  ~TStatementGuard() { sqlite3_finalize(stmt); }
};

// A date in [first, last] where `current_share` of the draws fall in last's year.
udb::TLocalDateTime DrawDate(std::mt19937& rng, const udb::TLocalDateTime& today,
                             double current_share) {
  const udb::TLocalDateTime year_start{today.year, 1, 1, 0, 0, 0};
  const udb::TLocalDateTime span_start{today.year - 2, 1, 1, 0, 0, 0};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool current = unit(rng) < current_share;
  const udb::TLocalDateTime from = current ? year_start : span_start;
  // Both ends of the range are inclusive. For a today in 2026 the older span runs from 1 January
  // 2024 for 731 days, so the largest offset is 730, which lands on 31 December 2025; without the
  // -1 it would spill into the current year.
  const std::int64_t days = current ? udb::DaysBetween(today, year_start)
                                    : udb::DaysBetween(year_start, span_start) - 1;
  std::uniform_int_distribution<std::int64_t> day(0, days);
  // Minutes since midnight, 420 to 1200, so times fall between 07:00 and 20:00 plus up to 59
  // seconds.
  std::uniform_int_distribution<int> minute(7 * 60, 20 * 60);
  udb::TLocalDateTime t = udb::AddDays(from, day(rng));
  const int m = minute(rng);
  t.hour = m / 60;
  t.minute = m % 60;
  t.second = static_cast<int>(rng() % 60);
  return t;
}

struct TDraft {
  udb::TLocalDateTime created;
  std::string ticket;
};

}  // namespace

// Needs a plan.orders that is not negative, since it becomes the vector's size. A failing SQLite
// call that goes through Check leaves here as std::runtime_error.
void BuildDataset(const std::string& db_path, const TDatasetPlan& plan,
                  const udb::TLocalDateTime& today) {
  { udb::TLaundryDB store(db_path); }  // schema and settings row, exactly as the program makes them

  sqlite3* db = nullptr;
  Check(sqlite3_open(db_path.c_str(), &db), db, "open");
  std::mt19937 rng(plan.seed);

  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN;");
  for (const auto& item : kCatalogue) {
    char sql[512];
    std::snprintf(sql, sizeof sql,
                  "INSERT INTO services (name, category, unit, unit_price, turnaround_hrs, active) "
                  "VALUES ('%s', '%s', '%s', %.2f, %d, 1);",
                  item.name, item.category, item.unit, item.price, item.turnaround);
    Exec(db, sql);
  }

  // Tickets are numbered per year in creation order, as the counter would have.
  std::vector<TDraft> drafts(static_cast<std::size_t>(plan.orders));
  for (auto& d : drafts) d.created = DrawDate(rng, today, plan.current_year_share);
  // Compares the formatted text, so it relies on that text sorting in the same order as the dates.
  std::sort(drafts.begin(), drafts.end(), [](const TDraft& a, const TDraft& b) {
    return udb::FormatDateTime(a.created) < udb::FormatDateTime(b.created);
  });
  // Year 0 matches no draft, so the first one always starts a sequence. Restarting on a change of
  // year works only because the drafts are sorted.
  int year = 0;
  int sequence = 0;
  for (auto& d : drafts) {
    if (d.created.year != year) {
      year = d.created.year;
      sequence = 0;
    }
    char ticket[32];
    // %.3d pads to at least three digits and does not cut longer numbers: LW-2026-007, later
    // LW-2026-1000.
    std::snprintf(ticket, sizeof ticket, "LW-%04d-%.3d", year, ++sequence);
    d.ticket = ticket;
  }

  TStatementGuard insert;
  Check(sqlite3_prepare_v2(
            db,
            "INSERT INTO orders (ticket_no, customer_name, customer_phone, service_id, "
            "service_name, category, qty, unit_price, total_amount, paid_amount, balance_amount, "
            "payment_method, mpesa_ref, garment_notes, hanger_bin, status, due_date, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
            "?15, ?16, ?17, ?18, ?19);",
            -1, &insert.stmt, nullptr),
        db, "prepare orders");

  std::uniform_int_distribution<std::size_t> pick_service(0, kCatalogue.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_first(0, kFirstNames.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_last(0, kLastNames.size() - 1);
  std::uniform_int_distribution<int> phone_tail(0, 9999999);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const auto& d : drafts) {
    const std::size_t s = pick_service(rng);
    const auto& item = kCatalogue[s];
    // Weighed services get a fractional quantity from 1 to 10, the others a whole number from 1 to
    // 4.
    const double qty = std::string(item.unit) == "Kg" ? udb::RoundMoney(1 + unit(rng) * 9)
                                                      : static_cast<double>(1 + rng() % 4);
    const double total = udb::RoundMoney(qty * item.price);
    const double share = unit(rng);
    // About half the tickets are paid in full, 30% half paid and 20% unpaid. Three suits at 650
    // total 1950; a share of 0.6 gives 975 paid and a balance of 975.
    const double paid = share < 0.5 ? total : udb::RoundMoney(total * (share < 0.8 ? 0.5 : 0.0));
    const std::int64_t age = udb::DaysBetween(today, d.created);
    // Tickets older than 30 days are nearly all Collected, with about 3% left at Ready. Newer
    // ones, day 30 included, take any of the six stages with about equal chance.
    const char* stage = age > 30 ? (unit(rng) < 0.97 ? "Collected" : "Ready")
                                 : kStages[rng() % kStages.size()];
    const std::string created = udb::FormatDateTime(d.created);
    const std::string due = udb::FormatDate(udb::AddHours(d.created, item.turnaround));
    char phone[16];
    // The tail has at most seven digits and is padded to eight, so 5 becomes 0700000005.
    std::snprintf(phone, sizeof phone, "07%08d", phone_tail(rng));
    const std::string customer =
        std::string(kFirstNames[pick_first(rng)]) + " " + kLastNames[pick_last(rng)];
    const std::string method = kMethods[rng() % kMethods.size()];
    const std::string rack = "Rack " + std::string(1, static_cast<char>('A' + rng() % 6)) + "-" +
                             std::to_string(1 + rng() % 40);

    // A statement that has been stepped must be reset before it accepts new bindings. Old bindings
    // survive a reset, but all 19 are replaced below.
    sqlite3_reset(insert.stmt);
    // SQLITE_TRANSIENT makes SQLite copy the text, which the strings local to this iteration need.
    // SQLITE_STATIC is used for literals and catalogue text, which outlive the statement.
    sqlite3_bind_text(insert.stmt, 1, d.ticket.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 2, customer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 3, phone, -1, SQLITE_TRANSIENT);
    // Assumes the catalogue rows received ids 1 to 12 in insertion order.
    sqlite3_bind_int(insert.stmt, 4, static_cast<int>(s) + 1);
    sqlite3_bind_text(insert.stmt, 5, item.name, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.stmt, 6, item.category, -1, SQLITE_STATIC);
    sqlite3_bind_double(insert.stmt, 7, qty);
    sqlite3_bind_double(insert.stmt, 8, item.price);
    sqlite3_bind_double(insert.stmt, 9, total);
    sqlite3_bind_double(insert.stmt, 10, paid);
    sqlite3_bind_double(insert.stmt, 11, udb::RoundMoney(total - paid));
    sqlite3_bind_text(insert.stmt, 12, method.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 13, method == "M-Pesa" ? "QK7H2LM9PX" : "", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.stmt, 14, "Handle with care", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.stmt, 15, rack.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 16, stage, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.stmt, 17, due.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 18, created.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.stmt, 19, created.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert.stmt), db, "insert order");
  }

  // One card per hundred orders but at least 50: 1000 orders give 50 cards, 20000 give 200. The
  // loop index goes into the phone number, which keeps the cards' numbers distinct.
  for (int i = 0; i < std::max(50, plan.orders / 100); ++i) {
    char sql[512];
    std::snprintf(sql, sizeof sql,
                  "INSERT INTO measurements (customer_name, customer_phone, garment_type, chest, "
                  "waist, notes, updated_at) VALUES ('%s %s', '0712%06d', '%s', '38\"', '32\"', "
                  "'', '%s');",
                  kFirstNames[pick_first(rng)], kLastNames[pick_last(rng)], i,
                  i % 2 ? "Suit" : "Dress",
                  udb::FormatDateTime(DrawDate(rng, today, plan.current_year_share)).c_str());
    Exec(db, sql);
  }
  // The checkpoint has to follow COMMIT, as it cannot run inside the open transaction. TRUNCATE
  // moves the log's pages into the database file and cuts the log to zero bytes.
  Exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
  sqlite3_close(db);
}

}  // namespace zalefi::bench
