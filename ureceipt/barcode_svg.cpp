#include "ureceipt/barcode_svg.h"

#include <zint.h>

#include <cstdio>
#include <memory>

#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

// The quiet zone on either side, in modules: the ten the symbology asks for.
constexpr int kQuietModules = 10;
// Bar height in modules; the SVG box sets the height on paper.
constexpr float kBarModules = 30;
constexpr int kPrintableFirst = 0x20;
constexpr int kPrintableLast = 0x7E;

struct TSymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using TSymbol = std::unique_ptr<zint_symbol, TSymbolDeleter>;

// Code set B holds printable ASCII only; anything else would make libzint
// switch sets or refuse, and the printer's form could not follow.
bool FitsCodeSetB(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const int code = static_cast<unsigned char>(c);
    if (code < kPrintableFirst || code > kPrintableLast) return false;
  }
  return true;
}

// A coordinate as short as it can be written: "20", "20.5".
std::string Number(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string Code128Svg(const std::string& text) {
  if (!FitsCodeSetB(text)) return "";
  const TSymbol symbol(ZBarcode_Create());
  if (!symbol) return "";
  symbol->symbology = BARCODE_CODE128B;
  symbol->show_hrt = 0;
  symbol->height = kBarModules;
  symbol->whitespace_width = kQuietModules;
  const int status = ZBarcode_Encode_and_Buffer_Vector(
      symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
      static_cast<int>(text.size()), 0);
  if (status >= ZINT_ERROR || symbol->vector == nullptr) return "";

  const zint_vector& drawing = *symbol->vector;
  const std::string width = Number(drawing.width);
  const std::string height = Number(drawing.height);
  std::string svg;
  svg.reserve(2048);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + width + " " + height +
         "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" +
         TLaundryReceiptFormatter::HtmlEscape(text) + "\">";
  // A white ground keeps the quiet zones light whatever lies behind.
  svg += "<rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height +
         "\" fill=\"#ffffff\"/>";
  for (const zint_vector_rect* bar = drawing.rectangles; bar != nullptr; bar = bar->next) {
    svg += "<rect x=\"" + Number(bar->x) + "\" y=\"" + Number(bar->y) + "\" width=\"" +
           Number(bar->width) + "\" height=\"" + Number(bar->height) + "\" fill=\"#000000\"/>";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace zalefi::ureceipt
