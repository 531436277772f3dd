// CSV and spreadsheet downloads of the reports: the same title, columns and
// rows as the preview, in a different wrapping.
#include <string>
#include <vector>

#include "udb/vocabulary.h"
#include "ureceipt/corrections_report.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using udb::FormatMoney;

using F = TLaundryReceiptFormatter;

constexpr const char* kLineEnd = "\r\n";

// A spreadsheet program opening the CSV would evaluate a cell that begins like
// a formula (a customer name typed as "=HYPERLINK(...)" or "+cmd|..."). Signed
// numbers and phone numbers such as "+254 700 000000" stay as they are.
bool LooksLikeFormula(const std::string& cell) {
  if (cell.empty()) return false;
  const char first = cell.front();
  if (first == '=' || first == '@' || first == '\t') return true;
  if (first == '+' || first == '-') {
    return cell.find_first_not_of("0123456789 .,()/+-", 1) != std::string::npos;
  }
  return false;
}

std::string SpreadsheetHeaderCells(const std::vector<std::string>& columns) {
  std::string cells;
  for (const std::string& title : columns) {
    cells +=
        "<th style=\"background:#0284c7;color:#ffffff;font-weight:bold;padding:6px;"
        "border:1px solid #cbd5e1\">" +
        F::HtmlEscape(title) + "</th>";
  }
  return cells;
}

std::string SpreadsheetRow(const std::vector<std::string>& row) {
  std::string html = "<tr>";
  for (const std::string& cell : row) {
    html += "<td style=\"padding:5px;border:1px solid #cbd5e1\">" + F::HtmlEscape(cell) + "</td>";
  }
  return html + "</tr>";
}

// Gathers small pieces into chunks of a useful size for the sink.
class TPieces {
 public:
  explicit TPieces(const TTextSink& sink) : sink_(sink) {}
  void Add(std::string_view piece) {
    buffer_ += piece;
    if (buffer_.size() >= kChunkBytes) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  const TTextSink& sink_;
  std::string buffer_;
};

// The name offered for a download; built only from the normalised kind, so it
// is always one of ten fixed names whatever the request held.
std::string DownloadName(const std::string& requested_kind, const char* extension) {
  return "zalefi_wash_" + F::NormalizeReportKind(requested_kind) + extension;
}

}  // namespace

std::string F::CsvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += F::CsvCell(cells[i]);
  }
  return line + kLineEnd;
}

std::string F::CsvCell(const std::string& cell) {
  std::string text;
  text.reserve(cell.size() + 2);
  if (LooksLikeFormula(cell)) text += '\'';
  for (char c : cell) text += (c == '\r' || c == '\n') ? ' ' : c;

  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string F::ExportCsv(udb::TLaundryDB& store, const std::string& kind,
                         const std::string& from, const std::string& to) {
  std::string csv;
  WriteCsv(store, kind, from, to, [&](std::string_view piece) { csv += piece; });
  return csv;
}

std::string F::ExportSpreadsheet(udb::TLaundryDB& store, const std::string& kind,
                                 const std::string& from, const std::string& to) {
  std::string html;
  WriteSpreadsheet(store, kind, from, to, [&](std::string_view piece) { html += piece; });
  return html;
}

void F::WriteCsv(udb::TLaundryDB& store, const std::string& kind, const std::string& from,
                 const std::string& to, const TTextSink& sink) {
  if (NormalizeReportKind(kind) == kCorrectionsReportKind) {
    WriteCorrectionsCsv(store, ValidDateFilter(from), ValidDateFilter(to), sink);
    return;
  }
  TPieces out(sink);
  bool header_written = false;
  const auto header = [&](const TReportTable& report) {
    if (!header_written) out.Add(F::CsvLine(report.columns));
    header_written = true;
  };
  const TReportTable report =
      BuildReport(store, kind, from, to, [&](const TReportTable& table, auto&& row) {
        header(table);
        out.Add(F::CsvLine(row));
      });
  header(report);  // an empty report is its header line alone
  out.Flush();
}

void F::WriteSpreadsheet(udb::TLaundryDB& store, const std::string& kind,
                         const std::string& from, const std::string& to, const TTextSink& sink) {
  const udb::TLaundrySettings settings = store.LoadSettings();
  // The summary above the table needs the totals before the first row: one
  // pass adds them up, a second writes the rows. Both run under the laundry
  // lock, so they read the same orders.
  const TReportTable report = BuildReport(store, kind, from, to, [](const auto&, auto&&) {});
  const auto money = [&](double amount) { return HtmlEscape(FormatMoney(amount, report.currency)); };

  TPieces out(sink);
  std::string h;
  h += "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
       "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
       "xmlns=\"http://www.w3.org/TR/REC-html40\"><head><meta charset=\"utf-8\"><title>";
  h += HtmlEscape(report.title);
  h += "</title></head><body>";
  h += "<h2>";
  h += HtmlEscape(settings.shop_name);
  h += " \xE2\x80\x94 ";
  h += HtmlEscape(report.title);
  h += "</h2>";
  h += "<p>Branch: ";
  h += HtmlEscape(settings.branch_name);
  h += " | Tickets: ";
  h += std::to_string(report.count);
  h += " | Billed: ";
  h += money(report.total_billed);
  h += " | Paid: ";
  h += money(report.total_paid);
  h += " | Balance: ";
  h += money(report.total_balance);
  h += "</p>";
  h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><thead><tr>";
  h += SpreadsheetHeaderCells(report.columns);
  h += "</tr></thead><tbody>";
  out.Add(h);
  BuildReport(store, kind, from, to,
              [&](const TReportTable&, auto&& row) { out.Add(SpreadsheetRow(row)); });
  out.Add("</tbody></table>");
  out.Add("</body></html>");
  out.Flush();
}

std::string F::CsvDownloadName(const std::string& requested_kind) {
  return DownloadName(requested_kind, ".csv");
}

std::string F::SpreadsheetDownloadName(const std::string& requested_kind) {
  return DownloadName(requested_kind, ".xls");
}

}  // namespace zalefi::ureceipt
