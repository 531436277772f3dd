/*
 * Builds ticket JSON in two steps: the plain object comes from OrderToJson or OrdersToJson, then
 * AddCorrectionMembers adds what the ticket's void and re-issue marks hold. The marks are looked
 * up by ticket id, and an id without marks leaves its object as it was. Both entry points go
 * through that one helper, so a single ticket and a list entry have the same shape.
 */
#include "uapi/order_objects.h"

#include "uapi/state_document.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {

void AddCorrectionMembers(nlohmann::ordered_json& object, int order_id,
                          const udb::TCorrectionMarks& marks) {
  if (const auto found = marks.voids.find(order_id); found != marks.voids.end()) {
    const udb::TOrderVoid& v = found->second.record;
    nlohmann::ordered_json voided;
    voided["at"] = v.voided_at;
    voided["by"] = v.voided_by;
    voided["reason"] = v.reason;
    voided["refund_amount"] = udb::RoundMoney(v.refund_amount);
    voided["refund_method"] = v.refund_method;
    voided["reissued_as"] = found->second.reissued_ticket_no;
    object["voided"] = std::move(voided);
  }
  // Checked apart from the void, so a replacement ticket that was itself voided gets both members.
  if (const auto found = marks.reissue_of.find(order_id); found != marks.reissue_of.end()) {
    object["reissue_of"] = found->second;
  }
}

nlohmann::ordered_json OrderObject(udb::TLaundryDB& store, const udb::TOrderRecord& order) {
  nlohmann::ordered_json object = OrderToJson(store, order);
  AddCorrectionMembers(object, order.id, udb::ReadCorrectionMarks(store, {order.id}));
  return object;
}

nlohmann::ordered_json OrderObjects(udb::TLaundryDB& store,
                                    const std::vector<udb::TOrderRecord>& orders) {
  std::vector<int> ids;
  ids.reserve(orders.size());
  for (const udb::TOrderRecord& order : orders) ids.push_back(order.id);
  const udb::TCorrectionMarks marks = udb::ReadCorrectionMarks(store, ids);
  nlohmann::ordered_json array = OrdersToJson(store, orders);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    // Pairs by position: OrdersToJson pushes one object per order in the same sequence.
    AddCorrectionMembers(array[i], orders[i].id, marks);
  }
  return array;
}

}  // namespace zalefi::uapi
