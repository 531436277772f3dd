/*
 * Turns request bodies and queries into calls of the udb correction functions and their results
 * into JSON answers. A correction runs first; a refusal returns at once through Refusal, so audit
 * events are written only for corrections that were done. Void and re-issue then read the stored
 * void record back, so that the audit trail tells what was recorded and not what was asked for.
 * The history route only reads and writes no audit event.
 */
#include "uapi/correction_routes.h"

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "uapi/laundry_routes.h"
#include "uapi/order_objects.h"
#include "udb/order_corrections.h"
#include "udb/order_history.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {


THttpResponse Ok(const TJson& body) { return SendJson(200, JsonText(body)); }

TJson OkObject() {
  TJson j;
  j["ok"] = true;
  return j;
}

// Meant for results whose Done() is false. The switch has no default label, so a compiler can warn
// about an outcome added later; until it gets a case of its own it is answered with 400.
THttpResponse Refusal(const udb::TCorrectionResult& result) {
  switch (result.outcome) {
    case udb::TCorrectionOutcome::kNotFound:
      return SendError(404, result.message);
    case udb::TCorrectionOutcome::kConflict:
      return SendError(409, result.message);
    case udb::TCorrectionOutcome::kRefused:
    case udb::TCorrectionOutcome::kDone:
      break;
  }
  return SendError(400, result.message);
}

// With no id in the body the ticket number becomes 0, which is passed on for the udb function to
// judge.
int TicketId(const TJsonBody& body) { return JsonInt(body, {"order_id", "id"}, 0); }

// A detail the body names (not null), under any of its spellings.
std::optional<std::string> GivenText(const TJsonBody& body,
                                     std::initializer_list<const char*> keys) {
  // Stays unset when no spelling is present, which differs from an empty string: unset means the
  // request does not mention the detail, empty means it was given as empty.
  std::optional<std::string> given;
  // The loop does not stop at the first match, so the last spelling listed wins: with both
  // customerName and customer_name present, customer_name is used. A null leaves an earlier match
  // in place.
  for (const char* key : keys) {
    const auto it = body.find(key);
    if (it != body.end() && !it->is_null()) given = JsonStr(body, key, "");
  }
  return given;
}

udb::TRefundRequest ReadRefund(const TJsonBody& body) {
  udb::TRefundRequest refund;
  const auto it = body.find("refund");
  // A missing refund and one that is not an object are treated alike, as no refund stated.
  if (it == body.end() || !it->is_object()) return refund;
  refund.given = true;
  refund.method = JsonStr(*it, "method", "");
  // An amount that is not a number is refused, never read as none.
  refund.amount = JsonFloat(*it, "amount", std::numeric_limits<double>::quiet_NaN());
  return refund;
}

// Void and re-issue share this, so both read the id, reason and refund the same way. The values
// are matched by position and must follow the member order of TVoidRequest.
udb::TVoidRequest ReadVoidRequest(const TJsonBody& body) {
  return {TicketId(body), JsonStr(body, "reason", ""), ReadRefund(body)};
}

std::string Money(udb::TLaundryDB& store, double amount) {
  return udb::FormatMoney(amount, store.LoadSettings().currency);
}

// Needs the void to be stored already, since the amount and method come from its record. Without a
// positive refund it writes nothing; the negated comparison also turns away a value that is not a
// number.
void NoteRefund(udb::TLaundryDB& store, const udb::TOrderRecord& order) {
  udb::TOrderVoid record;
  if (!udb::ReadOrderVoid(store, order.id, record) || !(record.refund_amount > 0)) return;
  store.NoteAuditEvent("Refunded " + Money(store, record.refund_amount) + " (" +
                       record.refund_method + ") on voided ticket " + order.ticket_no);
}

TJson HistoryEventToJson(const udb::THistoryEvent& e) {
  TJson j;
  j["at"] = e.at;
  j["kind"] = e.kind;
  j["by"] = e.by;
  j["text"] = e.text;
  // The flag decides, not the value, so an amount of zero can still be shown.
  if (e.has_amount) j["amount"] = udb::RoundMoney(e.amount);
  // Pairs each JSON name with a pointer into the event, which avoids copying the texts. Empty ones
  // are left out of the answer, so a reader must expect these members to be absent.
  const std::pair<const char*, const std::string*> details[] = {
      {"payment_kind", &e.payment_kind}, {"method", &e.method},
      {"reference", &e.reference},       {"from", &e.from_status},
      {"to", &e.to_status},              {"field", &e.field},
      {"before", &e.before_value},       {"after", &e.after_value},
      {"reason", &e.reason},             {"ticket_no", &e.ticket_no},
      {"channel", &e.channel},           {"recipient", &e.recipient},
      {"message_kind", &e.message_kind}, {"state", &e.state}};
  for (const auto& [name, value] : details) {
    if (!value->empty()) j[name] = *value;
  }
  // An amendment that cleared or filled in a detail shows both sides.
  if (e.kind == udb::kHistoryAmend) {
    // Restores a side the loop skipped: filling in an empty note gives "before" as an empty string
    // beside the new text.
    j["before"] = e.before_value;
    j["after"] = e.after_value;
  }
  return j;
}

}  // namespace

THttpResponse OrderAmendRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  udb::TOrderAmend amend;
  amend.order_id = TicketId(body);
  amend.reason = JsonStr(body, "reason", "");
  amend.customer_name = GivenText(body, {"customerName", "customer_name"});
  amend.customer_phone = GivenText(body, {"customerPhone", "customer_phone"});
  amend.due_date = GivenText(body, {"dueDate", "due_date"});
  amend.garment_notes = GivenText(body, {"garmentNotes", "garment_notes"});
  amend.hanger_bin = GivenText(body, {"hangerBin", "hanger_bin"});

  udb::TOrderRecord order;
  std::vector<udb::TOrderAmendment> changes;
  const udb::TCorrectionResult result = udb::AmendOrder(store, amend, order, changes);
  if (!result.Done()) return Refusal(result);

  TJson list = TJson::array();
  std::string fields;
  // One pass builds both the list for the answer and the comma-separated field names for the audit
  // event.
  for (const udb::TOrderAmendment& change : changes) {
    TJson c;
    c["field"] = change.field;
    c["before"] = change.before_value;
    c["after"] = change.after_value;
    list.push_back(std::move(c));
    fields += (fields.empty() ? "" : ", ") + change.field;
  }
  // Taking the reason from the first change requires at least one change whenever AmendOrder
  // reports success.
  store.NoteAuditEvent("Amended ticket " + order.ticket_no + " (" + fields +
                       "). Reason: " + changes.front().reason);
  TJson j = OkObject();
  j["order"] = OrderObject(store, order);
  j["changes"] = std::move(list);
  return Ok(j);
}

THttpResponse OrderVoidRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const udb::TVoidRequest request = ReadVoidRequest(body);
  udb::TOrderRecord order;
  const udb::TCorrectionResult result = udb::VoidOrder(store, request, order);
  if (!result.Done()) return Refusal(result);
  udb::TOrderVoid record;
  udb::ReadOrderVoid(store, order.id, record);
  store.NoteAuditEvent("Voided ticket " + order.ticket_no + ". Reason: " + record.reason);
  NoteRefund(store, order);
  TJson j = OkObject();
  j["order"] = OrderObject(store, order);
  return Ok(j);
}

THttpResponse OrderReissueRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const udb::TVoidRequest request = ReadVoidRequest(body);
  udb::TOrderRecord new_order;
  udb::TOrderRecord voided;
  // The same body is read twice: as the void request for the old ticket and as the intake for the
  // new one.
  const udb::TCorrectionResult result =
      udb::ReissueOrder(store, request, OrderIntakeOf(body), new_order, voided);
  if (!result.Done()) return Refusal(result);
  udb::TOrderVoid record;
  udb::ReadOrderVoid(store, voided.id, record);
  const double refund = record.refund_amount > 0 ? record.refund_amount : 0.0;
  // What was paid and not refunded moves to the new ticket: 500 paid with 200 refunded carries
  // 300. The event mentions it only above the owed threshold.
  const double carried = udb::RoundMoney(voided.paid_amount - refund);
  std::string event = "Re-issued ticket " + voided.ticket_no + " as " + new_order.ticket_no;
  if (carried > udb::kOwedThreshold) event += ", carrying " + Money(store, carried);
  store.NoteAuditEvent(event + ". Reason: " + record.reason);
  // The refund is recorded under the old ticket's id, so the voided order is passed and not the
  // new one.
  NoteRefund(store, voided);
  TJson j = OkObject();
  j["order"] = OrderObject(store, new_order);
  j["voided"] = OrderObject(store, voided);
  return Ok(j);
}

THttpResponse OrderHistoryRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  int id = 0;
  udb::TOrderRecord order;
  std::vector<udb::THistoryEvent> events;
  // An id that does not parse short-circuits the lookup, so a missing, malformed or unknown id
  // gets the same 404.
  if (!ParseDecimalInt(udb::Trim(ReadQueryValue(request.query, "id")), id) ||
      !udb::ReadOrderHistory(store, id, order, events)) {
    return SendError(404, udb::kCorrectionTicketNotFound);
  }
  TJson j = OkObject();
  j["order_id"] = order.id;
  j["ticket_no"] = order.ticket_no;
  // Set before the loop so that a ticket without events still answers with an empty array.
  j["events"] = TJson::array();
  for (const udb::THistoryEvent& e : events) j["events"].push_back(HistoryEventToJson(e));
  return Ok(j);
}

}  // namespace zalefi::uapi
