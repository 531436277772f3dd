/*
 * Answers a ticket's payment history and a day's cash-up, closes a day, and holds back two counter
 * actions until the cashier confirms. The exported routes hand the query or body text to helpers,
 * which read the store through the udb functions and turn the records into a reply. Nothing is
 * kept here between calls; the store holds the shared state. The two refusal checks write nothing
 * and judge by the balance as stored at that moment, so they must run before the payment or stage
 * move is recorded.
 */
#include "uapi/ledger_routes.h"

#include <string>

#include "uapi/json_fields.h"
#include "uapi/http_names.h"
#include "udb/balance_releases.h"
#include "udb/cashup.h"
#include "udb/payment_ledger.h"
#include "udb/provider_receipts.h"
#include "udb/vocabulary.h"
#include "ureceipt/cashup_slip.h"
#include "ureceipt/cashup_slip_text.h"

namespace zalefi::uapi {
namespace {

constexpr const char* kTicketNotFound = "Ticket not found.";
constexpr const char* kBadDate = "Please give the day as yyyy-mm-dd.";
constexpr const char* kUnreadableBody = "Please check the entered details and try again.";

// Adds no ok member of its own, so the body passed in must already carry one.
THttpResponse Ok(TJson body) { return SendJson(200, JsonText(body)); }

// A refusal the cashier can lift by confirming: what to confirm and the figures to show.
THttpResponse NeedsConfirmation(const char* what, const std::string& message, TJson figures) {
  // The figures land beside ok, error and needs_confirmation at the top level, not in a nested
  // object. They are copied in last, so a figure with one of those names would overwrite it.
  TJson j;
  j["ok"] = false;
  j["error"] = message;
  j["needs_confirmation"] = what;
  for (auto& item : figures.items()) j[item.key()] = std::move(item.value());
  return SendJson(409, JsonText(j));
}

TJson ReleaseToJson(const udb::TBalanceRelease& r) {
  TJson j;
  j["id"] = r.id;
  j["balance"] = r.balance;
  j["released_by"] = r.released_by;
  j["released_at"] = r.released_at;
  j["reason"] = r.reason;
  return j;
}

// The provider's receipt code rides beside the merchant reference it belongs to.
TJson PaymentToJson(const udb::TPaymentEntry& e, const std::string& receipt_code) {
  TJson j;
  j["id"] = e.id;
  j["order_id"] = e.order_id;
  j["ticket_no"] = e.ticket_no;
  j["amount"] = e.amount;
  j["method"] = e.method;
  j["reference"] = e.reference;
  j["kind"] = e.kind;
  j["paid_at"] = e.paid_at;
  j["staff_user"] = e.staff_user;
  j["receipt_code"] = receipt_code;
  return j;
}

// One shape serves both groupings: key_name is the member that holds the group's key, "method" or
// "staff_user". With no lines the result is an empty array, not null.
TJson TakingsToJson(const std::vector<udb::TTakingsLine>& lines, const char* key_name) {
  TJson list = TJson::array();
  for (const udb::TTakingsLine& line : lines) {
    TJson j;
    j[key_name] = line.key;
    j["count"] = line.count;
    j["total"] = line.total;
    list.push_back(std::move(j));
  }
  return list;
}

// With with_lines false the lines member is absent, not empty; CashupToJson does this for the
// earlier closings.
TJson ClosingToJson(const udb::TCashupClosing& c, bool with_lines) {
  TJson j;
  j["id"] = c.id;
  j["date"] = c.business_date;
  j["closed_at"] = c.closed_at;
  j["closed_by"] = c.closed_by;
  j["expected_total"] = c.expected_total;
  j["counted_total"] = c.counted_total;
  j["difference"] = c.difference;
  j["note"] = c.note;
  if (with_lines) {
    TJson lines = TJson::array();
    for (const udb::TClosingLine& line : c.lines) {
      lines.push_back({{"method", line.method},
                       {"expected", line.expected},
                       {"counted", line.counted},
                       {"difference", line.difference}});
    }
    j["lines"] = std::move(lines);
  }
  return j;
}

TJson CashupCorrectionToJson(const udb::TCashupCorrection& c) {
  TJson j;
  j["ticket_no"] = c.ticket_no;
  if (!c.other_ticket_no.empty()) j["to_ticket_no"] = c.other_ticket_no;
  j["method"] = c.method;
  j["amount"] = c.amount;
  j["staff_user"] = c.staff_user;
  j["at"] = c.at;
  return j;
}

// Members only for a day that has refunds or transfers, so that every other
// day's document stays as it always was.
void AddCashupCorrections(const udb::TCashupDay& day, TJson& j) {
  if (!day.refunds.empty()) {
    TJson refunds;
    refunds["count"] = day.refunds.size();
    refunds["total"] = day.refund_total;
    refunds["by_method"] = TakingsToJson(day.refunds_by_method, "method");
    refunds["entries"] = TJson::array();
    for (const udb::TCashupCorrection& c : day.refunds) {
      refunds["entries"].push_back(CashupCorrectionToJson(c));
    }
    j["refunds"] = std::move(refunds);
  }
  if (!day.transfers.empty()) {
    TJson transfers;
    transfers["count"] = day.transfers.size();
    transfers["total"] = day.transfer_total;
    transfers["entries"] = TJson::array();
    for (const udb::TCashupCorrection& c : day.transfers) {
      transfers["entries"].push_back(CashupCorrectionToJson(c));
    }
    j["transfers"] = std::move(transfers);
  }
}

TJson CashupToJson(const udb::TCashupDay& day, const std::string& currency) {
  TJson j;
  j["ok"] = true;
  j["date"] = day.date;
  j["currency"] = currency;
  j["payment_count"] = day.payment_count;
  j["total"] = day.total;
  j["first_payment_at"] = day.first_payment_at;
  j["last_payment_at"] = day.last_payment_at;
  j["by_method"] = TakingsToJson(day.by_method, "method");
  j["by_staff"] = TakingsToJson(day.by_staff, "staff_user");
  j["collected_count"] = day.collected_tickets.size();
  j["collected_tickets"] = day.collected_tickets;
  AddCashupCorrections(day, j);
  // The first closing in the list is sent in full, and null says the day has none. With three
  // closings, index 0 goes here and 1 and 2 go to earlier_closings; with none, the loop from 1
  // never runs.
  j["closing"] = day.closings.empty() ? TJson(nullptr) : ClosingToJson(day.closings.front(), true);
  TJson earlier = TJson::array();
  for (std::size_t i = 1; i < day.closings.size(); ++i) {
    earlier.push_back(ClosingToJson(day.closings[i], false));
  }
  j["earlier_closings"] = std::move(earlier);
  return j;
}

// ---- GET /api/payments?order_id= ----------------------------------------------

THttpResponse PaymentsOf(udb::TLaundryDB& store, const std::string& query) {
  int id = 0;
  udb::TOrderRecord order;
  // The parse must come first, as the lookup uses the id it fills in. Text that is no number and
  // an id without a ticket end in the same 404.
  if (!ParseDecimalInt(udb::Trim(ReadQueryValue(query, "order_id")), id) ||
      !store.GetOrderById(id, order)) {
    return SendError(404, kTicketNotFound);
  }
  TJson payments = TJson::array();
  for (const udb::TPaymentEntry& e : udb::ListOrderPayments(store, id)) {
    payments.push_back(PaymentToJson(e, udb::ProviderReceiptCode(store, e.reference)));
  }
  TJson j;
  j["ok"] = true;
  j["order_id"] = order.id;
  j["ticket_no"] = order.ticket_no;
  j["payments"] = std::move(payments);
  TJson releases = TJson::array();
  for (const udb::TBalanceRelease& r : udb::ListBalanceReleases(store, id)) {
    releases.push_back(ReleaseToJson(r));
  }
  j["balance_releases"] = std::move(releases);
  return Ok(std::move(j));
}

// ---- GET /api/cashup?date=&format=json|html|text|csv&paper=80|a4 ----------------

THttpResponse CashupOf(udb::TLaundryDB& store, const std::string& query) {
  std::string date = udb::Trim(ReadQueryValue(query, "date"));
  if (date.empty()) date = udb::FormatDate(store.Now());
  // Must stay ahead of the read and the CSV branch, which both use this text. A blank date has
  // already become today by the store's clock.
  if (!udb::IsCalendarDate(date)) return SendError(400, kBadDate);
  const udb::TCashupDay day = udb::ReadCashupDay(store, date);
  // Case and outer spaces are ignored, so " HTML" picks the page. A blank or unknown format is no
  // error: it matches no branch and falls through to the JSON document.
  const std::string format = udb::ToLowerAscii(udb::Trim(ReadQueryValue(query, "format")));
  if (format == "html") {
    return SendDownload(200, "text/html; charset=utf-8",
                        ureceipt::BuildCashupSlipPage(
                            day, store.LoadSettings(),
                            ureceipt::SlipPaperFrom(ReadQueryValue(query, "paper")),
                            udb::FormatDateTime(store.Now())));
  }
  if (format == "text") {
    // For the receipt printer: sent as the content of a print job.
    return SendDownload(200, "text/plain; charset=utf-8",
                        ureceipt::BuildCashupSlipText(day, store.LoadSettings(),
                                                      udb::FormatDateTime(store.Now())));
  }
  if (format == "csv") {
    // The file name is built from the checked date only.
    return SendDownload(200, "text/csv; charset=utf-8",
                        ureceipt::BuildCashupCsv(day, store.LoadSettings()),
                        ureceipt::CashupCsvName(date));
  }
  return Ok(CashupToJson(day, store.LoadSettings().currency));
}

// ---- POST /api/cashup {date, counted: {method: amount}, note} ----------------------

THttpResponse CloseDay(udb::TLaundryDB& store, const std::string& body_text) {
  const std::optional<TJsonBody> body = ParseJsonObject(body_text);
  if (!body) return SendError(400, kUnreadableBody);
  udb::TCashupCount count;
  count.date = JsonStr(*body, "date", udb::FormatDate(store.Now()));
  count.note = JsonStr(*body, "note", "");
  // Counts are optional here: without the member the list stays empty and CloseCashupDay is still
  // asked. A member that is null or a list is refused before anything is written.
  if (body->contains("counted")) {
    const TJsonBody& counted = (*body)["counted"];
    if (!counted.is_object()) return SendError(400, kUnreadableBody);
    for (const auto& item : counted.items()) {
      // An amount that is not a number is refused, not taken as 0.
      const double amount = JsonFloat(counted, item.key(), -1);
      count.counted.emplace_back(item.key(), amount);
    }
  }
  udb::TCashupClosing closing;
  std::string message;
  // The date and counts are judged here, and a refusal goes back as a 400 with the message it
  // filled in.
  if (!udb::CloseCashupDay(store, count, closing, message)) return SendError(400, message);
  // The day is read again after the write, so the reply reflects the new closing and has the same
  // shape as the GET document.
  return Ok(CashupToJson(udb::ReadCashupDay(store, closing.business_date),
                          store.LoadSettings().currency));
}

}  // namespace

// Change is the amount minus the balance, and only change strictly above the limit is held back.
// With a balance of 1200 and a limit of 500, 2000 received gives 800 and a 409, while 1700 gives
// exactly 500 and passes.
std::optional<THttpResponse> UnconfirmedChangeRefusal(udb::TLaundryDB& store, int order_id,
                                                      double amount, const TJsonBody& body) {
  udb::TOrderRecord order;
  // The flag is tested first, so a confirmed payment needs no ticket read.
  if (JsonBool(body, kConfirmChange, false) || !store.GetOrderById(order_id, order)) {
    return std::nullopt;
  }
  // The negated comparison lets NaN leave here along with zero and negative amounts. A ticket
  // owing no more than the threshold leaves too, so money paid on a settled ticket is not treated
  // as change.
  if (!(amount > udb::kOwedThreshold) || order.balance_amount <= udb::kOwedThreshold) {
    return std::nullopt;
  }
  const udb::TLaundrySettings settings = store.LoadSettings();
  // Rounded before the comparison, so that floating-point residue does not push change equal to
  // the limit over it. A part payment gives a negative figure, which is above no limit of zero or
  // more.
  const double change = udb::RoundMoney(amount - order.balance_amount);
  if (!(change > settings.change_limit)) return std::nullopt;
  return NeedsConfirmation(
      "change",
      "Change of " + udb::FormatMoney(change, settings.currency) + " is above the shop's limit of " +
          udb::FormatMoney(settings.change_limit, settings.currency) +
          ". Check the amount received, then confirm to record it.",
      {{"ticket_no", order.ticket_no},
       {"amount", udb::RoundMoney(amount)},
       {"balance", udb::RoundMoney(order.balance_amount)},
       {"change", change},
       {"limit", settings.change_limit},
       {"currency", settings.currency}});
}

// LeavesBalanceOwed decides from the ticket, the stage and settle whether money stays owing; this
// function only adds the question. The settings are loaded once a refusal is certain, just for the
// currency.
std::optional<THttpResponse> UnconfirmedReleaseRefusal(udb::TLaundryDB& store, int order_id,
                                                       const std::string& stage, bool settle,
                                                       const TJsonBody& body) {
  udb::TOrderRecord order;
  if (JsonBool(body, kConfirmBalanceOwed, false) || !store.GetOrderById(order_id, order) ||
      !udb::LeavesBalanceOwed(order, stage, settle)) {
    return std::nullopt;
  }
  const std::string currency = store.LoadSettings().currency;
  // One rounded value feeds both the sentence and the figure, so the two agree.
  const double balance = udb::RoundMoney(order.balance_amount);
  return NeedsConfirmation("balance_owed",
                           order.ticket_no + " still owes " +
                               udb::FormatMoney(balance, currency) +
                               ". Confirm to hand it over with the balance owing.",
                           {{"ticket_no", order.ticket_no},
                            {"balance", balance},
                            {"currency", currency}});
}

THttpResponse PaymentsRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return PaymentsOf(store, request.query);
}

THttpResponse CashupRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return CashupOf(store, request.query);
}

// Takes the raw request, as CloseDay parses the body itself and answers 400 when that fails.
THttpResponse CloseDayRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return CloseDay(store, request.body);
}

}  // namespace zalefi::uapi
