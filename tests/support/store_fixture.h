// A laundry store in a fresh folder with a clock the test sets by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "udb/laundry_db.h"

namespace zalefi::testing {

class TStoreTest : public ::testing::Test {
 protected:
  // The clock captures this and reads now_ at each call, so SetNow takes effect on the store that
  // is already open.
  TStoreTest() : db_(dir_.file("data/laundry_pos.sqlite3"), [this] { return now_; }) {}

  void SetNow(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    now_ = udb::TLocalDateTime{year, month, day, hour, minute, second};
  }

  // A custom-service intake with the money parts that most tests vary.
  static udb::TOrderIntake Custom(double qty, double unit_price, double paid = 0,
                                  const std::string& service = "Wash & fold") {
    udb::TOrderIntake in;
    in.customer_name = "Amina Otieno";
    in.service_name = service;
    in.qty = qty;
    in.unit_price = unit_price;
    in.amount_paid = paid;
    return in;
  }

  // Uses EXPECT because ASSERT needs a function returning void. After a failure the test goes on
  // with whatever order CreateOrder left.
  udb::TOrderRecord MustCreate(const udb::TOrderIntake& intake) {
    udb::TOrderRecord order;
    std::string message;
    EXPECT_TRUE(db_.CreateOrder(intake, order, message)) << message;
    return order;
  }

  int MustSaveService(const std::string& name, double price, int turnaround_hrs,
                      bool active = true) {
    int id = 0;
    std::string message;
    EXPECT_TRUE(db_.SaveService(0, name, "Dry clean", "pcs", price, turnaround_hrs, active, id,
                                message))
        << message;
    return id;
  }

  std::int64_t Count(const std::string& table) {
    // The table name is joined into the text because SQL parameters can stand for values but not
    // for names.
    return db_.Query("SELECT COUNT(*) AS cnt FROM " + table + ";")->Int64("cnt");
  }

  // Member order matters: the store is built last, from the folder and the clock's time, and is
  // destroyed first, while both still exist.
  TTempDir dir_;
  // A fixed start keeps results independent of the day the tests run.
  udb::TLocalDateTime now_{2026, 3, 14, 13, 0, 0};
  udb::TLaundryDB db_;
};

}  // namespace zalefi::testing
