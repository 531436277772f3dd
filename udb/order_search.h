// Finding any garment ticket ever taken: by ticket number, customer name,
// phone, rack or bin, or payment reference, newest first, a page at a time.
#pragma once

#include <string>
#include <vector>

#include "udb/laundry_db.h"
#include "udb/records.h"

namespace zalefi::udb {

inline constexpr int kSearchDefaultLimit = 50;
inline constexpr int kSearchMaxLimit = 200;

struct TOrderSearch {
  std::string text;   // as typed; empty lists every ticket
  std::string stage;  // a canonical stage, or empty for every stage
  int limit = kSearchDefaultLimit;
  int before_id = 0;  // above 0: only tickets after this one in the listing order
};

struct TOrderPage {
  std::vector<TOrderRecord> orders;  // newest first: created_at, then id, descending
  int total = 0;                     // every match, whatever the page
};

// The keys a search compares, as the store computes them for each order.
// Name, ticket number, rack or bin and reference in lower case without blanks;
// phone digits without the usual separators.
std::string SearchTextTerm(const std::string& typed);
// The phone key (phone/phone_number.h) of a text that reads as (part of) a
// phone number, empty otherwise or when shorter than three digits: every way
// of writing a number ("0722…", "+254 722…", "722…") gives its national digits.
std::string SearchPhoneTerm(const std::string& typed);

// Digits of the sequence in a printed ticket number ("LW-2026-004").
inline constexpr std::size_t kTicketSequenceDigits = 3;
// A ticket number typed with its sequence shorter or longer than printed
// ("LW-2026-4", "lw-2026-0004", or the part "2026-4") as the store writes it
// ("LW-2026-004", "lw-2026-004", "2026-004"), letter case kept; empty when the
// text is no such number or is written as printed already.
std::string TicketNumberWithZeros(const std::string& typed);

// Adds the search key columns, the triggers that keep them current and the
// indexes the search reads, filling the keys of existing orders. Safe to run
// on every start; an orders table of an older layout is left as it is.
void EnsureOrderSearchKeys(TLaundryDB& store);

// False when before_id names no order (the page is then empty).
bool SearchOrders(TLaundryDB& store, const TOrderSearch& search, TOrderPage& page);

}  // namespace zalefi::udb
