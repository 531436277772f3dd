/*
 * Turns calendar dates into day and second counts and back, and builds date arithmetic, formatting
 * and parsing on that. AddHours and AddDays go through ToSeconds and FromSeconds, so carries over
 * days, months and years come out of CivilFromDays. Times are plain wall-clock values: the
 * arithmetic gives every day 86400 seconds and applies no time zone or daylight saving.
 */
#include "udb/clock.h"

#include <cstdio>
#include <ctime>

namespace zalefi::udb {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Integer division truncates toward zero, so the offset for
  // negative years makes it round down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, yoe 369 and doy 306, so doe is 135080; 584388 + 135080
  // - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days gathered within the era before dividing, so that the last day of a leap
  // year is not pushed into the next.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

std::int64_t ToSeconds(const TLocalDateTime& t) {
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         t.hour * 3600 + t.minute * 60 + t.second;
}

TLocalDateTime FromSeconds(std::int64_t s) {
  std::int64_t days = s / 86400;
  std::int64_t rest = s % 86400;
  // The remainder of a negative count is negative. Second -1 becomes rest 86399 on day -1, which
  // is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  TLocalDateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// Does not check the length; ParseDateTime tests it before calling.
bool IsDigits(const std::string& s, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

int Number(const std::string& s, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

TLocalDateTime SystemLocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts tm_year from 1900 and tm_mon from 0.
  return TLocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec};
}

// Zero padding makes text order equal time order for four-digit years, which the range queries of
// the cash-up rely on.
std::string FormatDateTime(const TLocalDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatDate(const TLocalDateTime& t) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string FormatFileStamp(const TLocalDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

TLocalDateTime AddHours(const TLocalDateTime& t, std::int64_t hours) {
  return FromSeconds(ToSeconds(t) + hours * 3600);
}

TLocalDateTime AddDays(const TLocalDateTime& t, std::int64_t days) {
  return FromSeconds(ToSeconds(t) + days * 86400);
}

// Sunday is 0. Adding 7 keeps dates before 1970 positive: day -1 gives (-1 + 7 + 4) % 7 = 3, a
// Wednesday.
int DayOfWeek(const TLocalDateTime& t) {
  const std::int64_t days =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

// Positive when a is the later date. Times are ignored, so 23:59 and 00:01 the next day are one
// day apart.
std::int64_t DaysBetween(const TLocalDateTime& a, const TLocalDateTime& b) {
  return DaysFromCivil(a.year, static_cast<unsigned>(a.month), static_cast<unsigned>(a.day)) -
         DaysFromCivil(b.year, static_cast<unsigned>(b.month), static_cast<unsigned>(b.day));
}

bool ParseDateTime(const std::string& text, TLocalDateTime& out) {
  if (text.size() != 10 && text.size() != 19) return false;
  if (!IsDigits(text, 0, 4) || text[4] != '-' || !IsDigits(text, 5, 2) || text[7] != '-' ||
      !IsDigits(text, 8, 2)) {
    return false;
  }
  TLocalDateTime t;
  t.year = Number(text, 0, 4);
  t.month = Number(text, 5, 2);
  t.day = Number(text, 8, 2);
  // The month is tested first because DaysInMonth uses it as an array index.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  if (text.size() == 19) {
    if (text[10] != ' ' || !IsDigits(text, 11, 2) || text[13] != ':' || !IsDigits(text, 14, 2) ||
        text[16] != ':' || !IsDigits(text, 17, 2)) {
      return false;
    }
    t.hour = Number(text, 11, 2);
    t.minute = Number(text, 14, 2);
    t.second = Number(text, 17, 2);
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  }
  // Assigned only after every check, so a failed parse leaves the caller's value as it was.
  out = t;
  return true;
}

}  // namespace zalefi::udb
