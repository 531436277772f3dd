/*
 * Holds the handlers behind the laundry API: tickets, stage changes, payments, measurement cards,
 * services, settings, presets, receipts and the state document. The writing handlers follow one
 * pattern: read members with defaults, let the store check and save, then answer either 400 with
 * the store's message or an object with "ok" and the saved data. Stage changes and payments pass
 * an extra confirmation check before the store is called. They expect a body already parsed and
 * size-checked by the body reader near the end.
 */
#include "uapi/laundry_routes.h"

#include <string>

#include "uapi/item_routes.h"
#include "uapi/json_fields.h"
#include "uapi/ledger_routes.h"
#include "uapi/http_names.h"
#include "uapi/state_document.h"
#include "uapi/text_limits.h"
#include "ureceipt/receipt_formatter.h"
#include "udb/order_items.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

using ureceipt::TLaundryReceiptFormatter;

constexpr const char* kUnreadableBody = "Please check the entered details and try again.";
// Used both to build the receipt_url of a new ticket and to cut the key out of a receipt request's
// path, so the two stay in step.
constexpr const char* kReceiptPrefix = "/api/receipt/";
constexpr int kDefaultPaperWidth = 80;

THttpResponse Refused(const std::string& message) { return SendError(400, message); }
THttpResponse Ok(const TJson& body) { return SendJson(200, JsonText(body)); }

TJson OkObject() {
  TJson j;
  j["ok"] = true;
  return j;
}

THttpResponse OkWithId(int id) {
  TJson j = OkObject();
  j["id"] = id;
  return Ok(j);
}

THttpResponse OkWithOrder(udb::TLaundryDB& store, const udb::TOrderRecord& order) {
  TJson j = OkObject();
  j["order"] = OrderToJson(store, order);
  return Ok(j);
}

THttpResponse OkWithSettings(udb::TLaundryDB& store) {
  TJson j = OkObject();
  j["settings"] = SettingsToJson(store.LoadSettings());
  return Ok(j);
}

// Collects the ticket fields without judging them; the store decides whether they are acceptable.
// Where two spellings are listed, the snake_case one wins if both are sent. Item lines are read
// separately by the caller.
udb::TOrderIntake ReadOrderIntake(const TJsonBody& body) {
  udb::TOrderIntake in;
  in.customer_name = JsonStr(body, {"customerName", "customer_name"}, "");
  in.customer_phone = JsonStr(body, {"customerPhone", "customer_phone"}, "");
  in.service_id = JsonInt(body, {"serviceId", "service_id"}, 0);
  in.service_name = JsonStr(body, {"serviceName", "service_name"}, "");
  in.category = JsonStr(body, "category", "Laundry");
  in.qty = JsonFloat(body, "qty", 1);
  in.unit_price = JsonFloat(body, {"unitPrice", "unit_price"}, 0);
  in.amount_paid = JsonFloat(body, {"paidAmount", "paid_amount"}, 0);
  in.payment_method = JsonStr(body, {"paymentMethod", "payment_method"}, "M-Pesa");
  in.payment_ref = JsonStr(body, {"mpesaRef", "mpesa_ref"}, "");
  in.garment_notes = JsonStr(body, {"garmentNotes", "garment_notes"}, "");
  in.hanger_bin = JsonStr(body, {"hangerBin", "hanger_bin"}, "");
  in.due_date = JsonStr(body, {"dueDate", "due_date"}, "");
  return in;
}

// The logo changes only when the body names it; a null logo_data_uri removes it.
void ReadLogo(const TJsonBody& body, std::string& logo) {
  // contains is true for a null member as well, and JsonStr then gives the empty default, which
  // clears the logo. With neither key present the logo passed in stays. If both are sent, only
  // logo_data_uri is looked at.
  if (body.contains("logo_data_uri")) {
    logo = JsonStr(body, "logo_data_uri", "");
  } else if (body.contains("logoDataURI")) {
    logo = JsonStr(body, "logoDataURI", "");
  }
}

bool FindReceiptOrder(udb::TLaundryDB& store, const std::string& key, udb::TOrderRecord& order) {
  int id = 0;
  // A key that reads as a positive whole number is looked up by id only; there is no second try by
  // ticket number if that id is unknown. Everything else, "0" included, is taken as a ticket
  // number.
  if (ParseDecimalInt(key, id) && id > 0) return store.GetOrderById(id, order);
  return store.GetOrderByTicket(key, order);
}

int PaperWidth(const std::string& raw_query) {
  int width = kDefaultPaperWidth;
  // "58" gives 58, while "58mm" or a missing width gives the default of 80.
  return ParseDecimalInt(udb::Trim(ReadQueryValue(raw_query, "width")), width) ? width
                                                                                : kDefaultPaperWidth;
}

}  // namespace

// ---- route 2: POST /api/order ------------------------------------------------

THttpResponse CreateOrderRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  udb::TOrderIntake intake = ReadOrderIntake(body);
  // Items are read before the store is touched, so a bad line refuses the ticket with nothing
  // saved.
  if (auto refusal = ReadItemIntakes(body, intake.items)) return Refused(*refusal);
  udb::TOrderRecord order;
  std::string message;
  // On success the store fills order, and its id and ticket number feed the rest of the answer.
  if (!store.CreateOrder(intake, order, message)) return Refused(message);
  const udb::TLaundrySettings settings = store.LoadSettings();
  TJson j = OkObject();
  j["id"] = order.id;
  j["ticket_no"] = order.ticket_no;
  j["order"] = OrderToJson(store, order);
  // A ticket saved with id 17 gets "/api/receipt/17", which ReceiptRoute resolves by id.
  j["receipt_url"] = kReceiptPrefix + std::to_string(order.id);
  j["receipt_fragment"] =
      TLaundryReceiptFormatter::BuildTicketFragment(order, settings, kDefaultPaperWidth);
  j["receipt_escpos"] = TLaundryReceiptFormatter::BuildTicketText(order, settings);
  return Ok(j);
}

// ---- routes 3 and 4: stage change and payment --------------------------------

THttpResponse OrderStatusRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  // With both members present, id wins over order_id. Without either, 0 is passed on.
  const int id = JsonInt(body, {"order_id", "id"}, 0);
  const std::string stage = JsonStr(body, "status", "");
  const std::string hanger_bin = JsonStr(body, "hanger_bin", "");
  const bool settle = JsonBool(body, "settle_balance", false);
  const std::string method = JsonStr(body, "payment_method", "");
  const std::string reference = JsonStr(body, "mpesa_ref", "");
  // Must run before UpdateOrderStatus: it may return a complete answer asking for more, and by
  // then nothing may have been changed.
  if (auto refusal = UnconfirmedReleaseRefusal(store, id, stage, settle, body)) return *refusal;
  const std::string release_reason = JsonStr(body, kReleaseReason, "");
  udb::TOrderRecord order;
  std::string message;
  if (!store.UpdateOrderStatus(id, stage, hanger_bin, settle, method, reference, order, message,
                               &release_reason)) {
    return Refused(message);
  }
  return OkWithOrder(store, order);
}

THttpResponse OrderPayRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const int id = JsonInt(body, {"order_id", "id"}, 0);
  const double amount = JsonFloat(body, {"pay_amount", "amount"}, 0);
  const std::string method = JsonStr(body, "payment_method", "M-Pesa");
  const std::string reference = JsonStr(body, "mpesa_ref", "");
  // The same order as for a stage change: the check may answer in place of the payment, so it has
  // to come before RecordPayment.
  if (auto refusal = UnconfirmedChangeRefusal(store, id, amount, body)) return *refusal;
  udb::TOrderRecord order;
  std::string message;
  if (!store.RecordPayment(id, amount, method, reference, order, message)) return Refused(message);
  return OkWithOrder(store, order);
}

// ---- routes 5 and 6: measurement card and service -----------------------------

THttpResponse MeasurementRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  udb::TMeasurementCard card;
  // A body without an id passes 0 to the store, and the id that comes back in saved_id is the one
  // answered.
  card.id = JsonInt(body, "id", 0);
  card.customer_name = JsonStr(body, "customer_name", "");
  card.customer_phone = JsonStr(body, "customer_phone", "");
  card.garment_type = JsonStr(body, "garment_type", "Suit");
  // Sizes are kept as text, so units or fractions can be typed freely. A size sent as a number is
  // converted: 42.0 becomes "42" and 42.5 stays "42.5".
  card.chest = JsonStr(body, "chest", "");
  card.waist = JsonStr(body, "waist", "");
  card.hip = JsonStr(body, "hip", "");
  card.shoulder = JsonStr(body, "shoulder", "");
  card.sleeve = JsonStr(body, "sleeve", "");
  card.length_val = JsonStr(body, "length_val", "");
  card.inseam = JsonStr(body, "inseam", "");
  card.neck = JsonStr(body, "neck", "");
  card.notes = JsonStr(body, "notes", "");
  int saved_id = 0;
  std::string message;
  if (!store.SaveMeasurement(card, saved_id, message)) return Refused(message);
  return OkWithId(saved_id);
}

THttpResponse ServiceRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  int saved_id = 0;
  std::string message;
  // Members left out are passed to the store as these defaults, not as the service's present
  // values, so a caller changing one field has to send the others too.
  if (!store.SaveService(JsonInt(body, "id", 0), JsonStr(body, "name", ""),
                         JsonStr(body, "category", "Laundry"), JsonStr(body, "unit", "Piece"),
                         JsonFloat(body, "unit_price", 0), JsonInt(body, "turnaround_hrs", 24),
                         JsonBool(body, "active", true), saved_id, message)) {
    return Refused(message);
  }
  return OkWithId(saved_id);
}

// ---- routes 7 and 8: settings and presets ------------------------------------

THttpResponse SettingsRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  // The stored settings are loaded first and serve as the default of each member, so a body may
  // name only what it wants to change.
  udb::TLaundrySettings s = store.LoadSettings();
  s.shop_name = JsonStr(body, "shop_name", s.shop_name);
  s.branch_name = JsonStr(body, "branch_name", s.branch_name);
  s.currency = JsonStr(body, "currency", s.currency);
  s.paybill_no = JsonStr(body, "paybill_no", s.paybill_no);
  s.till_no = JsonStr(body, "till_no", s.till_no);
  s.tax_pin = JsonStr(body, "tax_pin", s.tax_pin);
  s.phone = JsonStr(body, "phone", s.phone);
  s.receipt_footer = JsonStr(body, "receipt_footer", s.receipt_footer);
  s.whatsapp_tpl = JsonStr(body, "whatsapp_tpl", s.whatsapp_tpl);
  s.brand_color = JsonStr(body, "brand_color", s.brand_color);
  s.pickup_grace_days = JsonInt(body, "pickup_grace_days", s.pickup_grace_days);
  s.default_turnaround_hrs = JsonInt(body, "default_turnaround_hrs", s.default_turnaround_hrs);
  // An unreadable limit is refused by the store, not taken as the old one.
  if (body.contains("change_limit")) s.change_limit = JsonFloat(body, "change_limit", -1);
  // Handled apart from the other texts because null has to remove the logo, whereas for those null
  // means "keep".
  ReadLogo(body, s.logo_data_uri);
  std::string message;
  if (!store.SaveSettings(s, message)) return Refused(message);
  // The settings are loaded again for the answer, so the client sees what the store now holds and
  // not what it sent.
  return OkWithSettings(store);
}

THttpResponse PresetRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const std::string key =
      JsonStr(body, {"presetType", "preset_type", "preset"}, "drycleaner_tailor_ke");
  udb::TLaundrySettings s = store.LoadSettings();
  // The preset is applied to a loaded copy; nothing is stored until SaveSettings accepts the
  // result.
  udb::TLaundryDB::ApplyPreset(key, s);
  std::string message;
  if (!store.SaveSettings(s, message)) return Refused(message);
  return OkWithSettings(store);
}

// ---- route 9: GET /api/receipt/<id or ticket number> --------------------------

THttpResponse ReceiptRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  // The path must start with the prefix, since its length is cut off unchecked; a path shorter
  // than that would make substr throw. "/api/receipt/42" leaves "42".
  const std::string key =
      udb::Trim(UrlDecode(request.path.substr(std::string(kReceiptPrefix).size()), false));
  udb::TOrderRecord order;
  if (!FindReceiptOrder(store, key, order)) return SendError(404, "Garment ticket not found.");

  const udb::TLaundrySettings settings = store.LoadSettings();
  const std::vector<udb::TOrderItem> items = udb::ListOrderItems(store, order.id);
  // Trimmed and lowercased, so "JSON" works like "json".
  const std::string format =
      udb::ToLowerAscii(udb::Trim(ReadQueryValue(request.query, "format")));
  const int width = PaperWidth(request.query);

  // The plain-text ticket takes no width; only the HTML forms depend on it.
  if (format == "escpos") {
    return SendDownload(200, "text/plain; charset=utf-8",
                        TLaundryReceiptFormatter::BuildTicketText(order, settings, items));
  }
  // Gives the page, the fragment and the text form in one answer, so a client can choose without
  // asking again.
  if (format == "json") {
    TJson j = OkObject();
    j["id"] = order.id;
    j["ticket_no"] = order.ticket_no;
    j["html"] = TLaundryReceiptFormatter::BuildTicketPage(order, settings, width, items);
    j["fragment"] = TLaundryReceiptFormatter::BuildTicketFragment(order, settings, width, items);
    j["escpos"] = TLaundryReceiptFormatter::BuildTicketText(order, settings, items);
    return Ok(j);
  }
  // A missing or unknown format ends here and gets the full HTML page, not an error.
  return SendDownload(200, "text/html; charset=utf-8",
                      TLaundryReceiptFormatter::BuildTicketPage(order, settings, width, items));
}

std::optional<TJsonBody> ReadLaundryBody(const std::string& body) {
  std::optional<TJsonBody> object = ParseJsonObject(body);
  // The null test has to come first, as the limit check dereferences the object. Unparsable bodies
  // and overlong texts are not told apart; both return nothing.
  if (!object || !TextMembersWithinLimits(*object)) return std::nullopt;
  return object;
}

THttpResponse UnreadableBody() { return SendError(400, kUnreadableBody); }

THttpResponse StateDocumentRoute(udb::TLaundryDB& store, const THttpRequest&) {
  return SendJson(200, BuildStateJson(store));
}

}  // namespace zalefi::uapi
