// The corrections report: voids, re-issues, refunds, transfers and
// amendments over a range of days, summed by staff member (with the voids of
// tickets that had money paid, the figure an owner watches), then listed one
// by one. Rendered as the preview document, its printable block, a CSV and a
// spreadsheet.
#pragma once

#include <string>
#include <vector>

#include "udb/correction_queries.h"
#include "udb/laundry_db.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {

inline constexpr const char* kCorrectionsReportKind = "corrections";

// One staff member's corrections (or all of them, for the totals).
struct TStaffCorrections {
  std::string staff_user;  // empty: no signed-in user
  int voids = 0;           // every voided ticket, re-issued ones included
  int voids_of_paid = 0;   // voided tickets that had money paid on them
  double voided_value = 0;
  int reissues = 0;
  int refunds = 0;
  double refunded_value = 0;
  double carried_value = 0;  // paid money carried to re-issued tickets
  int amendments = 0;
};

struct TCorrectionsReport {
  std::string title;
  std::string currency;
  std::vector<udb::TCorrectionEvent> events;  // oldest first
  std::vector<TStaffCorrections> by_staff;    // by user name
  TStaffCorrections totals;
};

// Sums the events by staff member. Pure.
void SumCorrectionsByStaff(TCorrectionsReport& report);

// from and to are the dates after ValidDateFilter.
TCorrectionsReport BuildCorrectionsReport(udb::TLaundryDB& store, const std::string& from,
                                          const std::string& to);

// The list alone as a plain report table (count: the corrections listed; the
// money totals stay 0), for callers that know only report tables.
void FillCorrectionsTable(udb::TLaundryDB& store, const std::string& from, const std::string& to,
                          TReportTable& table);

std::string CorrectionsReportJson(udb::TLaundryDB& store, const std::string& from,
                                  const std::string& to);
// The staff table, an empty line, then the list; CR LF lines.
void WriteCorrectionsCsv(udb::TLaundryDB& store, const std::string& from, const std::string& to,
                         const TTextSink& sink);
void WriteCorrectionsSpreadsheet(udb::TLaundryDB& store, const std::string& from,
                                 const std::string& to, const TTextSink& sink);

}  // namespace zalefi::ureceipt
