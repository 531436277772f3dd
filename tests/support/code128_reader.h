// Reads a Code 128 barcode back from the SVG a document carries: the SVG is
// parsed as XML (so it must be well formed), its dark bars are turned into
// module widths, and the symbols are looked up in the symbology's own table,
// the check character included. Independent of libzint, which drew it.
#pragma once

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zalefi::testing {

struct TSvgBar {
  double x = 0;
  double width = 0;
};

struct TParsedSvg {
  bool well_formed = false;
  std::string root;  // the name of the root element
  std::vector<TSvgBar> bars;  // the black rectangles, left to right
};

inline TParsedSvg ParseSvg(const std::string& svg) {
  TParsedSvg parsed;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &parsed);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attrs) {
    auto& out = *static_cast<TParsedSvg*>(data);
    if (out.root.empty()) out.root = name;
    if (std::string(name) != "rect") return;
    std::map<std::string, std::string> a;
    for (int i = 0; attrs[i] != nullptr; i += 2) a[attrs[i]] = attrs[i + 1];
    if (a["fill"] == "#000000") out.bars.push_back({std::stod(a["x"]), std::stod(a["width"])});
  });
  parsed.well_formed =
      XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  std::sort(parsed.bars.begin(), parsed.bars.end(),
            [](const TSvgBar& a, const TSvgBar& b) { return a.x < b.x; });
  return parsed;
}

// Bar and space widths of each symbol value 0..106, as the symbology defines them.
inline const std::vector<std::string>& Code128Patterns() {
  static const std::vector<std::string> patterns = {
      "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
      "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
      "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
      "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
      "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
      "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
      "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
      "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
      "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
      "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
      "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
      "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
  return patterns;
}

// The text of a code set B symbol, or nothing when the bars are not one
// (wrong start, unknown pattern, bad check character, missing stop).
inline std::optional<std::string> DecodeCode128B(const std::vector<TSvgBar>& bars) {
  if (bars.empty()) return std::nullopt;
  double module = bars.front().width;
  for (const TSvgBar& bar : bars) module = std::min(module, bar.width);
  // Alternating bar and space widths in modules.
  std::string widths;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    widths += static_cast<char>('0' + std::lround(bars[i].width / module));
    if (i + 1 < bars.size()) {
      const double gap = bars[i + 1].x - (bars[i].x + bars[i].width);
      widths += static_cast<char>('0' + std::lround(gap / module));
    }
  }
  // Six elements per symbol, seven for the stop.
  if (widths.size() < 6 * 3 + 7 || (widths.size() - 7) % 6 != 0) return std::nullopt;
  const auto& table = Code128Patterns();
  std::vector<int> values;
  for (std::size_t at = 0; at + 7 < widths.size(); at += 6) {
    const auto found = std::find(table.begin(), table.end(), widths.substr(at, 6));
    if (found == table.end()) return std::nullopt;
    values.push_back(static_cast<int>(found - table.begin()));
  }
  if (widths.substr(widths.size() - 7) != table[106]) return std::nullopt;
  constexpr int kStartB = 104;
  if (values.front() != kStartB) return std::nullopt;
  int sum = kStartB;
  std::string text;
  for (std::size_t i = 1; i + 1 < values.size(); ++i) {
    if (values[i] > 94) return std::nullopt;  // a set change or function: not plain set B
    sum += static_cast<int>(i) * values[i];
    text += static_cast<char>(values[i] + 32);
  }
  if (sum % 103 != values.back()) return std::nullopt;
  return text;
}

}  // namespace zalefi::testing
