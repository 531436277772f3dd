/*
 * Reads the garment lines of a new ticket into intake records and answers the request that moves a
 * single garment to another stage. Item reading works line by line and ends at the first line it
 * cannot read, handing back a refusal text that the caller turns into an answer. Stage moves go to
 * the store, whose outcome is mapped to an HTTP status.
 */
#include "uapi/item_routes.h"

#include <cstddef>
#include <limits>

#include "uapi/order_objects.h"
#include "uapi/state_document.h"
#include "uapi/text_limits.h"
#include "udb/item_lines.h"
#include "udb/order_items.h"

namespace zalefi::uapi {
namespace {

// NaN cannot be confused with an amount that was typed in, because the JSON readers accept only
// finite numbers from text.
constexpr double kUnreadable = std::numeric_limits<double>::quiet_NaN();

bool IsPresent(const TJsonBody& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && !found->is_null();
}

// A number member: `missing` when the body leaves it out, and a value the
// store refuses when it is there but no number (a quantity typed as "two" is
// not taken as the default).
double NumberMember(const TJsonBody& object, std::initializer_list<const char*> keys,
                    double missing) {
  double value = missing;
  for (const char* key : keys) {
    // The last key present decides, even if it is unreadable: {"unitPrice": 5, "unit_price": "x"}
    // gives NaN, not 5.
    if (IsPresent(object, key)) value = JsonFloat(object, key, kUnreadable);
  }
  return value;
}

// The index counts from zero, the message from one: index 2 reads "Item 3: ...".
std::string LineRefusal(std::size_t index, const std::string& reason) {
  return "Item " + std::to_string(index + 1) + ": " + reason;
}

// Returns nothing on success, also when there are no extras. On a refusal the extras read so far
// stay in the intake, which the caller drops.
std::optional<std::string> ReadExtras(const TJsonBody& item, std::size_t index,
                                      udb::TItemIntake& intake) {
  if (!IsPresent(item, "extras")) return std::nullopt;
  const TJsonBody& extras = item["extras"];
  if (!extras.is_array()) {
    return LineRefusal(index, "extras must be a list of names with amounts.");
  }
  for (const TJsonBody& extra : extras) {
    if (!extra.is_object()) {
      return LineRefusal(index, "extras must be a list of names with amounts.");
    }
    if (!TextMembersWithinLimits(extra)) return LineRefusal(index, "an extra's name is too long.");
    intake.extras.push_back({JsonStr(extra, "name", ""), NumberMember(extra, {"amount"}, 0)});
  }
  return std::nullopt;
}

std::optional<std::string> ReadItem(const TJsonBody& item, std::size_t index,
                                    udb::TItemIntake& intake) {
  if (!item.is_object()) return LineRefusal(index, "each item must be an object.");
  if (!TextMembersWithinLimits(item)) return LineRefusal(index, "a text is too long.");
  // Where both spellings are present, the one listed last wins.
  intake.service_id = JsonInt(item, {"serviceId", "service_id"}, 0);
  intake.service_name = JsonStr(item, {"serviceName", "service_name"}, "");
  intake.category = JsonStr(item, "category", "Laundry");
  intake.qty = NumberMember(item, {"qty"}, 1);
  intake.unit_price = NumberMember(item, {"unitPrice", "unit_price"}, 0);
  intake.description = JsonStr(item, "description", "");
  intake.notes = JsonStr(item, "notes", "");
  return ReadExtras(item, index, intake);
}

THttpResponse StageAnswer(udb::TLaundryDB& store, const udb::TGarmentMove& move) {
  TJson j;
  j["ok"] = true;
  j["order"] = OrderObject(store, move.order);
  j["ticket_moved"] = move.ticket_moved;
  return SendJson(200, JsonText(j));
}

}  // namespace

std::optional<std::string> ReadItemIntakes(const TJsonBody& body,
                                           std::vector<udb::TItemIntake>& items) {
  // Earlier contents are dropped first, so a body without items leaves the list empty.
  items.clear();
  if (!IsPresent(body, "items")) return std::nullopt;
  const TJsonBody& list = body["items"];
  if (!list.is_array() || list.empty()) {
    return "A ticket takes between 1 and " + std::to_string(udb::kMostItemsPerTicket) + " items.";
  }
  for (std::size_t index = 0; index < list.size(); ++index) {
    udb::TItemIntake intake;
    // The lines before the refused one are already in the list: if the second of three fails,
    // items holds one entry. The caller must not use it after a refusal.
    if (auto refusal = ReadItem(list[index], index, intake)) return refusal;
    items.push_back(std::move(intake));
  }
  return std::nullopt;
}

THttpResponse ItemStageRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  udb::TGarmentMove move;
  std::string message;
  switch (udb::MoveGarmentStage(store, JsonStr(body, "tag", ""), JsonStr(body, "status", ""),
                                move, message)) {
    case udb::TGarmentMoveOutcome::kMoved:
      return StageAnswer(store, move);
    case udb::TGarmentMoveOutcome::kUnknownTag:
      return SendError(404, message);
    case udb::TGarmentMoveOutcome::kTicketCollected:
    case udb::TGarmentMoveOutcome::kTicketVoid:
      return SendError(409, message);
    case udb::TGarmentMoveOutcome::kBadStage:
      // Leaves the switch for the shared 400 below, which also gives the function a return on
      // every path.
      break;
  }
  return SendError(400, message);
}

}  // namespace zalefi::uapi
