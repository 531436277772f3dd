/*
 * Builds one ticket's timeline by reading each table that records something about it and turning
 * the rows into events with a ready-made line of text. ReadOrderHistory loads the ticket and the
 * currency once, then passes them to the Add helpers, which all put their events in the same
 * vector. The order of those calls is part of the result: the closing sort is stable and looks
 * only at the time, so events of the same second keep the order in which they were added.
 */
#include "udb/order_history.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "udb/balance_releases.h"
#include "udb/message_outbox.h"
#include "udb/order_corrections.h"
#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// Fills the four members common to all events. The detail members keep their defaults, so a caller
// must set those its kind needs, including has_amount next to amount.
THistoryEvent Event(std::string at, std::string kind, std::string by, std::string text) {
  THistoryEvent event;
  event.at = std::move(at);
  event.kind = std::move(kind);
  event.by = std::move(by);
  event.text = std::move(text);
  return event;
}

// The amendable details as the ticket sheet names them.
std::string FieldLabel(const std::string& field) {
  if (field == "customer_name") return "Customer name";
  if (field == "customer_phone") return "Customer phone";
  if (field == "due_date") return "Due date";
  if (field == "garment_notes") return "Garment notes";
  if (field == "hanger_bin") return "Hanger / bin";
  // A field without a label here is shown under its stored name, so its change still appears in
  // the history.
  return field;
}

// Expects `money` already formatted without a sign, because the wording carries the direction: a
// ledger entry of -20 reads as a refund of 20. A kind not named here falls through to the general
// payment line.
std::string PaymentText(const TPaymentEntry& entry, const std::string& money) {
  if (entry.kind == kPaymentDeposit) return "Deposit of " + money + " (" + entry.method + ")";
  if (entry.kind == kPaymentSettlement) return "Balance settled: " + money + " (" + entry.method + ")";
  if (entry.kind == kPaymentOpening) return "Paid before payments were itemised: " + money;
  if (entry.kind == kPaymentRefund) return "Refund of " + money + " (" + entry.method + ")";
  if (entry.kind == kPaymentTransferOut) return money + " carried to " + entry.reference;
  if (entry.kind == kPaymentTransferIn) return money + " carried from " + entry.reference;
  return "Payment of " + money + " (" + entry.method + ")";
}

// Deposits, settlements, opening entries and unknown kinds all become the payment kind. AddMoney
// keeps the exact ledger kind in payment_kind, so the distinction is not lost.
std::string HistoryKindOf(const std::string& ledger_kind) {
  if (ledger_kind == kPaymentRefund) return kHistoryRefund;
  if (ledger_kind == kPaymentTransferOut) return kHistoryTransferOut;
  if (ledger_kind == kPaymentTransferIn) return kHistoryTransferIn;
  return kHistoryPayment;
}

void AddTakenAndStages(TLaundryDB& db, const TOrderRecord& order,
                       std::vector<THistoryEvent>& events) {
  const std::vector<TStageChange> changes = ListStageChanges(db, order.id);
  // Only the first row is examined, so this relies on the changes being listed oldest first. A
  // ticket whose first row already moves it from one stage to another gets its taken event from
  // created_at instead.
  const bool taken_recorded =
      !changes.empty() && changes.front().from_status.empty();
  if (!taken_recorded) {
    // A ticket from before stage changes were recorded: taken when created, by someone unknown.
    events.push_back(Event(order.created_at, kHistoryTaken, "", "Ticket taken"));
  }
  for (const TStageChange& change : changes) {
    THistoryEvent event = Event(change.changed_at, "", change.changed_by, "");
    if (change.from_status.empty()) {
      event.kind = kHistoryTaken;
      event.text = "Ticket taken";
    } else {
      event.kind = kHistoryStage;
      event.text = "Moved from " + change.from_status + " to " + change.to_status;
      event.from_status = change.from_status;
    }
    // Set for the taken row as well, where it tells the stage the ticket started in. The event
    // made up from created_at has no such stage.
    event.to_status = change.to_status;
    events.push_back(std::move(event));
  }
}

void AddMoney(TLaundryDB& db, const TOrderRecord& order, const std::string& currency,
              std::vector<THistoryEvent>& events) {
  for (const TPaymentEntry& entry : ListOrderPayments(db, order.id)) {
    THistoryEvent event =
        Event(entry.paid_at, HistoryKindOf(entry.kind), entry.staff_user,
              PaymentText(entry, FormatMoney(std::abs(entry.amount), currency)));
    event.has_amount = true;
    // The amount keeps the ledger's sign while the text uses the absolute value, so refunds and
    // outgoing transfers count as negative for whoever reads the events.
    event.amount = entry.amount;
    event.method = entry.method;
    event.reference = entry.reference;
    event.payment_kind = entry.kind;
    if (entry.kind == kPaymentTransferOut || entry.kind == kPaymentTransferIn) {
      event.ticket_no = entry.reference;
    }
    events.push_back(std::move(event));
  }
  // Releases are added after the ledger entries, so a payment taken in the same second as the
  // handover is listed before it. The amount here is the balance still owed, not money received,
  // so it must not be summed with the payments.
  for (const TBalanceRelease& release : ListBalanceReleases(db, order.id)) {
    THistoryEvent event =
        Event(release.released_at, kHistoryRelease, release.released_by,
              "Handed over with " + FormatMoney(release.balance, currency) + " owing");
    event.has_amount = true;
    event.amount = release.balance;
    event.reason = release.reason;
    events.push_back(std::move(event));
  }
}

void AddAmendments(TLaundryDB& db, const TOrderRecord& order,
                   std::vector<THistoryEvent>& events) {
  // An amendment of two fields has two rows and so gives two events with their own old and new
  // values. The quotes in the text keep an empty value visible.
  for (const TOrderAmendment& a : ListOrderAmendments(db, order.id)) {
    THistoryEvent event = Event(a.changed_at, kHistoryAmend, a.changed_by,
                                FieldLabel(a.field) + " changed from \"" + a.before_value +
                                    "\" to \"" + a.after_value + "\"");
    event.field = a.field;
    event.before_value = a.before_value;
    event.after_value = a.after_value;
    event.reason = a.reason;
    events.push_back(std::move(event));
  }
}

// An id without a ticket gives an empty number instead of failing the whole history.
std::string TicketNoOf(TLaundryDB& db, int order_id) {
  TOrderRecord order;
  return db.GetOrderById(order_id, order) ? order.ticket_no : std::string();
}

// A ticket can stand at either end of a re-issue, or at both. If A was replaced by B and B by C,
// the history of B shows the re-issue of A, its own voiding and the re-issue as C.
void AddVoidAndReissue(TLaundryDB& db, const TOrderRecord& order, const std::string& currency,
                       std::vector<THistoryEvent>& events) {
  TOrderVoid replaced;
  if (ReadVoidReissuedAs(db, order.id, replaced)) {
    THistoryEvent event = Event(replaced.voided_at, kHistoryReissue, replaced.voided_by,
                                "Re-issue of " + replaced.ticket_no);
    event.reason = replaced.reason;
    event.ticket_no = replaced.ticket_no;
    // Shown first: the replacement is taken as part of the re-issue.
    events.insert(events.begin(), std::move(event));
  }
  TOrderVoid record;
  if (!ReadOrderVoid(db, order.id, record)) return;
  THistoryEvent voided = Event(record.voided_at, kHistoryVoid, record.voided_by, "Voided");
  voided.has_amount = record.refund_amount > 0;
  // Positive here, whereas the ledger's refund event for the same money is negative. Both appear
  // in the history, so totals must take only one of them.
  voided.amount = record.refund_amount;
  voided.method = record.refund_method;
  voided.reason = record.reason;
  if (record.refund_amount > 0) {
    voided.text += " with a refund of " + FormatMoney(record.refund_amount, currency);
  }
  events.push_back(std::move(voided));
  // Uses the time of the void itself, so only being added after the voided event keeps it behind
  // that event once sorted.
  if (record.reissued_as > 0) {
    const std::string new_ticket = TicketNoOf(db, record.reissued_as);
    THistoryEvent event =
        Event(record.voided_at, kHistoryReissue, record.voided_by, "Re-issued as " + new_ticket);
    event.reason = record.reason;
    event.ticket_no = new_ticket;
    events.push_back(std::move(event));
  }
}

std::string MessageKindLabel(const std::string& kind) {
  if (kind == "ready") return "Ready message";
  if (kind == "reminder") return "Reminder";
  if (kind == "storage") return "Storage notice";
  return "Message";
}

// Each message about the ticket at the moment it went, or was queued when it
// has not gone (yet).
void AddMessages(TLaundryDB& db, const TOrderRecord& order, std::vector<THistoryEvent>& events) {
  for (const TOutboxMessage& m : ListTicketMessages(db, order.id)) {
    // Both the state and the time are required. A row marked sent without a time falls back to
    // created_at, since an empty time would sort before everything else.
    const bool sent = m.state == "sent" && !m.sent_at.empty();
    std::string text = MessageKindLabel(m.kind) + " " + m.state + " by " + m.channel;
    if (!m.recipient.empty()) text += " to " + m.recipient;
    if (m.state == "failed" && !m.last_error.empty()) text += ": " + m.last_error;
    THistoryEvent event =
        Event(sent ? m.sent_at : m.created_at, kHistoryMessage, m.created_by, std::move(text));
    event.channel = m.channel;
    event.recipient = m.recipient;
    event.message_kind = m.kind;
    event.state = m.state;
    events.push_back(std::move(event));
  }
}

}  // namespace

// The list is emptied before the lookup, so an unknown id leaves no events from an earlier call
// behind.
bool ReadOrderHistory(TLaundryDB& db, int order_id, TOrderRecord& order,
                      std::vector<THistoryEvent>& events) {
  events.clear();
  if (!db.GetOrderById(order_id, order)) return false;
  const std::string currency = db.LoadSettings().currency;
  AddTakenAndStages(db, order, events);
  AddMoney(db, order, currency, events);
  AddAmendments(db, order, events);
  AddVoidAndReissue(db, order, currency, events);
  AddMessages(db, order, events);
  // Comparing the times as text gives the right order because they are fixed-width and
  // zero-padded, largest unit first: 09:59:59 sorts before 10:00:00. A plain sort could shuffle
  // events of the same second, for example putting a void before its refund.
  std::stable_sort(events.begin(), events.end(),
                   [](const THistoryEvent& a, const THistoryEvent& b) { return a.at < b.at; });
  return true;
}

}  // namespace zalefi::udb
