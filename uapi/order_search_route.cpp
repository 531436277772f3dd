/*
 * Answers a ticket lookup by turning raw query text into either a fetch by id or a filled search
 * record. Blank values leave the search record's defaults in place, while a value that is present
 * but malformed ends the request with an error before the store is searched. Both paths finish in
 * PageAnswer, so a client reads one ticket and a page of tickets the same way.
 */
#include "uapi/order_search_route.h"

#include <algorithm>
#include <string>

#include "uapi/json_fields.h"
#include "uapi/http_names.h"
#include "uapi/state_document.h"
#include "udb/order_search.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

constexpr const char* kTicketNotFound = "Garment ticket not found.";
constexpr const char* kBadStage =
    "Invalid workflow status. Choose Received, Washing, Ironing, Tailoring, Ready, or Collected.";
constexpr const char* kBadLimit = "The search limit must be a whole number from 1 to 200.";
constexpr const char* kBadCursor = "before_id must be the id of a garment ticket.";

THttpResponse PageAnswer(udb::TLaundryDB& store, const udb::TOrderPage& page) {
  TJson j;
  j["ok"] = true;
  j["orders"] = OrdersToJson(store, page.orders);
  j["total"] = page.total;
  return SendJson(200, JsonText(j));
}

// A whole number above 0 read from a query value.
bool PositiveValue(const std::string& text, int& value) {
  return ParseDecimalInt(udb::Trim(text), value) && value > 0;
}

THttpResponse OneTicket(udb::TLaundryDB& store, const std::string& id_text) {
  int id = 0;
  udb::TOrderPage page;
  // GetOrderById writes into an existing record, so the page needs its one element before the
  // call.
  page.orders.emplace_back();
  // The test order matters: the store is asked only once the id has parsed as above 0. A malformed
  // id and an unknown one get the same 404.
  if (!PositiveValue(id_text, id) || !store.GetOrderById(id, page.orders.front())) {
    return SendError(404, kTicketNotFound);
  }
  page.total = 1;
  return PageAnswer(store, page);
}

}  // namespace

THttpResponse OrderSearchRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  const std::string& query = request.query;
  const std::string id_text = ReadQueryValue(query, "id");
  // A non-blank id wins, and the other query values are then ignored.
  if (!udb::Trim(id_text).empty()) return OneTicket(store, id_text);

  udb::TOrderSearch search;
  search.text = ReadQueryValue(query, "q");
  const std::string stage = udb::Trim(ReadQueryValue(query, "stage"));
  if (!stage.empty() && udb::ToLowerAscii(stage) != "all") {
    search.stage = udb::NormalizeStatus(stage);
    // An empty result means the stage name was not recognised; left unchecked, the search would
    // run with no stage set.
    if (search.stage.empty()) return SendError(400, kBadStage);
  }
  const std::string limit = ReadQueryValue(query, "limit");
  if (!udb::Trim(limit).empty()) {
    if (!PositiveValue(limit, search.limit)) return SendError(400, kBadLimit);
    // A limit above the maximum is lowered, not refused; 0 or text was already answered with 400.
    search.limit = std::min(search.limit, udb::kSearchMaxLimit);
  }
  const std::string before = ReadQueryValue(query, "before_id");
  if (!udb::Trim(before).empty() && !PositiveValue(before, search.before_id)) {
    return SendError(400, kBadCursor);
  }

  udb::TOrderPage page;
  if (!udb::SearchOrders(store, search, page)) return SendError(404, kTicketNotFound);
  return PageAnswer(store, page);
}

}  // namespace zalefi::uapi
