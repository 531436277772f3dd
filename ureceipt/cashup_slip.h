// The printable cash-up slip (80 mm roll or A4 sheet) and its CSV, built from
// a day's takings and its latest closing. Pure: no I/O.
#pragma once

#include <string>

#include "udb/cashup.h"
#include "udb/records.h"

namespace zalefi::ureceipt {

enum class TSlipPaper { kRoll80, kA4 };

// "a4" (any letter case) is the A4 sheet; anything else the 80 mm roll.
TSlipPaper SlipPaperFrom(const std::string& requested);

// A whole HTML page that prints the slip; printed_at is the local time shown on it.
std::string BuildCashupSlipPage(const udb::TCashupDay& day, const udb::TLaundrySettings& settings,
                                TSlipPaper paper, const std::string& printed_at);

// Section, item, count, expected, counted, difference; CR LF lines.
std::string BuildCashupCsv(const udb::TCashupDay& day, const udb::TLaundrySettings& settings);

// "zalefi_wash_cashup_yyyy-mm-dd.csv"; the date has been checked by the caller.
std::string CashupCsvName(const std::string& date);

}  // namespace zalefi::ureceipt
