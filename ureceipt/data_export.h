// The data export: the shop's tickets and payments as plain data for a
// spreadsheet or another program, beside the printable report exports. Money
// and quantities are plain numbers in columns of their own (the currency has
// a column too), dates and times are ISO 8601 ("2026-03-14",
// "2026-03-14T13:05:00", shop-local time). One row per ticket, one per payment,
// one per item of a ticket taken item by item.
//
// Kinds: "data" (tickets), "data-payments" (payments) and "data-items" (items,
// each with its ticket) as CSV; the .xlsx workbook of any kind holds all three,
// on the sheets "Tickets", "Payments" and "Items".
#pragma once

#include <string>
#include <vector>

#include "udb/laundry_db.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {

inline constexpr const char* kXlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The kind trimmed and lower-cased when it names a data export, else empty.
std::string DataExportKind(const std::string& requested_kind);

const std::vector<std::string>& TicketDataColumns();
const std::vector<std::string>& PaymentDataColumns();
const std::vector<std::string>& ItemDataColumns();

// "2026-03-14 13:05:00" -> "2026-03-14T13:05:00"; a date alone stays as it is.
std::string IsoDateTime(const std::string& stored);
// An amount as a spreadsheet reads a number: "1200.00", "-5.50" (no grouping).
std::string PlainMoney(double amount);
// A quantity with no more decimals than it needs: "2", "1.5", "0.25".
std::string PlainQuantity(double quantity);

// The CSV of the kind (a data kind) for drop-off / payment days from..to
// (already checked dates, empty for no limit), written while the rows are read.
void WriteDataCsv(udb::TLaundryDB& store, const std::string& kind, const std::string& from,
                  const std::string& to, const TTextSink& sink);

// The workbook, built row by row in a temporary file readable by this user
// only (libxlsxwriter's constant-memory mode keeps one row in memory), then
// sent in pieces and removed. Throws std::runtime_error when it cannot be built.
void WriteDataXlsx(udb::TLaundryDB& store, const std::string& from, const std::string& to,
                   const TTextSink& sink);

// "zalefi_wash_data.csv", "zalefi_wash_data-payments.csv",
// "zalefi_wash_data-items.csv", "zalefi_wash_data.xlsx".
std::string DataCsvName(const std::string& kind);
std::string DataXlsxName();

}  // namespace zalefi::ureceipt
