#include "uapi/ledger_routes.h"

#include <string>

#include "uapi/json_fields.h"
#include "uapi/http_names.h"
#include "udb/cashup.h"
#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"
#include "ureceipt/cashup_slip.h"

namespace zalefi::uapi {
namespace {

constexpr const char* kTicketNotFound = "Ticket not found.";
constexpr const char* kBadDate = "Please give the day as yyyy-mm-dd.";
constexpr const char* kUnreadableBody = "Please check the entered details and try again.";

THttpResponse Ok(TJson body) { return SendJson(200, JsonText(body)); }

TJson PaymentToJson(const udb::TPaymentEntry& e) {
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
  return j;
}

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
  if (!ParseDecimalInt(udb::Trim(ReadQueryValue(query, "order_id")), id) ||
      !store.GetOrderById(id, order)) {
    return SendError(404, kTicketNotFound);
  }
  TJson payments = TJson::array();
  for (const udb::TPaymentEntry& e : udb::ListOrderPayments(store, id)) {
    payments.push_back(PaymentToJson(e));
  }
  TJson j;
  j["ok"] = true;
  j["order_id"] = order.id;
  j["ticket_no"] = order.ticket_no;
  j["payments"] = std::move(payments);
  return Ok(std::move(j));
}

// ---- GET /api/cashup?date=&format=json|html|csv&paper=80|a4 ---------------------

THttpResponse CashupOf(udb::TLaundryDB& store, const std::string& query) {
  std::string date = udb::Trim(ReadQueryValue(query, "date"));
  if (date.empty()) date = udb::FormatDate(store.Now());
  if (!udb::IsCalendarDate(date)) return SendError(400, kBadDate);
  const udb::TCashupDay day = udb::ReadCashupDay(store, date);
  const std::string format = udb::ToLowerAscii(udb::Trim(ReadQueryValue(query, "format")));
  if (format == "html") {
    return SendDownload(200, "text/html; charset=utf-8",
                        ureceipt::BuildCashupSlipPage(
                            day, store.LoadSettings(),
                            ureceipt::SlipPaperFrom(ReadQueryValue(query, "paper")),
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
  if (!udb::CloseCashupDay(store, count, closing, message)) return SendError(400, message);
  return Ok(CashupToJson(udb::ReadCashupDay(store, closing.business_date),
                          store.LoadSettings().currency));
}

}  // namespace

THttpResponse PaymentsRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return PaymentsOf(store, request.query);
}

THttpResponse CashupRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return CashupOf(store, request.query);
}

THttpResponse CloseDayRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return CloseDay(store, request.body);
}

}  // namespace zalefi::uapi
