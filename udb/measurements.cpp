// Tailoring measurement cards: one card per customer and garment type, saved whole.
#include "udb/laundry_db.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {

// Inserts or updates depending on the card's id. A refusal fills message and leaves saved_id
// untouched; a successful save sets saved_id and leaves message as it was.
bool TLaundryDB::SaveMeasurement(const TMeasurementCard& card, int& saved_id,
                                 std::string& message) {
  const std::string customer = CleanText(card.customer_name);
  // Tested on the cleaned text, before anything is written, so the name that is checked is the
  // very one that gets stored.
  if (customer.empty()) {
    message = "Customer name is required for measurement card.";
    return false;
  }

  // One parameter list serves both statements below, so a new column has to be added here and in
  // the INSERT and the UPDATE alike. The time of saving comes from the store's clock, which
  // SetClock can replace.
  TSqlParams params = {{"cn", customer},
                       {"cp", CleanText(card.customer_phone)},
                       {"gt", NormalizeGarmentType(card.garment_type)},
                       {"ch", CleanText(card.chest)},
                       {"wa", CleanText(card.waist)},
                       {"hi", CleanText(card.hip)},
                       {"sh", CleanText(card.shoulder)},
                       {"sl", CleanText(card.sleeve)},
                       {"lv", CleanText(card.length_val)},
                       {"in", CleanText(card.inseam)},
                       {"nk", CleanText(card.neck)},
                       {"nt", CleanNote(card.notes)},
                       {"ua", FormatDateTime(Now())}};

  // An id of 0 or below means a card not stored yet.
  if (card.id < 1) {
    ExecWrite(
        "INSERT INTO measurements (customer_name, customer_phone, garment_type, chest, waist, "
        "hip, shoulder, sleeve, length_val, inseam, neck, notes, updated_at) VALUES (:cn, :cp, "
        ":gt, :ch, :wa, :hi, :sh, :sl, :lv, :in, :nk, :nt, :ua);",
        params);
    saved_id = static_cast<int>(LastInsertRowId());
  } else {
    // Bound only for the UPDATE, since the INSERT has no :id placeholder.
    params.emplace_back("id", std::int64_t{card.id});
    ExecWrite(
        "UPDATE measurements SET customer_name = :cn, customer_phone = :cp, garment_type = :gt, "
        "chest = :ch, waist = :wa, hip = :hi, shoulder = :sh, sleeve = :sl, length_val = :lv, "
        "inseam = :in, neck = :nk, notes = :nt, updated_at = :ua WHERE id = :id;",
        params);
    saved_id = card.id;
  }
  return true;
}

}  // namespace zalefi::udb
