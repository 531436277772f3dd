// Barcodes as SVG text, encoded and laid out by libzint. Data in, SVG out: no
// I/O, so a document can carry its barcodes inline.
#pragma once

#include <string>

namespace zalefi::ureceipt {

// A Code 128 barcode of the text in code set B (the set a receipt printer's
// own barcode command is given, so both forms of a tag carry the same
// symbols), with quiet zones, without text below it. The drawing fills
// whatever box the SVG is given: its bars stretch evenly, keeping the
// proportions a scanner reads. Empty when the text cannot be encoded (empty,
// too long, or a character outside printable ASCII).
std::string Code128Svg(const std::string& text);

}  // namespace zalefi::ureceipt
