// The suite's shared static assets: the shop icon (or a built-in favicon),
// the shared style sheet and the front-end shell script.
#include <optional>

#include "uapi/responses.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

// Shown as the tab icon when the shop has not put its own icon in ui/.
constexpr const char* kBuiltInFavicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"16\" fill=\"#047857\"/>"
    "<text x=\"32\" y=\"42\" text-anchor=\"middle\" font-family=\"sans-serif\" "
    "font-weight=\"900\" font-size=\"28\" fill=\"#fff\">Z</text></svg>";

// The text of the first file that exists, sent as CR LF lines.
std::optional<std::string> ReadTextLines(const std::string& primary,
                                         const std::string& fallback) {
  for (const std::string* path : {&primary, &fallback}) {
    if (auto bytes = ReadFileBytes(*path)) return uapi::TextAsCrLfLines(*bytes);
  }
  return std::nullopt;
}

}  // namespace

std::string TZalefiManager::UiFile(const std::string& name) const {
  return BaseFolder + "ui/" + name;
}

std::string TZalefiManager::CommonFile(const std::string& name) const {
  return BaseFolder + "../common/" + name;
}

bool TZalefiManager::AnswerStaticAsset(const std::string& method, const std::string& path,
                                       TSuiteAnswer& answer) const {
  if (method != "GET") return false;

  if (path == "/favicon.ico" || path == "/app-icon.png") {
    answer.taken = true;
    if (auto icon = ReadFileBytes(UiFile("app-icon.png"))) {
      answer.content_type = "image/png";
      answer.body = std::move(*icon);
    } else if (path == "/favicon.ico") {
      answer.content_type = "image/svg+xml";
      answer.body = kBuiltInFavicon;
    } else {
      answer.status = 404;
      answer.content_type = "text/plain";
    }
    return true;
  }

  if (path == "/zalefi-mobile-first.css") {
    answer.taken = true;
    answer.content_type = "text/css; charset=utf-8";
    answer.body = ReadTextLines(UiFile("zalefi-mobile-first.css"),
                                CommonFile("zalefi-mobile-first.css"))
                      .value_or("/* zalefi-mobile-first.css not found */");
    return true;
  }

  if (path == "/zalefi-shell.js") {
    answer.taken = true;
    answer.content_type = "application/javascript; charset=utf-8";
    answer.body = ReadTextLines(UiFile("zalefi-shell.js"), CommonFile("zalefi-shell.js"))
                      .value_or("/* zalefi-shell not found */");
    return true;
  }
  return false;
}

}  // namespace zalefi::uzalefi
