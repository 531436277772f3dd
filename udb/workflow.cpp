// Moving an order through the workflow stages, and taking payments on it.
#include <algorithm>

#include "udb/balance_releases.h"
#include "udb/laundry_db.h"
#include "udb/message_rules.h"
#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kTicketNotFound = "Ticket not found.";

// Anything not above zero, including negative zero and not-a-number, comes back as plain 0, so a
// balance that rounding pushed below zero is never stored as negative.
double NonNegative(double amount) { return amount > 0 ? amount : 0.0; }

}  // namespace

// Works in two halves: the first checks the input and settles the new values without writing, the
// second writes them in one transaction. A refusal sets message and leaves order untouched.
bool TLaundryDB::UpdateOrderStatus(int id, const std::string& stage,
                                   const std::string& hanger_bin, bool settle,
                                   const std::string& payment_method,
                                   const std::string& payment_ref, TOrderRecord& order,
                                   std::string& message, const std::string* release_reason) {
  TOrderRecord current;
  // current keeps the order as it stood before the move. The settled amount, the release and the
  // messages below are all worked out from it, so it must not be updated along the way.
  if (!GetOrderById(id, current)) {
    message = kTicketNotFound;
    return false;
  }
  const std::string status = NormalizeStatus(stage);
  if (status.empty()) {
    message =
        "Invalid workflow status. Choose Received, Washing, Ironing, Tailoring, Ready, or "
        "Collected.";
    return false;
  }
  // A blank bin means "no change", so this call can replace a bin but not clear one.
  std::string bin = CleanText(hanger_bin);
  if (bin.empty()) bin = current.hanger_bin;

  double paid = current.paid_amount;
  double balance = current.balance_amount;
  std::string method = current.payment_method;
  std::string reference = current.mpesa_ref;
  // Method and reference describe the settling payment, so they change only
  // when one is actually taken.
  if (settle && current.balance_amount > kOwedThreshold) {
    // Settling pays the whole rest. With a total of 1000 and 400 already paid, paid becomes 1000,
    // the balance 0, and the ledger entry further down 600.
    paid = current.total_amount;
    balance = 0;
    if (!Trim(payment_method).empty()) method = NormalizePaymentMethod(payment_method);
    const std::string given_ref = CleanText(payment_ref);
    if (!given_ref.empty()) reference = ToUpperAscii(given_ref);
  }

  const std::string now_text = FormatDateTime(Now());
  // The order row, the ledger entry, the release and the queued messages are all written between
  // here and Commit, so they belong to one transaction. Every refusal has returned before it
  // opens.
  TWriteTransaction transaction(*this);
  ExecWrite(
      "UPDATE orders SET status = :st, hanger_bin = :hb, paid_amount = :paid, "
      "balance_amount = :bal, payment_method = :pm, mpesa_ref = :ref, updated_at = :ua "
      "WHERE id = :id;",
      {{"st", status},
       {"hb", bin},
       {"paid", RoundMoney(paid)},
       {"bal", NonNegative(RoundMoney(balance))},
       {"pm", method},
       {"ref", reference},
       {"ua", now_text},
       {"id", std::int64_t{id}}});
  // Without a settlement paid is unchanged, so this is 0 and no ledger entry is made.
  const double settled = RoundMoney(paid - current.paid_amount);
  if (settled > 0) {
    const std::string given_ref = CleanText(payment_ref);
    AppendPayment(*this, {0, id, current.ticket_no, settled, method,
                          given_ref.empty() ? "" : ToUpperAscii(given_ref), kPaymentSettlement,
                          now_text, ActingStaff()});
  }
  // A null reason means the caller asked for no release to be recorded. The amount entered is the
  // balance before the move.
  if (release_reason != nullptr && LeavesBalanceOwed(current, status, settle)) {
    AppendBalanceRelease(*this, {0, id, current.ticket_no, current.balance_amount, ActingStaff(),
                                 now_text, CleanNote(*release_reason)});
  }
  QueueMessagesForStageMove(*this, current, status);
  transaction.Commit();
  return GetOrderById(id, order);
}

// Takes a full or part payment and leaves the workflow stage alone. The refusals come first, and
// nothing is written until they have passed.
bool TLaundryDB::RecordPayment(int id, double amount, const std::string& payment_method,
                               const std::string& payment_ref, TOrderRecord& order,
                               std::string& message) {
  TOrderRecord current;
  if (!GetOrderById(id, current)) {
    message = kTicketNotFound;
    return false;
  }
  // Negated so that an amount that is not a number is refused as well.
  if (!(amount > kOwedThreshold)) {
    message = "Payment amount must be greater than zero.";
    return false;
  }
  if (current.balance_amount <= kOwedThreshold) {
    message = "This ticket is already fully paid.";
    return false;
  }

  // Paid stops at the total: with 700 of 1000 paid, an amount of 500 gives min(1200, 1000) = 1000,
  // a balance of 0, and 300 in the ledger.
  const double paid = std::min(RoundMoney(current.paid_amount + amount), current.total_amount);
  const double balance = NonNegative(RoundMoney(current.total_amount - paid));
  const std::string given_ref = CleanText(payment_ref);
  const std::string reference = given_ref.empty() ? current.mpesa_ref : ToUpperAscii(given_ref);

  // Here the method is replaced even when the text is blank, unlike in UpdateOrderStatus, which
  // then keeps the ticket's own.
  const std::string method = NormalizePaymentMethod(payment_method);
  const std::string now_text = FormatDateTime(Now());
  TWriteTransaction transaction(*this);
  ExecWrite(
      "UPDATE orders SET paid_amount = :paid, balance_amount = :bal, payment_method = :pm, "
      "mpesa_ref = :ref, updated_at = :ua WHERE id = :id;",
      {{"paid", paid},
       {"bal", balance},
       {"pm", method},
       {"ref", reference},
       {"ua", now_text},
       {"id", std::int64_t{id}}});
  // The ledger holds what the ticket took (an overpayment is capped at the
  // balance) and this payment's own reference, not the one the ticket kept.
  const double taken = RoundMoney(paid - current.paid_amount);
  if (taken > 0) {
    AppendPayment(*this, {0, id, current.ticket_no, taken, method,
                          given_ref.empty() ? "" : ToUpperAscii(given_ref), kPaymentPayment,
                          now_text, ActingStaff()});
  }
  transaction.Commit();
  return GetOrderById(id, order);
}

}  // namespace zalefi::udb
