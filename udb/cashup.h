// The end-of-day cash-up: the money the ledger says came in on one day, and
// the closings in which the shop counted its drawer against it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

// Payments grouped under one key (a method, or a staff user).
struct TTakingsLine {
  std::string key;
  int count = 0;
  double total = 0;  // rounded to cents
};

// One method of a closing; difference = counted − expected (negative: short).
struct TClosingLine {
  std::string method;
  double expected = 0;
  double counted = 0;
  double difference = 0;
};

struct TCashupClosing {
  std::int64_t id = 0;
  std::string business_date;  // the day closed, "yyyy-mm-dd"
  std::string closed_at;      // when, local "yyyy-mm-dd hh:nn:ss"
  std::string closed_by;      // the staff user; empty when staff access is off
  double expected_total = 0;
  double counted_total = 0;
  double difference = 0;
  std::string note;
  std::vector<TClosingLine> lines;  // filled for the latest closing of a day
};

// A refund or a transfer of the day, from the ledger.
struct TCashupCorrection {
  std::string ticket_no;
  std::string other_ticket_no;  // a transfer's re-issued ticket; empty for a refund
  std::string method;
  double amount = 0;  // a refund's sum as recorded (negative); a transfer's sum carried (positive)
  std::string staff_user;
  std::string at;  // local "yyyy-mm-dd hh:nn:ss"
};

struct TCashupDay {
  std::string date;
  int payment_count = 0;
  double total = 0;
  std::string first_payment_at;  // empty when nothing came in
  std::string last_payment_at;
  std::vector<TTakingsLine> by_method;  // M-Pesa, Cash, Card, Bank, then any other, by name
  std::vector<TTakingsLine> by_staff;   // by user name; "" stands for no signed-in user
  std::vector<std::string> collected_tickets;  // at "Collected" with their last change that day
  // Money given back on voided tickets: already taken off the takings of its
  // method and staff user above (the drawer paid it out), listed here too.
  std::vector<TTakingsLine> refunds_by_method;  // totals negative
  std::vector<TCashupCorrection> refunds;
  double refund_total = 0;  // negative or 0
  // Money carried from voided tickets to their re-issues: no money moved, so
  // it is in none of the takings above.
  std::vector<TCashupCorrection> transfers;
  double transfer_total = 0;  // positive or 0
  std::vector<TCashupClosing> closings;        // newest first; only the first has its lines
};

// What the shop counted: an amount per payment method, and a note.
struct TCashupCount {
  std::string date;
  std::vector<std::pair<std::string, double>> counted;
  std::string note;
};

// A "yyyy-mm-dd" text naming a real calendar day.
bool IsCalendarDate(const std::string& text);

// The day's takings from the ledger; the date must be a calendar date.
TCashupDay ReadCashupDay(TLaundryDB& db, const std::string& date);

// Stores a closing of the count's day against what the ledger expects, signed
// by the acting staff user. A method not counted counts as 0. A day may be
// closed again; every closing is kept. False with a message for a date that is
// not a calendar day or lies in the future, an unknown method or one counted
// twice, a negative or unreadable amount, or an over-long note.
bool CloseCashupDay(TLaundryDB& db, const TCashupCount& count, TCashupClosing& closing,
                    std::string& message);

}  // namespace zalefi::udb
