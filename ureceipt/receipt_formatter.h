// TLaundryReceiptFormatter: the documents built from the store — the garment
// ticket (42-column text, HTML fragment and page), the four reports and their
// CSV and spreadsheet exports. Holds no state; every operation builds its
// document afresh from what it is given.
#pragma once

#include <string>
#include <vector>

#include "udb/laundry_db.h"
#include "udb/records.h"

namespace zalefi::ureceipt {

// One report, ready to render: the preview and both exports share it.
struct TReportTable {
  std::string kind;  // "revenue", "uncollected", "pending_balances" or "services"
  std::string title;
  std::string currency;  // the settings' currency as stored
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // cells already formatted, in column order
  int count = 0;                               // orders covered
  double total_billed = 0;
  double total_paid = 0;
  double total_balance = 0;
};

inline constexpr const char* kCsvContentType = "text/csv; charset=utf-8";
inline constexpr const char* kSpreadsheetContentType = "application/vnd.ms-excel; charset=utf-8";

class TLaundryReceiptFormatter {
 public:
  TLaundryReceiptFormatter() = delete;

  // ---- ticket text (thermal printers, 42 columns; lengths count UTF-8 bytes) ----
  static constexpr std::size_t kLineWidth = 42;
  static constexpr std::size_t kLongestValue = 22;
  static constexpr std::size_t kLowestBreak = 13;

  static std::string BuildTicketText(const udb::TOrderRecord& order,
                                     const udb::TLaundrySettings& settings);
  static std::string CenterLine(const std::string& text);
  static std::string TwoColumnLine(const std::string& label, const std::string& value);
  static void WrapLines(std::vector<std::string>& lines, const std::string& text, bool center);

  // ---- ticket HTML ----------------------------------------------------------
  static std::string HtmlEscape(const std::string& text);
  static std::string BarcodeSvg(const std::string& text);
  static std::string BuildTicketFragment(const udb::TOrderRecord& order,
                                         const udb::TLaundrySettings& settings, int paper_width);
  static std::string BuildTicketPage(const udb::TOrderRecord& order,
                                     const udb::TLaundrySettings& settings, int paper_width);

  // ---- reports ----------------------------------------------------------------
  // The text trimmed when it is shaped like "yyyy-mm-dd", otherwise empty (no limit).
  static std::string ValidDateFilter(const std::string& text);
  // The requested kind trimmed and lower-cased; anything unknown is "revenue".
  static std::string NormalizeReportKind(const std::string& requested);
  static TReportTable BuildReport(udb::TLaundryDB& store, const std::string& kind,
                                  const std::string& from, const std::string& to);
  // from and to are the dates after ValidDateFilter.
  static std::string ReportPaperHtml(const udb::TLaundrySettings& settings,
                                     const TReportTable& report, const std::string& from,
                                     const std::string& to);
  static std::string ReportJson(udb::TLaundryDB& store, const std::string& kind,
                                const std::string& from, const std::string& to);

  // ---- exports ------------------------------------------------------------------
  static std::string CsvCell(const std::string& cell);
  static std::string ExportCsv(udb::TLaundryDB& store, const std::string& kind,
                               const std::string& from, const std::string& to);
  static std::string ExportSpreadsheet(udb::TLaundryDB& store, const std::string& kind,
                                       const std::string& from, const std::string& to);
  // One of eight fixed names: "zalefi_wash_" + normalised kind + ".csv" / ".xls".
  static std::string CsvDownloadName(const std::string& requested_kind);
  static std::string SpreadsheetDownloadName(const std::string& requested_kind);
};

}  // namespace zalefi::ureceipt
