// TLaundryReceiptFormatter: the documents built from the store — the garment
// ticket (42-column text, HTML fragment and page), the four reports and their
// CSV and spreadsheet exports. Holds no state; every operation builds its
// document afresh from what it is given.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "udb/laundry_db.h"
#include "udb/order_items.h"
#include "udb/records.h"

namespace zalefi::ureceipt {

struct TReportTable;
// Takes each row of a report as it is made (the report's title and columns
// are already set), for documents written while the rows are read.
using TReportRowSink = std::function<void(const TReportTable&, std::vector<std::string>&&)>;
// Takes the pieces of a document written piece by piece.
using TTextSink = std::function<void(std::string_view)>;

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
  // When set, rows go to the sink as they are made and `rows` stays empty.
  TReportRowSink row_sink;

  void AddRow(std::vector<std::string>&& cells) {
    if (row_sink) {
      row_sink(*this, std::move(cells));
    } else {
      rows.push_back(std::move(cells));
    }
  }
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

  // A ticket taken item by item lists its items (one line each, its extras
  // below it) under the service lines; without items the ticket is as it
  // always was.
  static std::string BuildTicketText(const udb::TOrderRecord& order,
                                     const udb::TLaundrySettings& settings,
                                     const std::vector<udb::TOrderItem>& items = {});
  static std::string CenterLine(const std::string& text);
  static std::string TwoColumnLine(const std::string& label, const std::string& value);
  static void WrapLines(std::vector<std::string>& lines, const std::string& text, bool center);

  // ---- ticket HTML ----------------------------------------------------------
  static std::string HtmlEscape(const std::string& text);
  static std::string BarcodeSvg(const std::string& text);
  static std::string BuildTicketFragment(const udb::TOrderRecord& order,
                                         const udb::TLaundrySettings& settings, int paper_width,
                                         const std::vector<udb::TOrderItem>& items = {});
  static std::string BuildTicketPage(const udb::TOrderRecord& order,
                                     const udb::TLaundrySettings& settings, int paper_width,
                                     const std::vector<udb::TOrderItem>& items = {});

  // ---- reports ----------------------------------------------------------------
  // The text trimmed when it is shaped like "yyyy-mm-dd", otherwise empty (no limit).
  static std::string ValidDateFilter(const std::string& text);
  // The requested kind trimmed and lower-cased; anything unknown is "revenue".
  static std::string NormalizeReportKind(const std::string& requested);
  static TReportTable BuildReport(udb::TLaundryDB& store, const std::string& kind,
                                  const std::string& from, const std::string& to,
                                  TReportRowSink row_sink = {});
  // from and to are the dates after ValidDateFilter.
  static std::string ReportPaperHtml(const udb::TLaundrySettings& settings,
                                     const TReportTable& report, const std::string& from,
                                     const std::string& to);
  static std::string ReportJson(udb::TLaundryDB& store, const std::string& kind,
                                const std::string& from, const std::string& to);

  // ---- exports ------------------------------------------------------------------
  static std::string CsvCell(const std::string& cell);
  // The cells as one CSV line, each quoted where it must be, ended by CR LF.
  static std::string CsvLine(const std::vector<std::string>& cells);
  static std::string ExportCsv(udb::TLaundryDB& store, const std::string& kind,
                               const std::string& from, const std::string& to);
  static std::string ExportSpreadsheet(udb::TLaundryDB& store, const std::string& kind,
                                       const std::string& from, const std::string& to);
  // The same files written piece by piece while the rows are read, so that
  // neither the report nor the file is ever held whole.
  static void WriteCsv(udb::TLaundryDB& store, const std::string& kind, const std::string& from,
                       const std::string& to, const TTextSink& sink);
  static void WriteSpreadsheet(udb::TLaundryDB& store, const std::string& kind,
                               const std::string& from, const std::string& to,
                               const TTextSink& sink);
  // One of eight fixed names: "zalefi_wash_" + normalised kind + ".csv" / ".xls".
  static std::string CsvDownloadName(const std::string& requested_kind);
  static std::string SpreadsheetDownloadName(const std::string& requested_kind);
};

}  // namespace zalefi::ureceipt
