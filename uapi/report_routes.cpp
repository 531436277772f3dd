/*
 * Serves the report preview and the downloads by reading type and date range from the query and
 * handing them to the formatter or the data export. A preview is built whole and sent as JSON. A
 * download only prepares a callback, a content type and a file name; the rows are produced when
 * the callback runs with the sink. Both export routes first ask whether the type names a data
 * export and otherwise fall back to the ordinary report.
 */
#include "uapi/report_routes.h"

#include <string>

#include "uapi/http_names.h"
#include "ureceipt/data_export.h"
#include "ureceipt/receipt_formatter.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

using ureceipt::TLaundryReceiptFormatter;

constexpr const char* kDefaultReportKind = "revenue";

THttpResponse ReportPreview(udb::TLaundryDB& store, const std::string& query) {
  // "type" is preferred, "kind" is the second name accepted, and the default applies when both are
  // empty. The value is passed on as written, without the trimming and lower-casing that
  // ExportKind does.
  std::string kind = ReadQueryValue(query, "type");
  if (kind.empty()) kind = ReadQueryValue(query, "kind");
  if (kind.empty()) kind = kDefaultReportKind;
  return SendJson(200, TLaundryReceiptFormatter::ReportJson(store, kind,
                                                            ReadQueryValue(query, "from"),
                                                            ReadQueryValue(query, "to")));
}

std::string ExportKind(const std::string& query) {
  // Normalised once, so the content and the file name agree: " Revenue " becomes "revenue".
  const std::string kind = udb::ToLowerAscii(udb::Trim(ReadQueryValue(query, "type")));
  return kind.empty() ? kDefaultReportKind : kind;
}

// The export is written while it is sent; the route's laundry lock stays
// held until the last byte (see the laundry lock in app/api_thread.cpp).
THttpResponse CsvExport(udb::TLaundryDB& store, const std::string& query) {
  const std::string kind = ExportKind(query);
  // The callback runs after this function has returned, so it captures copies of these texts. The
  // store is captured by reference and must outlive the sending.
  const std::string from = ReadQueryValue(query, "from");
  const std::string to = ReadQueryValue(query, "to");
  // The file name comes from the normalised kind, never from the request text.
  return SendStream(
      200, ureceipt::kCsvContentType,
      [&store, kind, from, to](const TBodySink& sink) {
        TLaundryReceiptFormatter::WriteCsv(store, kind, from, to, sink);
      },
      TLaundryReceiptFormatter::CsvDownloadName(kind));
}

THttpResponse SpreadsheetExport(udb::TLaundryDB& store, const std::string& query) {
  const std::string kind = ExportKind(query);
  const std::string from = ReadQueryValue(query, "from");
  const std::string to = ReadQueryValue(query, "to");
  return SendStream(
      200, ureceipt::kSpreadsheetContentType,
      [&store, kind, from, to](const TBodySink& sink) {
        TLaundryReceiptFormatter::WriteSpreadsheet(store, kind, from, to, sink);
      },
      TLaundryReceiptFormatter::SpreadsheetDownloadName(kind));
}

// The data export: the same two paths, a kind of its own ("data" for the
// tickets, "data-payments", "data-items"), plain numbers and a real .xlsx workbook.
THttpResponse DataExport(udb::TLaundryDB& store, const std::string& kind, bool workbook,
                         const std::string& query) {
  const std::string from = ReadQueryValue(query, "from");
  const std::string to = ReadQueryValue(query, "to");
  // The workbook takes no kind: on this branch each data type gives the same workbook for the same
  // dates, and kind only selects among the CSV forms.
  if (workbook) {
    return SendStream(
        200, ureceipt::kXlsxContentType,
        [&store, from, to](const TBodySink& sink) { ureceipt::WriteDataXlsx(store, from, to, sink); },
        ureceipt::DataXlsxName());
  }
  return SendStream(
      200, ureceipt::kCsvContentType,
      [&store, kind, from, to](const TBodySink& sink) {
        ureceipt::WriteDataCsv(store, kind, from, to, sink);
      },
      ureceipt::DataCsvName(kind));
}

}  // namespace

THttpResponse ReportPreviewRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  return ReportPreview(store, request.query);
}

THttpResponse CsvExportRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  // Must be asked before CsvExport, which would take a data type for an ordinary report kind. An
  // empty answer means it is not a data export.
  const std::string data_kind = ureceipt::DataExportKind(ReadQueryValue(request.query, "type"));
  if (!data_kind.empty()) return DataExport(store, data_kind, false, request.query);
  return CsvExport(store, request.query);
}

THttpResponse SpreadsheetExportRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  const std::string data_kind = ureceipt::DataExportKind(ReadQueryValue(request.query, "type"));
  if (!data_kind.empty()) return DataExport(store, data_kind, true, request.query);
  return SpreadsheetExport(store, request.query);
}

}  // namespace zalefi::uapi
