#include "ureceipt/garment_tags.h"

#include <string_view>

#include "udb/vocabulary.h"
#include "ureceipt/barcode_svg.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using udb::Trim;

constexpr int kNarrowPaperLimit = 58;

// ---- the roll --------------------------------------------------------------

struct TRoll {
  const char* paper;          // CSS length of the roll
  const char* label_width;    // its printable width
  std::size_t columns;        // characters per line in the printer's font A
  int dots;                   // printable dots per line at 203 dpi
};

constexpr TRoll kNarrowRoll{"58mm", "48mm", 32, 384};
constexpr TRoll kWideRoll{"80mm", "72mm", 42, 576};

const TRoll& RollOf(int paper_width) {
  return paper_width <= kNarrowPaperLimit ? kNarrowRoll : kWideRoll;
}

// ---- text helpers ------------------------------------------------------------

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `room` bytes, moved back to the start of a character when the cut
// would fall inside one.
std::string CutAtCharacter(const std::string& text, std::size_t room) {
  if (text.size() <= room) return text;
  std::size_t end = room;
  while (end > 0 && IsContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string FirstCharacter(const std::string& word) {
  std::size_t end = 1;
  while (end < word.size() && IsContinuationByte(word[end])) ++end;
  return word.substr(0, end);
}

// Up to `max_lines` lines of at most `width` bytes, broken at blanks where
// one is found; the last line is cut when the text runs on.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width,
                                   std::size_t max_lines) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& word : Words(text)) {
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= width) {
      line += " " + word;
    } else {
      lines.push_back(CutAtCharacter(line, width));
      line = word;
      if (lines.size() == max_lines) return lines;
    }
  }
  if (!line.empty() && lines.size() < max_lines) lines.push_back(CutAtCharacter(line, width));
  return lines;
}

// "3 of 7": where the garment stands among the ticket's.
std::string PositionText(const udb::TOrderItem& item, std::size_t count) {
  return std::to_string(item.line_no) + " of " + std::to_string(count);
}

// ---- the printer's commands ------------------------------------------------------
// ESC/POS, as receipt printers take it. Named so that a reader sees what the
// bytes ask for.

constexpr char kEsc = '\x1B';
constexpr char kGs = '\x1D';
constexpr const char* kLineEnd = "\r\n";
constexpr char kBarcodeHeightDots = 80;  // 10 mm at 203 dpi
constexpr char kCode128 = 73;            // GS k, format 2 (length-prefixed)
constexpr char kTextBelowBarcode = 2;
constexpr char kFeedBeforeCut = 4;       // lines between the last text and the knife

std::string Initialize() { return {kEsc, '@'}; }
std::string Align(char position) { return {kEsc, 'a', position}; }  // 0 left, 1 centre
std::string Bold(bool on) { return {kEsc, 'E', static_cast<char>(on ? 1 : 0)}; }
std::string FeedLines(char lines) { return {kEsc, 'd', lines}; }
std::string PartialCut() { return {kGs, 'V', 1}; }

// A text for the printer: its control bytes dropped, so that no stored text
// can slip a command of its own onto the roll.
std::string Printable(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code != 0x7F) kept += c;
  }
  return Trim(kept);
}

bool FitsCodeSetB(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return !text.empty();
}

// The widest bars (dots per module, 3 down to 1) at which the symbol fits the
// printable line; the paper's margins give the quiet zones. Code set B takes
// 11 modules per character, plus the start and check characters and the
// 13-module stop.
char ModuleDots(std::size_t characters, int dots) {
  const std::size_t modules = 11 * (characters + 2) + 13;
  for (char width = 3; width > 1; --width) {
    if (modules * static_cast<std::size_t>(width) <= static_cast<std::size_t>(dots)) return width;
  }
  return 1;
}

// GS k with code set B chosen by "{B"; a "{" of the data itself is written
// twice, as the command asks. Empty when the code does not fit the command
// (outside printable ASCII, or longer than its length byte can say).
std::string Code128Command(const std::string& code, const TRoll& roll) {
  if (!FitsCodeSetB(code)) return "";
  std::string data = "{B";
  for (const char c : code) {
    data += c;
    if (c == '{') data += '{';
  }
  if (data.size() > 255) return "";
  std::string bytes;
  bytes += {kGs, 'h', kBarcodeHeightDots};
  bytes += {kGs, 'w', ModuleDots(code.size(), roll.dots)};
  bytes += {kGs, 'H', kTextBelowBarcode};
  bytes += {kGs, 'k', kCode128, static_cast<char>(data.size())};
  return bytes + data;
}

std::string TextLine(const std::string& text, std::size_t columns) {
  return CutAtCharacter(text, columns) + kLineEnd;
}

std::string TextLabel(const udb::TOrderRecord& order, const udb::TOrderItem& item,
                      std::size_t count, const TRoll& roll) {
  const std::string code = Printable(item.tag_code);
  std::string out;
  out += Align(1);
  out += Bold(true);
  out += TextLine(Printable(order.ticket_no) + "  " + PositionText(item, count), roll.columns);
  out += Bold(false);
  // The code goes to the printer as a barcode with its letters below; a code
  // the barcode cannot hold (there is none in the store's own numbering) is
  // printed in letters alone.
  if (const std::string barcode = Code128Command(code, roll); !barcode.empty()) {
    out += barcode + kLineEnd;
  } else {
    out += Bold(true) + TextLine(code, roll.columns) + Bold(false);
  }
  out += Align(0);
  out += Bold(true);
  out += TextLine(CustomerShortName(Printable(order.customer_name)), roll.columns);
  out += Bold(false);
  for (const std::string& line : WrapWords(Printable(item.service_name), roll.columns, 2)) {
    out += line + kLineEnd;
  }
  for (const std::string& line : WrapWords(Printable(item.description), roll.columns, 2)) {
    out += line + kLineEnd;
  }
  out += TextLine("Due: " + Printable(order.due_date), roll.columns);
  out += FeedLines(kFeedBeforeCut);
  out += PartialCut();
  return out;
}

// ---- the page ---------------------------------------------------------------------

std::string Esc(const std::string& text) { return TLaundryReceiptFormatter::HtmlEscape(text); }

std::string PageStyle(const TRoll& roll) {
  std::string css;
  css += "@page{size:" + std::string(roll.paper) + " auto;margin:0}";
  css += "body{margin:0;background:#ffffff;color:#000000;font-family:system-ui,-apple-system,"
         "sans-serif}";
  css += ".lw-tag{box-sizing:border-box;width:" + std::string(roll.label_width) +
         ";margin:0 auto;padding:2mm 1mm 3mm;break-after:page;page-break-after:always;"
         "break-inside:avoid;line-height:1.25}";
  css += ".lw-tag:last-of-type{break-after:auto;page-break-after:auto}";
  css += ".lw-tag-head{display:flex;justify-content:space-between;gap:2mm;font-weight:800;"
         "font-size:12px;white-space:nowrap}";
  css += ".lw-tag svg{display:block;width:100%;height:12mm;margin:1mm 0 0}";
  css += ".lw-tag-code{text-align:center;font:900 15px/1.2 ui-monospace,Consolas,monospace;"
         "letter-spacing:0.5px;margin-bottom:1mm;overflow-wrap:anywhere}";
  css += ".lw-tag-customer{font-weight:800;font-size:14px}";
  css += ".lw-tag-item{font-weight:700;font-size:12px}";
  css += ".lw-tag-desc{font-size:11.5px}";
  css += ".lw-tag-due{font-weight:700;font-size:12px;margin-top:1mm;white-space:nowrap}";
  css += ".lw-toolbar{display:flex;gap:8px;justify-content:center;margin:0 auto 12px}";
  css += ".lw-btn{padding:8px 14px;border-radius:8px;border:1px solid #0284c7;background:#0284c7;"
         "color:#fff;font-weight:700;cursor:pointer;font-size:13px}";
  css += ".lw-btn-sec{background:#fff;color:#0f172a;border-color:#94a3b8}";
  css += "@media screen{body{background:#f1f5f9;padding:16px}"
         ".lw-tag{background:#ffffff;border:1px dashed #94a3b8;margin-bottom:10px}}";
  css += "@media print{.lw-toolbar{display:none !important}}";
  return css;
}

std::string HtmlLabel(const udb::TOrderRecord& order, const udb::TOrderItem& item,
                      std::size_t count) {
  std::string h;
  h += "<section class=\"lw-tag\" data-tag=\"" + Esc(item.tag_code) + "\">";
  h += "<div class=\"lw-tag-head\"><span>" + Esc(order.ticket_no) + "</span><span>" +
       Esc(PositionText(item, count)) + "</span></div>";
  h += Code128Svg(item.tag_code);
  h += "<div class=\"lw-tag-code\">" + Esc(item.tag_code) + "</div>";
  h += "<div class=\"lw-tag-customer\">" + Esc(CustomerShortName(order.customer_name)) + "</div>";
  h += "<div class=\"lw-tag-item\">" + Esc(item.service_name) + "</div>";
  if (!Trim(item.description).empty()) {
    h += "<div class=\"lw-tag-desc\">" + Esc(item.description) + "</div>";
  }
  h += "<div class=\"lw-tag-due\">Due: " + Esc(order.due_date) + "</div>";
  h += "</section>";
  return h;
}

}  // namespace

std::string CustomerShortName(const std::string& full_name, std::size_t room) {
  const std::vector<std::string> words = Words(full_name);
  if (words.empty()) return "";
  std::string name = words.front();
  if (words.size() > 1) name += " " + FirstCharacter(words.back()) + ".";
  return CutAtCharacter(name, room);
}

std::string BuildGarmentTagsPage(const udb::TOrderRecord& order,
                                 const std::vector<udb::TOrderItem>& items, int paper_width) {
  const TRoll& roll = RollOf(paper_width);
  std::string h;
  h.reserve(2048 + items.size() * 4096);
  h += "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
       "content=\"width=device-width,initial-scale=1\"><title>Garment Tags ";
  h += Esc(order.ticket_no);
  h += "</title><style>";
  h += PageStyle(roll);
  h += "</style></head><body>";
  h += "<div class=\"lw-toolbar\">";
  h += "<button class=\"lw-btn\" onclick=\"window.print()\">Print Tags</button>";
  h += "<button class=\"lw-btn lw-btn-sec\" onclick=\"window.close()\">Close</button>";
  h += "</div>";
  for (const udb::TOrderItem& item : items) h += HtmlLabel(order, item, items.size());
  h += "</body></html>";
  return h;
}

std::string BuildGarmentTagsText(const udb::TOrderRecord& order,
                                 const std::vector<udb::TOrderItem>& items, int paper_width) {
  const TRoll& roll = RollOf(paper_width);
  std::string out = Initialize();
  for (const udb::TOrderItem& item : items) out += TextLabel(order, item, items.size(), roll);
  return out;
}

}  // namespace zalefi::ureceipt
