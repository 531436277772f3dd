// The report preview and the CSV and spreadsheet downloads.
#pragma once

#include "uapi/http_names.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

// GET /api/report-preview?type=&from=&to=: a report as JSON.
THttpResponse ReportPreviewRoute(udb::TLaundryDB& store, const THttpRequest& request);
// GET /api/export/csv and /api/export/excel?type=&from=&to=: the report as a
// download, written while it is sent.
THttpResponse CsvExportRoute(udb::TLaundryDB& store, const THttpRequest& request);
THttpResponse SpreadsheetExportRoute(udb::TLaundryDB& store, const THttpRequest& request);

}  // namespace zalefi::uapi
