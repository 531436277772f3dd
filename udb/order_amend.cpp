// Correcting a ticket's details (never its money or stage), keeping each
// change with who made it, when and why.
#include <optional>

#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// One detail the amend route may change: the order object's member name, the
// orders column and the current value.
struct TAmendableField {
  const char* field;
  const char* column;
  const std::optional<std::string>* given;
  std::string current;
};

// A given value as the ticket would store it at intake; nothing when the
// value may not be stored (an empty name) or leaves the detail as it is (an
// empty due date or bin: intake would fill in its default, not clear it).
std::optional<std::string> StoredValue(const std::string& field, const std::string& given,
                                       std::string& refusal) {
  if (field == "garment_notes") return CleanNote(given);
  std::string cleaned = CleanText(given);
  if (field == "customer_name" && cleaned.empty()) {
    refusal = "Customer name is required.";
    return std::nullopt;
  }
  if ((field == "due_date" || field == "hanger_bin") && cleaned.empty()) return std::nullopt;
  return cleaned;
}

}  // namespace

TCorrectionResult AmendOrder(TLaundryDB& db, const TOrderAmend& amend, TOrderRecord& order,
                             std::vector<TOrderAmendment>& changes) {
  changes.clear();
  TOrderRecord current;
  if (!db.GetOrderById(amend.order_id, current)) {
    return {TCorrectionOutcome::kNotFound, kCorrectionTicketNotFound};
  }
  const std::optional<std::string> reason = CleanReason(amend.reason);
  if (!reason) return {TCorrectionOutcome::kRefused, kReasonRequired};

  // Read again inside the transaction, so that a void or another amend that
  // landed in between is seen.
  TWriteTransaction transaction(db);
  if (!db.GetOrderById(amend.order_id, current)) {
    return {TCorrectionOutcome::kNotFound, kCorrectionTicketNotFound};
  }
  if (IsOrderVoided(db, current.id)) return {TCorrectionOutcome::kConflict, kTicketIsVoid};

  const TAmendableField fields[] = {
      {"customer_name", "customer_name", &amend.customer_name, current.customer_name},
      {"customer_phone", "customer_phone", &amend.customer_phone, current.customer_phone},
      {"due_date", "due_date", &amend.due_date, current.due_date},
      {"garment_notes", "garment_notes", &amend.garment_notes, current.garment_notes},
      {"hanger_bin", "hanger_bin", &amend.hanger_bin, current.hanger_bin},
  };
  const std::string now_text = FormatDateTime(db.Now());
  for (const TAmendableField& f : fields) {
    if (!f.given->has_value()) continue;
    std::string refusal;
    const std::optional<std::string> value = StoredValue(f.field, **f.given, refusal);
    if (!refusal.empty()) {
      changes.clear();
      return {TCorrectionOutcome::kRefused, refusal};
    }
    if (!value || *value == f.current) continue;
    changes.push_back({0, current.id, current.ticket_no, f.field, f.current, *value,
                       db.ActingStaff(), now_text, *reason});
  }
  if (changes.empty()) return {TCorrectionOutcome::kRefused, kNothingToChange};

  for (TOrderAmendment& change : changes) {
    // The column name comes from the fixed table above, never from the request.
    std::string column;
    for (const TAmendableField& f : fields) {
      if (change.field == f.field) column = f.column;
    }
    db.ExecWrite("UPDATE orders SET " + column + " = :value WHERE id = :id;",
                 {{"value", change.after_value}, {"id", std::int64_t{current.id}}});
    db.ExecWrite(
        "INSERT INTO order_amendments (order_id, ticket_no, field, before_value, after_value, "
        "changed_by, changed_at, reason) VALUES (:oid, :tkt, :field, :before, :after, :by, :at, "
        ":why);",
        {{"oid", std::int64_t{change.order_id}},
         {"tkt", change.ticket_no},
         {"field", change.field},
         {"before", change.before_value},
         {"after", change.after_value},
         {"by", change.changed_by},
         {"at", change.changed_at},
         {"why", change.reason}});
    change.id = db.LastInsertRowId();
  }
  transaction.Commit();
  if (!db.GetOrderById(current.id, order)) {
    throw TDatabaseError("The amended order could not be read back.");
  }
  return {};
}

}  // namespace zalefi::udb
