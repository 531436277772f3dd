// Power cuts during a storm of counter work: every ticket, payment and stage
// change the store answered must still be there when the power comes back.
//
// The storm runs once through a file system that remembers what each file had
// synced; at many points it takes the image a power cut would leave (every
// write after a file's last sync thrown away). Each image is then opened as a
// store and must pass the integrity check and hold exactly the state after the
// last answered operation, or after the one in flight (a transaction is whole
// or absent).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/power_cut_vfs.h"
#include "tests/support/temp_dir.h"
#include "udb/laundry_db.h"

namespace zalefi::testing {
namespace {

// Every few file operations a cut is taken; enough to land inside commits, the
// syncs between them and the checkpoints, few enough to stay quick.
constexpr std::uint64_t kCutEvery = 5;
constexpr int kStormOperations = 60;

// The part of the store the counter's answers vouch for.
std::string StateOf(udb::TLaundryDB& db) {
  std::string state;
  for (auto rs = db.Query(
           "SELECT id, ticket_no, status, paid_amount, balance_amount FROM orders ORDER BY id;");
       !rs->Eof(); rs->Next()) {
    state += rs->Text("ticket_no") + " " + rs->Text("status") + " " + rs->Text("paid_amount") +
             "/" + rs->Text("balance_amount") + "\n";
  }
  auto ledger = db.Query("SELECT COUNT(*) AS n, COALESCE(SUM(amount), 0) AS total FROM payments;");
  return state + "payments " + ledger->Text("n") + " " + ledger->Text("total");
}

struct TCut {
  std::size_t answered;  // operations answered before the cut
  TPowerCutVfs::TDiskImage image;
};

struct TStorm {
  std::vector<std::string> states;  // states[k]: after k answered operations
  std::vector<TCut> cuts;
};

// One counter operation: creates, payments and stage changes in turn.
void RunOperation(udb::TLaundryDB& db, int step) {
  udb::TOrderRecord order;
  std::string message;
  const int existing = (step / 3) + 1;  // orders created so far
  bool ok = false;
  switch (step % 3) {
    case 0: {
      udb::TOrderIntake in;
      in.customer_name = "Customer " + std::to_string(step);
      in.service_name = "Wash & fold";
      in.qty = 1 + step % 4;
      in.unit_price = 150;
      in.amount_paid = 50;
      in.payment_method = "Cash";
      ok = db.CreateOrder(in, order, message);
      break;
    }
    case 1:
      ok = db.RecordPayment(1 + (step * 7) % existing, 20, "M-Pesa", "REF" + std::to_string(step),
                            order, message);
      break;
    default: {
      static const char* kStages[] = {"Washing", "Ironing", "Ready"};
      ok = db.UpdateOrderStatus(1 + (step * 5) % existing, kStages[(step / 3) % 3], "", false, "",
                                "", order, message);
      break;
    }
  }
  ASSERT_TRUE(ok) << "step " << step << ": " << message;
}

TStorm RunStorm(const std::string& db_path, const std::optional<std::string>& synchronous) {
  TStorm storm;
  TPowerCutVfs vfs;
  udb::TLaundryDB db(db_path);
  if (synchronous) db.ExecDirect("PRAGMA synchronous=" + *synchronous + ";");
  // Small checkpoints, so that cuts also land while the log is copied into the
  // database and while the log starts over; still a few commits apart, or
  // every commit would be synced by its own checkpoint whatever the setting.
  db.ExecDirect("PRAGMA wal_autocheckpoint=16;");
  storm.states.push_back(StateOf(db));
  vfs.OnOperation([&](std::uint64_t operation) {
    if (operation % kCutEvery == 0) {
      storm.cuts.push_back({storm.states.size() - 1, vfs.SurvivingImage()});
    }
  });
  for (int step = 0; step < kStormOperations; ++step) {
    RunOperation(db, step);
    if (::testing::Test::HasFatalFailure()) break;
    storm.states.push_back(StateOf(db));
  }
  vfs.OnOperation(nullptr);
  return storm;
}

struct TOutcome {
  std::size_t cuts = 0;
  std::size_t lost = 0;  // cuts that came back without an answered operation
  std::vector<std::string> faults;
};

TOutcome CutPowerThroughStorm(const TTempDir& dir,
                              const std::optional<std::string>& synchronous) {
  const std::string live = dir.file("live");
  const TStorm storm = RunStorm(live + "/laundry_pos.sqlite3", synchronous);
  // The checks open hundreds of stores; through this file system their syncs
  // do not wait for the disk.
  const TPowerCutVfs checks(/*watch_files=*/false);
  TOutcome outcome;
  for (std::size_t i = 0; i < storm.cuts.size(); ++i) {
    const TCut& cut = storm.cuts[i];
    const std::string folder = dir.file("cut" + std::to_string(i));
    TPowerCutVfs::WriteImage(cut.image, live, folder);
    udb::TLaundryDB reopened(folder + "/laundry_pos.sqlite3");
    const std::string integrity = reopened.Query("PRAGMA integrity_check;")->Text("integrity_check");
    if (integrity != "ok") outcome.faults.push_back("cut " + std::to_string(i) + ": " + integrity);
    const std::string state = StateOf(reopened);
    const bool whole = state == storm.states[cut.answered] ||
                       (cut.answered + 1 < storm.states.size() &&
                        state == storm.states[cut.answered + 1]);
    ++outcome.cuts;
    if (!whole) ++outcome.lost;
  }
  return outcome;
}

TEST(PowerCut, EveryAnsweredTicketPaymentAndStageChangeSurvives) {
  TTempDir dir;
  const TOutcome outcome = CutPowerThroughStorm(dir, std::nullopt);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_GT(outcome.cuts, 30u);
  EXPECT_TRUE(outcome.faults.empty()) << outcome.faults.front();
  EXPECT_EQ(outcome.lost, 0u) << "answered operations lost at " << outcome.lost << " of "
                              << outcome.cuts << " cuts";
}

// The same storm with synchronous=NORMAL loses answered work: proof that the
// cuts above land where a weaker setting would show.
TEST(PowerCut, LogNotSyncedAtEveryCommitLosesAnsweredWork) {
  TTempDir dir;
  const TOutcome outcome = CutPowerThroughStorm(dir, std::string("NORMAL"));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_TRUE(outcome.faults.empty()) << outcome.faults.front();
  EXPECT_GT(outcome.lost, 0u);
}

}  // namespace
}  // namespace zalefi::testing
