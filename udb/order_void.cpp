// Voiding a ticket, with the refund of what was paid on it, and re-issuing
// it as a new ticket that the paid money is carried to. Every check that
// decides whether the ticket may be voided is made inside the write
// transaction, so two requests for one ticket can never both void it.
#include <optional>

#include "udb/order_corrections.h"
#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// The void, checked: the ticket (read inside the transaction), its reason and
// the refund to record (0 when none).
struct TCheckedVoid {
  TOrderRecord order;
  std::string reason;
  double refund = 0;
  std::string refund_method;
};

std::string PaidText(TLaundryDB& db, double paid) {
  return FormatMoney(paid, db.LoadSettings().currency);
}

// The refund a void records. With a re-issue, the refund is what is not
// carried, so it may be left out; a plain void of a paid ticket needs one.
TCorrectionResult CheckRefund(TLaundryDB& db, const TRefundRequest& refund, double paid,
                              bool required, TCheckedVoid& checked) {
  const double amount = refund.given ? RoundMoney(refund.amount) : 0.0;
  // Negated so that an amount that is not a number is refused as well.
  if (refund.given && !(amount >= 0)) {
    return {TCorrectionOutcome::kRefused, "The refund amount must be greater than zero."};
  }
  if (amount > paid + kOwedThreshold) {
    return {TCorrectionOutcome::kRefused,
            "The refund is more than was paid on this ticket (" + PaidText(db, paid) + ")."};
  }
  if (required && paid > kOwedThreshold && !(amount > kOwedThreshold)) {
    return {TCorrectionOutcome::kRefused,
            "This ticket has " + PaidText(db, paid) +
                " paid: give a refund of more than zero and up to that amount."};
  }
  checked.refund = amount > kOwedThreshold ? amount : 0.0;
  const std::string method = Trim(refund.method);
  checked.refund_method =
      checked.refund > 0 ? (method.empty() ? std::string("Cash") : NormalizePaymentMethod(method))
                         : std::string();
  return {};
}

// The checks every void makes, the ticket read inside the open transaction.
TCorrectionResult CheckVoid(TLaundryDB& db, const TVoidRequest& request, bool refund_required,
                            TCheckedVoid& checked) {
  if (!db.GetOrderById(request.order_id, checked.order)) {
    return {TCorrectionOutcome::kNotFound, kCorrectionTicketNotFound};
  }
  const std::optional<std::string> reason = CleanReason(request.reason);
  if (!reason) return {TCorrectionOutcome::kRefused, kReasonRequired};
  checked.reason = *reason;
  if (IsOrderVoided(db, checked.order.id)) return {TCorrectionOutcome::kConflict, kTicketIsVoid};
  return CheckRefund(db, request.refund, checked.order.paid_amount, refund_required, checked);
}

// The refund's ledger entry and the void record.
void WriteVoid(TLaundryDB& db, const TCheckedVoid& checked, const std::string& now_text,
               int reissued_as) {
  const TOrderRecord& order = checked.order;
  if (checked.refund > 0) {
    AppendPayment(db, {0, order.id, order.ticket_no, -checked.refund, checked.refund_method, "",
                       kPaymentRefund, now_text, db.ActingStaff()});
  }
  AppendOrderVoid(db, {order.id, order.ticket_no, checked.reason, db.ActingStaff(), now_text,
                       checked.refund, checked.refund_method, reissued_as});
}

}  // namespace

TCorrectionResult VoidOrder(TLaundryDB& db, const TVoidRequest& request, TOrderRecord& order) {
  TWriteTransaction transaction(db);
  TCheckedVoid checked;
  if (TCorrectionResult refusal = CheckVoid(db, request, true, checked); !refusal.Done()) {
    return refusal;
  }
  WriteVoid(db, checked, FormatDateTime(db.Now()), 0);
  transaction.Commit();
  order = checked.order;
  return {};
}

TCorrectionResult ReissueOrder(TLaundryDB& db, const TVoidRequest& request, TOrderIntake intake,
                               TOrderRecord& new_order, TOrderRecord& voided) {
  TWriteTransaction transaction(db);
  TCheckedVoid checked;
  if (TCorrectionResult refusal = CheckVoid(db, request, false, checked); !refusal.Done()) {
    return refusal;
  }
  const TOrderRecord& old_order = checked.order;
  const double carried = RoundMoney(old_order.paid_amount - checked.refund);
  intake.carried_amount = carried > kOwedThreshold ? carried : 0.0;
  intake.carried_from_ticket = old_order.ticket_no;

  // CreateOrder's own transaction joins this one: a refusal or an error in
  // it leaves the old ticket as it was.
  std::string message;
  if (!db.CreateOrder(intake, new_order, message)) return {TCorrectionOutcome::kRefused, message};

  const std::string now_text = FormatDateTime(db.Now());
  if (intake.carried_amount > 0) {
    AppendPayment(db, {0, old_order.id, old_order.ticket_no, -intake.carried_amount,
                       old_order.payment_method, new_order.ticket_no, kPaymentTransferOut,
                       now_text, db.ActingStaff()});
  }
  WriteVoid(db, checked, now_text, new_order.id);
  transaction.Commit();
  voided = old_order;
  return {};
}

}  // namespace zalefi::udb
