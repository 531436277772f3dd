/*
 * Writes tickets, payments or ticket items as CSV, or all three as sheets of one workbook.
 * VisitTable picks the store query for a kind and turns each record into a TRow, which both
 * formats consume: CSV takes the text of a cell, the workbook takes its number where it has one.
 * CSV is sent to the sink while rows are still being read. The workbook is finished in a temporary
 * file first, so a failure while building it reaches the caller before anything has been sent.
 */
#include "ureceipt/data_export.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "udb/payment_rows.h"
#include "udb/report_queries.h"
#include "udb/vocabulary.h"

namespace zalefi::ureceipt {
namespace {

using F = TLaundryReceiptFormatter;

constexpr const char* kTicketsKind = "data";
constexpr const char* kPaymentsKind = "data-payments";
constexpr const char* kItemsKind = "data-items";
// Both the size at which the CSV buffer is sent and the size of one read from the finished
// workbook.
constexpr std::size_t kChunkBytes = 64 * 1024;

// One cell: text, or a number with the text the CSV shows for it.
struct TCell {
  std::string text;
  double number = 0;
  // Decides how the workbook stores the cell: kText as a string, the other two as numbers, with
  // kMoney also getting the two-decimal format.
  enum class TKind { kText, kQuantity, kMoney } kind = TKind::kText;
};
using TRow = std::vector<TCell>;

TCell Text(std::string text) { return {std::move(text), 0, TCell::TKind::kText}; }
// Rounds before filling both fields, so the CSV text and the workbook number show the same amount.
TCell Money(double amount) {
  const double rounded = udb::RoundMoney(amount);
  return {PlainMoney(rounded), rounded, TCell::TKind::kMoney};
}
// The text has at most two decimals while the number stays unrounded, so a quantity of 1.255 keeps
// its third decimal in the workbook.
TCell Quantity(double quantity) { return {PlainQuantity(quantity), quantity, TCell::TKind::kQuantity}; }

// Cells are matched to TicketDataColumns by position alone; a change to the order or number of
// either list must be made in both.
TRow TicketRow(const udb::TOrderRecord& o, const std::string& currency) {
  return {Text(o.ticket_no),        Text(IsoDateTime(o.created_at)), Text(IsoDateTime(o.due_date)),
          Text(o.customer_name),    Text(o.customer_phone),          Text(o.service_name),
          Text(o.category),         Quantity(o.qty),                 Money(o.unit_price),
          Money(o.total_amount),    Money(o.paid_amount),            Money(o.balance_amount),
          Text(currency),           Text(o.status),                  Text(o.hanger_bin),
          Text(o.payment_method),   Text(o.mpesa_ref),               Text(o.garment_notes),
          Text(IsoDateTime(o.updated_at))};
}

// Follows PaymentDataColumns. The payment id is passed as text, so the workbook treats it as a
// label and not as a figure to add up.
TRow PaymentRow(const udb::TPaymentRow& p, const std::string& currency) {
  const udb::TPaymentEntry& e = p.entry;
  return {Text(std::to_string(e.id)), Text(e.ticket_no),  Text(IsoDateTime(e.paid_at)),
          Money(e.amount),            Text(currency),     Text(e.method),
          Text(e.reference),          Text(p.receipt_code), Text(e.kind),
          Text(e.staff_user)};
}

// "Starch 50.00; Rush 100.00": an item's extras in one cell.
std::string ExtrasText(const std::vector<udb::TItemExtra>& extras) {
  std::string text;
  for (const udb::TItemExtra& extra : extras) {
    if (!text.empty()) text += "; ";
    text += extra.name + " " + PlainMoney(extra.amount);
  }
  return text;
}

// Rounded at each step, so small binary errors do not build up over many extras. An item without
// extras gives 0.
double ExtrasTotal(const std::vector<udb::TItemExtra>& extras) {
  double total = 0;
  for (const udb::TItemExtra& extra : extras) total = udb::RoundMoney(total + extra.amount);
  return total;
}

// Follows ItemDataColumns. Ticket fields are repeated on each item row, so a row can be read or
// filtered without the ticket sheet. The item's own status comes before that of its ticket.
TRow ItemRow(const udb::TOrderRecord& o, const udb::TOrderItem& i, const std::string& currency) {
  return {Text(o.ticket_no),         Text(i.tag_code),           Text(std::to_string(i.line_no)),
          Text(IsoDateTime(o.created_at)), Text(IsoDateTime(o.due_date)), Text(o.customer_name),
          Text(o.customer_phone),    Text(i.service_name),       Text(i.category),
          Quantity(i.qty),           Money(i.unit_price),        Text(ExtrasText(i.extras)),
          Money(ExtrasTotal(i.extras)), Money(i.line_total),     Text(currency),
          Text(i.description),       Text(i.notes),              Text(i.status),
          Text(o.status)};
}

// Both export formats get their range here, so the same dates select the same records in each.
udb::TDropDateRange RangeOf(const std::string& from, const std::string& to) {
  return {F::ValidDateFilter(from), F::ValidDateFilter(to)};
}

// Visits the header, then every row of one kind, in order.
void VisitTable(udb::TLaundryDB& store, const std::string& kind, const udb::TDropDateRange& range,
                const std::string& currency, const std::function<void(const TRow&)>& visit) {
  if (kind == kPaymentsKind) {
    udb::VisitPaymentsTakenIn(store, range,
                              [&](const udb::TPaymentRow& p) { visit(PaymentRow(p, currency)); });
  } else if (kind == kItemsKind) {
    udb::VisitLedgerItems(store, range, [&](const udb::TOrderRecord& o, const udb::TOrderItem& i) {
      visit(ItemRow(o, i, currency));
    });
  } else {
    udb::VisitLedgerOrders(store, range,
                           [&](const udb::TOrderRecord& o) { visit(TicketRow(o, currency)); });
  }
}

std::string CsvLine(const TRow& row) {
  std::vector<std::string> cells;
  cells.reserve(row.size());
  // Numbers are written as they are; only text can look like a formula.
  for (const TCell& cell : row) cells.push_back(cell.text);
  return F::CsvLine(cells);
}

// ---- the workbook ----------------------------------------------------------------

// A file made for this export alone (mode 0600), removed when done with.
class TOwnTempFile {
 public:
  TOwnTempFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zalefi-export-XXXXXX.xlsx").string();
    // The 5 is the length of ".xlsx", which mkstemps leaves in place while it overwrites the six X
    // characters in pattern itself. Afterwards pattern holds the real name.
    const int fd = mkstemps(pattern.data(), 5);
    if (fd < 0) throw std::runtime_error("Cannot create a temporary file for the export.");
    ::close(fd);
    // Only the name is kept: libxlsxwriter opens the file again by its path.
    path_ = pattern;
  }
  ~TOwnTempFile() {
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor that may run while another exception is on its way.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would remove the same file a second time, possibly while the other object still uses
  // it.
  TOwnTempFile(const TOwnTempFile&) = delete;
  TOwnTempFile& operator=(const TOwnTempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Turns a libxlsxwriter error code into an exception. Called from inside a row visitor, it ends
// the store query as well.
void Check(lxw_error error) {
  if (error != LXW_NO_ERROR) {
    throw std::runtime_error(std::string("The spreadsheet could not be written: ") +
                             lxw_strerror(error));
  }
}

// The workbook owns both formats and frees them when it is closed, so they must not be used after
// that.
struct TFormats {
  lxw_format* header = nullptr;
  lxw_format* money = nullptr;
};

// The rows argument is a function that is handed a visitor and calls it once per row, so no table
// is gathered in memory. Headings take row 0 and data starts at row 1. Rows go out strictly from
// top to bottom, as constant-memory mode requires. A sheet holds 1,048,576 rows; one beyond that
// is refused by the library and ends the export through Check.
void WriteSheet(lxw_worksheet* sheet, const std::vector<std::string>& columns,
                const TFormats& formats, const std::function<void(const std::function<void(const TRow&)>&)>& rows) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    Check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), columns[c].c_str(),
                                 formats.header));
  }
  lxw_row_t row_number = 0;
  rows([&](const TRow& row) {
    ++row_number;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const TCell& cell = row[c];
      const auto col = static_cast<lxw_col_t>(c);
      if (cell.kind == TCell::TKind::kText) {
        // Empty text leaves the cell truly blank instead of storing an empty string.
        if (!cell.text.empty()) {
          Check(worksheet_write_string(sheet, row_number, col, cell.text.c_str(), nullptr));
        }
      } else {
        Check(worksheet_write_number(sheet, row_number, col, cell.number,
                                     cell.kind == TCell::TKind::kMoney ? formats.money : nullptr));
      }
    }
  });
}

void SendFile(const std::string& path, const TTextSink& sink) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("The spreadsheet could not be read back.");
  std::string chunk(kChunkBytes, '\0');
  // The last read usually comes up short and sets the fail state, yet its bytes still count, hence
  // gcount. A file of 150,000 bytes is sent as 65,536, 65,536 and 18,928.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) sink(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace

std::string DataExportKind(const std::string& requested_kind) {
  // " Data-Items " gives "data-items", while "tickets" gives an empty string because it is not one
  // of the three kind names.
  const std::string kind = udb::ToLowerAscii(udb::Trim(requested_kind));
  return kind == kTicketsKind || kind == kPaymentsKind || kind == kItemsKind ? kind
                                                                            : std::string();
}

// Built on the first call and then shared, so the returned reference stays valid for later
// callers.
const std::vector<std::string>& TicketDataColumns() {
  static const std::vector<std::string> columns = {
      "Ticket",   "Dropped Off", "Due",      "Customer", "Phone",       "Service",
      "Category", "Quantity",    "Unit Price", "Total",  "Paid",        "Balance",
      "Currency", "Status",      "Rack",     "Last Method", "Last Reference", "Notes",
      "Last Change"};
  return columns;
}

const std::vector<std::string>& ItemDataColumns() {
  static const std::vector<std::string> columns = {
      "Ticket",     "Tag",          "Line",        "Dropped Off", "Due",      "Customer",
      "Phone",      "Service",      "Category",    "Quantity",    "Unit Price", "Extras",
      "Extras Total", "Line Total", "Currency",    "Description", "Condition", "Item Status",
      "Ticket Status"};
  return columns;
}

const std::vector<std::string>& PaymentDataColumns() {
  static const std::vector<std::string> columns = {
      "Payment", "Ticket", "Paid At",        "Amount", "Currency",
      "Method",  "Reference", "M-Pesa Receipt", "Kind", "Staff"};
  return columns;
}

std::string IsoDateTime(const std::string& stored) {
  std::string text = udb::Trim(stored);
  // Position 10 follows the ten characters of the date. The length test comes first, so a bare
  // date or an empty value is not read past its end.
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return text;
}

std::string PlainMoney(double amount) {
  const double rounded = udb::RoundMoney(amount);
  char buffer[64];
  // Negative zero compares equal to 0 and is swapped for a plain 0.0 before printing.
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);  // never "-0.00"
  return buffer;
}

std::string PlainQuantity(double quantity) {
  char buffer[64];
  // Adding 0.0 turns a negative zero, as left by rounding -0.001, into a plain zero.
  std::snprintf(buffer, sizeof buffer, "%.2f", std::round(quantity * 100) / 100 + 0.0);
  // Strips zeros from the right, then a bare point: "1.50" becomes "1.5" and "2.00" becomes "2".
  // The point stops the loop, so 10 ends as "10" and not "1".
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// The headings open the buffer, so a range without records still gives a header line. The buffer
// is tested after whole rows, so a piece sent to the sink ends at the end of a line. Should
// reading fail halfway, earlier pieces may already have gone out.
void WriteDataCsv(udb::TLaundryDB& store, const std::string& kind, const std::string& from,
                  const std::string& to, const TTextSink& sink) {
  const std::string currency = store.LoadSettings().currency;
  const std::string table = DataExportKind(kind).empty() ? kTicketsKind : DataExportKind(kind);
  std::string buffer = F::CsvLine(table == kPaymentsKind ? PaymentDataColumns()
                                  : table == kItemsKind  ? ItemDataColumns()
                                                         : TicketDataColumns());
  VisitTable(store, table, RangeOf(from, to), currency,
             [&](const TRow& row) {
               buffer += CsvLine(row);
               if (buffer.size() >= kChunkBytes) {
                 sink(buffer);
                 buffer.clear();
               }
             });
  if (!buffer.empty()) sink(buffer);
}

void WriteDataXlsx(udb::TLaundryDB& store, const std::string& from, const std::string& to,
                   const TTextSink& sink) {
  const std::string currency = store.LoadSettings().currency;
  const udb::TDropDateRange range = RangeOf(from, to);
  // Declared ahead of the workbook, so the file outlives it and is removed on return as well as on
  // an exception.
  const TOwnTempFile file;
  lxw_workbook_options options{};
  // Each row is written out when the next one begins, so cells of an earlier row can no longer be
  // changed.
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;  // a large shop's years of payments may pass 4 GB of XML
  lxw_workbook* book = workbook_new_opt(file.Path().c_str(), &options);
  if (book == nullptr) throw std::runtime_error("The spreadsheet could not be started.");
  try {
    TFormats formats;
    formats.header = workbook_add_format(book);
    format_set_bold(formats.header);
    formats.money = workbook_add_format(book);
    format_set_num_format(formats.money, "#,##0.00");
    // Binds a kind to VisitTable in the shape WriteSheet expects. The returned function refers to
    // locals of this call and is used up before they go.
    const auto sheet_of = [&](const char* kind) {
      return [&store, &range, &currency, kind](const std::function<void(const TRow&)>& visit) {
        VisitTable(store, kind, range, currency, visit);
      };
    };
    WriteSheet(workbook_add_worksheet(book, "Tickets"), TicketDataColumns(), formats,
               sheet_of(kTicketsKind));
    WriteSheet(workbook_add_worksheet(book, "Payments"), PaymentDataColumns(), formats,
               sheet_of(kPaymentsKind));
    WriteSheet(workbook_add_worksheet(book, "Items"), ItemDataColumns(), formats,
               sheet_of(kItemsKind));
  } catch (...) {
    // Closing also frees the workbook. Its result is left aside so that the first error is the one
    // passed on.
    workbook_close(book);
    throw;
  }
  // Stands outside the try block: the close frees the workbook even when it fails, so an error
  // here must not lead to the second close in the handler. The file is complete only after this,
  // hence SendFile comes last.
  Check(workbook_close(book));
  SendFile(file.Path(), sink);
}

std::string DataCsvName(const std::string& kind) {
  // The same fallback to tickets as in WriteDataCsv, so the file name fits the content for an
  // unknown kind too.
  const std::string table = DataExportKind(kind).empty() ? kTicketsKind : DataExportKind(kind);
  return "zalefi_wash_" + table + ".csv";
}

std::string DataXlsxName() { return "zalefi_wash_data.xlsx"; }

}  // namespace zalefi::ureceipt
