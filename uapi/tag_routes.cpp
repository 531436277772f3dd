#include "uapi/tag_routes.h"

#include <string>
#include <vector>

#include "uapi/json_fields.h"
#include "udb/order_items.h"
#include "udb/vocabulary.h"
#include "ureceipt/garment_tags.h"

namespace zalefi::uapi {
namespace {

constexpr const char* kTagsPrefix = "/api/tags/";
constexpr int kDefaultPaperWidth = 80;

// As the receipt finds its ticket: a positive number is the order id,
// anything else a ticket number.
bool FindTaggedOrder(udb::TLaundryDB& store, const std::string& key, udb::TOrderRecord& order) {
  int id = 0;
  if (ParseDecimalInt(key, id)) return id > 0 && store.GetOrderById(id, order);
  return !key.empty() && store.GetOrderByTicket(key, order);
}

int PaperWidth(const std::string& raw_query) {
  int width = kDefaultPaperWidth;
  return ParseDecimalInt(udb::Trim(ReadQueryValue(raw_query, "paper")), width)
             ? width
             : kDefaultPaperWidth;
}

}  // namespace

THttpResponse GarmentTagsRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  const std::string key =
      udb::Trim(UrlDecode(request.path.substr(std::string(kTagsPrefix).size()), false));
  udb::TOrderRecord order;
  if (!FindTaggedOrder(store, key, order)) return SendError(404, "Garment ticket not found.");
  const std::vector<udb::TOrderItem> items = udb::ListOrderItems(store, order.id);
  // A ticket taken as one service line has no garments of its own to tag.
  if (items.empty()) return SendError(409, "This ticket has no garment tags.");

  const int paper = PaperWidth(request.query);
  const std::string format = udb::ToLowerAscii(udb::Trim(ReadQueryValue(request.query, "format")));
  if (format == "text") {
    return SendDownload(200, "text/plain; charset=utf-8",
                        ureceipt::BuildGarmentTagsText(order, items, paper));
  }
  return SendDownload(200, "text/html; charset=utf-8",
                      ureceipt::BuildGarmentTagsPage(order, items, paper));
}

}  // namespace zalefi::uapi
