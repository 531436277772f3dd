// Everything that happened to one ticket, oldest first, gathered from the
// tables that record it: the stage changes, the payment ledger, balance
// releases, amendments, the void and re-issue records and the messages to
// the customer. Tickets from before
// stage changes were recorded show what the store knows of them.
#pragma once

#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

// Kinds of history events.
inline constexpr const char* kHistoryTaken = "taken";
inline constexpr const char* kHistoryStage = "stage";
inline constexpr const char* kHistoryPayment = "payment";  // deposit, payment, settlement, opening
inline constexpr const char* kHistoryRefund = "refund";
inline constexpr const char* kHistoryTransferOut = "transfer_out";
inline constexpr const char* kHistoryTransferIn = "transfer_in";
inline constexpr const char* kHistoryRelease = "release";
inline constexpr const char* kHistoryAmend = "amend";
inline constexpr const char* kHistoryVoid = "void";
inline constexpr const char* kHistoryReissue = "reissue";
inline constexpr const char* kHistoryMessage = "message";  // a message to the customer

struct THistoryEvent {
  std::string at;  // local "yyyy-mm-dd hh:nn:ss"
  std::string kind;
  std::string by;    // the staff user; empty when unknown or staff access was off
  std::string text;  // one line for the ticket sheet
  // The details of the kinds that have them; empty (or not has_amount) otherwise.
  bool has_amount = false;
  double amount = 0;
  std::string method;
  std::string reference;
  std::string payment_kind;  // the ledger kind of a "payment" event
  std::string from_status;
  std::string to_status;
  std::string field;
  std::string before_value;
  std::string after_value;
  std::string reason;
  std::string ticket_no;  // the other ticket of a transfer or re-issue
  std::string channel;    // a message's channel, recipient, kind and state
  std::string recipient;
  std::string message_kind;
  std::string state;
};

// The ticket's history, oldest first (events of the same moment in the
// order they happen: taken, stage, money, amendments, void). False when no
// ticket has that id.
bool ReadOrderHistory(TLaundryDB& db, int order_id, TOrderRecord& order,
                      std::vector<THistoryEvent>& events);

}  // namespace zalefi::udb
