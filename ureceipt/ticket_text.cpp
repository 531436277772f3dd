// The garment ticket as plain 42-column text for thermal printers in text mode.
// Widths count bytes of the UTF-8 text, so a cut may fall inside a multi-byte
// character; every cut goes through std::string::substr, which never reads
// past the text.
#include <string>
#include <string_view>
#include <vector>

#include "udb/vocabulary.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using udb::FormatMoney;
using udb::FormatQuantity;
using udb::Trim;

using F = TLaundryReceiptFormatter;

// The round brackets matter: they ask for kLineWidth copies of the character. Curly brackets would
// be taken as a list of two characters.
const std::string kHeavyRule(F::kLineWidth, '=');
const std::string kLightRule(F::kLineWidth, '-');
// Typed out to exactly 42 characters and printed without centring or cutting, so it has to be
// retyped if kLineWidth changes.
constexpr const char* kStubSeparator = "- - - - - - CLAIM STUB - - - - - - - - - -";

bool IsSet(const std::string& field) { return !Trim(field).empty(); }

// As Trim, without a copy.
std::string_view TrimmedView(std::string_view text) {
  // Treats the space and all control characters below it as blank, tabs and line breaks included.
  // The cast to unsigned keeps the bytes of multi-byte characters, which are negative where char
  // is signed, from counting as blank.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // The view points into the caller's text and is valid only as long as that text is.
  return text;
}

std::string FirstBytes(const std::string& text, std::size_t count) {
  return text.substr(0, count);
}

// Ends each line with a carriage return and a line feed, then strips blanks and line ends from the
// end of the whole text. Empty lines in the middle stay, but the result has no final line break.
std::string JoinTicketLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// An extra under its item, indented: as TwoColumnLine, with the indent kept.
std::string ExtraLine(const udb::TItemExtra& extra, const std::string& currency) {
  // The value is cut first because the room for the label depends on it. With "KES 50.00", 9
  // bytes, the label may take 42 - 1 - 9 = 32 bytes, its indent included.
  const std::string value = FirstBytes(FormatMoney(extra.amount, currency), F::kLongestValue);
  const std::string label = FirstBytes("  + " + Trim(extra.name), F::kLineWidth - 1 - value.size());
  return label + std::string(F::kLineWidth - label.size() - value.size(), ' ') + value;
}

// One line per item: quantity, service and description against the line
// total, then its extras, each against its amount.
void AppendItemLines(std::vector<std::string>& lines, const std::vector<udb::TOrderItem>& items,
                     const std::string& currency) {
  for (const udb::TOrderItem& item : items) {
    std::string label = FormatQuantity(item.qty) + " x " + item.service_name;
    // The description goes last, so when the label is too long for its column the cut takes the
    // end of the description first.
    if (IsSet(item.description)) label += ", " + Trim(item.description);
    lines.push_back(F::TwoColumnLine(label, FormatMoney(item.line_total, currency)));
    for (const udb::TItemExtra& extra : item.extras) {
      lines.push_back(ExtraLine(extra, currency));
    }
  }
}

std::string PaymentNumbersLine(const udb::TLaundrySettings& settings) {
  return "Till: " + settings.till_no + " | Paybill: " + settings.paybill_no;
}

// Gives the method alone, or for example "mpesa / ABC123" when there is a reference.
std::string PaymentValue(const udb::TOrderRecord& order) {
  if (!IsSet(order.mpesa_ref)) return order.payment_method;
  return order.payment_method + " / " + order.mpesa_ref;
}

}  // namespace

std::string F::CenterLine(const std::string& text) {
  const std::string trimmed = Trim(text);
  // This test must come before the padding is worked out: the sizes are unsigned, so for a longer
  // text the subtraction would wrap round to a huge count.
  if (trimmed.size() >= kLineWidth) return FirstBytes(trimmed, kLineWidth);
  // Pads on the left only, and an odd space left over falls to the right. A text of 33 bytes gets
  // (42 - 33) / 2 = 4 spaces.
  return std::string((kLineWidth - trimmed.size()) / 2, ' ') + trimmed;
}

// Sets the label at the left edge and the value at the right, filling the line to exactly
// kLineWidth bytes. The value has priority: it is cut only beyond kLongestValue, and the label
// gives way to it. One column is held back for the label, so at least one space always parts the
// two.
std::string F::TwoColumnLine(const std::string& label, const std::string& value) {
  const std::string v = FirstBytes(Trim(value), kLongestValue);
  const std::string l = FirstBytes(Trim(label), kLineWidth - 1 - v.size());
  return l + std::string(kLineWidth - l.size() - v.size(), ' ') + v;
}

// Appends to the given lines and leaves those already there alone. Blank text adds nothing, so an
// optional text needs no check by the caller unless a prefix such as "Tel: " is put before it.
void F::WrapLines(std::vector<std::string>& lines, const std::string& text, bool center) {
  auto emit = [&](std::string_view line) {
    const std::string kept(line);
    lines.push_back(center ? CenterLine(kept) : FirstBytes(kept, kLineWidth));
  };

  // The rest of the text is a view that moves on, so each line costs its own
  // length only, however long the text.
  std::string_view rest = TrimmedView(text);
  // A rest of exactly kLineWidth bytes fits and skips the loop.
  while (rest.size() > kLineWidth) {
    // Positions count from 1: a blank at position p is rest[p - 1].
    std::size_t cut = kLineWidth;
    // Looks backwards for the last space that still fits, stopping at kLowestBreak so that a line
    // does not become too short. With the space at position 40 the line keeps 39 bytes and the
    // rest starts at byte 41. If no space is found, cut stays at 42 and the word is split.
    for (std::size_t pos = kLineWidth; pos >= kLowestBreak; --pos) {
      if (rest[pos - 1] == ' ') {
        cut = pos;
        break;
      }
    }
    emit(TrimmedView(rest.substr(0, cut)));
    // At least one byte is taken in each round, so the loop ends. Trimming also keeps the next
    // line from starting with the space at the break.
    rest = TrimmedView(rest.substr(cut));
  }
  if (!rest.empty()) emit(rest);
}

// Collects the ticket line by line, top to bottom, and joins the lines at the end. Short pairs go
// through TwoColumnLine, which cuts what does not fit, while names, notes and the footer go
// through WrapLines, which continues on further lines.
std::string F::BuildTicketText(const udb::TOrderRecord& order,
                               const udb::TLaundrySettings& settings,
                               const std::vector<udb::TOrderItem>& items) {
  const auto money = [&](double amount) { return FormatMoney(amount, settings.currency); };
  std::vector<std::string> lines;
  lines.reserve(48);

  WrapLines(lines, udb::ToUpperAscii(settings.shop_name), true);
  if (IsSet(settings.branch_name)) WrapLines(lines, settings.branch_name, true);
  if (IsSet(settings.phone)) WrapLines(lines, "Tel: " + settings.phone, true);
  if (IsSet(settings.tax_pin)) WrapLines(lines, "PIN: " + settings.tax_pin, true);
  lines.push_back(kHeavyRule);
  lines.push_back(CenterLine("GARMENT TICKET & DROP-OFF RECEIPT"));
  lines.push_back(kLightRule);

  lines.push_back(TwoColumnLine("Ticket No:", order.ticket_no));
  lines.push_back(TwoColumnLine("Status:", udb::ToUpperAscii(order.status)));
  lines.push_back(TwoColumnLine("Rack / Bin:", order.hanger_bin));
  // Sixteen bytes hold a date and time down to the minute in the form YYYY-MM-DD HH:MM. A shorter
  // value is printed whole.
  lines.push_back(TwoColumnLine("Drop Date:", FirstBytes(order.created_at, 16)));
  lines.push_back(TwoColumnLine("Ready Due:", order.due_date));
  lines.push_back(kLightRule);

  lines.push_back(TwoColumnLine("Customer:", order.customer_name));
  if (IsSet(order.customer_phone)) lines.push_back(TwoColumnLine("Phone:", order.customer_phone));
  lines.push_back(kLightRule);

  WrapLines(lines, order.service_name + " (" + order.category + ")", false);
  lines.push_back(TwoColumnLine(FormatQuantity(order.qty) + " x " + money(order.unit_price),
                                money(order.total_amount)));
  if (!items.empty()) {
    // The rule belongs to the items and is added only with them; otherwise it would stand directly
    // above the notes' rule or the heavy one.
    lines.push_back(kLightRule);
    AppendItemLines(lines, items, settings.currency);
  }
  if (IsSet(order.garment_notes)) {
    lines.push_back(kLightRule);
    WrapLines(lines, "Notes: " + order.garment_notes, false);
  }
  lines.push_back(kHeavyRule);

  lines.push_back(TwoColumnLine("TOTAL AMOUNT:", money(order.total_amount)));
  lines.push_back(TwoColumnLine("AMOUNT PAID:", money(order.paid_amount)));
  lines.push_back(TwoColumnLine("BALANCE DUE:", money(order.balance_amount)));
  lines.push_back(TwoColumnLine("Payment:", PaymentValue(order)));
  if (IsSet(settings.till_no) || IsSet(settings.paybill_no)) {
    WrapLines(lines, PaymentNumbersLine(settings), true);
  }
  lines.push_back(kLightRule);
  WrapLines(lines, settings.receipt_footer, true);
  // An empty line between the receipt and the stub. JoinTicketLines keeps it because more text
  // follows.
  lines.emplace_back();

  lines.emplace_back(kStubSeparator);
  // The dash takes three bytes, so the text counts as 39 and gets one leading space.
  lines.push_back(CenterLine("CUSTOMER CLAIM STUB \xE2\x80\x94 KEEP FOR PICKUP"));
  lines.push_back(TwoColumnLine("Ticket:", order.ticket_no));
  lines.push_back(TwoColumnLine("Customer:", order.customer_name));
  lines.push_back(TwoColumnLine("Rack / Bin:", order.hanger_bin));
  lines.push_back(TwoColumnLine("Due Date:", order.due_date));
  lines.push_back(TwoColumnLine("Balance Due:", money(order.balance_amount)));
  lines.push_back(kHeavyRule);

  return JoinTicketLines(lines);
}

}  // namespace zalefi::ureceipt
