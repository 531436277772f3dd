// Garment tags: one small label per item of a ticket, pinned to the garment so
// that it finds its way back to its ticket after sorting. Each label carries
// the tag code as a Code 128 barcode and in letters, the ticket number, the
// customer's short name, the item and its description, and the due date.
// Pure documents: built afresh from the records they are given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "udb/order_items.h"
#include "udb/records.h"

namespace zalefi::ureceipt {

// The room a short name may take on a label, in bytes.
inline constexpr std::size_t kShortNameRoom = 20;

// The customer as a tag names them: the first name and the initial of the
// last ("Wanjiku K."), a single name as it is; cut to `room` bytes, never
// inside a UTF-8 character.
std::string CustomerShortName(const std::string& full_name, std::size_t room = kShortNameRoom);

// The labels as one printable page for a label or receipt printer of the
// paper width (58 or 80 mm; anything up to 58 is the narrow roll), each label
// on a page of its own. Every value from the records is escaped.
std::string BuildGarmentTagsPage(const udb::TOrderRecord& order,
                                 const std::vector<udb::TOrderItem>& items, int paper_width);

// The labels for the receipt printer: text laid out for the roll's columns
// (32 on 58 mm, 42 on 80 mm) with the printer's own commands for the barcode
// (Code 128, code set B, its text printed below it) and a partial cut after
// each label. Sent as a raw print job, byte for byte.
std::string BuildGarmentTagsText(const udb::TOrderRecord& order,
                                 const std::vector<udb::TOrderItem>& items, int paper_width);

}  // namespace zalefi::ureceipt
