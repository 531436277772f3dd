// Tickets handed over with money still owing: who let each one go, when,
// with what balance and why. The balance itself stays on the ticket, owing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

struct TBalanceRelease {
  std::int64_t id = 0;
  int order_id = 0;
  std::string ticket_no;
  double balance = 0;  // what the ticket still owed when it was handed over
  std::string released_by;  // the signed-in staff user; empty when staff access is off
  std::string released_at;  // local "yyyy-mm-dd hh:nn:ss"
  std::string reason;
};

void EnsureBalanceReleases(TLaundryDB& db);

// Adds one record; the caller holds the write transaction of the collection.
void AppendBalanceRelease(TLaundryDB& db, const TBalanceRelease& release);

// One ticket's releases, oldest first.
std::vector<TBalanceRelease> ListBalanceReleases(TLaundryDB& db, int order_id);

// Whether moving the ticket to this stage hands it over with money owing:
// the stage is "Collected" (any spelling the workflow accepts), the ticket
// was not collected before, and the balance is not being settled with the move.
bool LeavesBalanceOwed(const TOrderRecord& current, const std::string& stage, bool settle);

}  // namespace zalefi::udb
