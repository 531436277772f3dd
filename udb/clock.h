// Local wall-clock time as the shop sees it, and the one seam through which
// the store reads "now" (tests fix it; the program uses the system clock).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zalefi::udb {

// A naive local date-time: no time zone, arithmetic on the civil calendar.
struct TLocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const TLocalDateTime&, const TLocalDateTime&) = default;
};

using TClock = std::function<TLocalDateTime()>;

TLocalDateTime SystemLocalNow();

// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTime(const TLocalDateTime& t);
// "yyyy-mm-dd"
std::string FormatDate(const TLocalDateTime& t);
// "yyyymmdd_hhnnss", used in file names
std::string FormatFileStamp(const TLocalDateTime& t);

TLocalDateTime AddHours(const TLocalDateTime& t, std::int64_t hours);
TLocalDateTime AddDays(const TLocalDateTime& t, std::int64_t days);
// Day of the week, 0 = Sunday.
int DayOfWeek(const TLocalDateTime& t);
// Whole days from b to a, counting calendar dates only.
std::int64_t DaysBetween(const TLocalDateTime& a, const TLocalDateTime& b);

// Reads "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"; false when the text is not one.
bool ParseDateTime(const std::string& text, TLocalDateTime& out);

}  // namespace zalefi::udb
