// The cash-up slip as plain 42-column text for the receipt printer (a text
// print job, like the garment ticket's), CR LF lines. Pure: no I/O.
#pragma once

#include <string>

#include "udb/cashup.h"
#include "udb/records.h"

namespace zalefi::ureceipt {

std::string BuildCashupSlipText(const udb::TCashupDay& day, const udb::TLaundrySettings& settings,
                                const std::string& printed_at);

}  // namespace zalefi::ureceipt
