/*
 * Answers GET requests for the icon, stylesheet and script that pages share, reading them from
 * disk on each request, so an edited file is served without a restart. HandleSuiteRequest matches
 * the path exactly and builds the file names from BaseFolder, which the constructor has already
 * ended with a separator. Icons are sent byte for byte, while text goes out with CR LF line ends.
 * A request that matches nothing comes back with taken still false.
 */
#include "uzalefi/zalefi_manager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>

#include "uapi/responses.h"

namespace zalefi::uzalefi {
namespace {

constexpr char kSeparator = std::filesystem::path::preferred_separator;

// Shown as the tab icon when the shop has not put its own icon in ui/.
constexpr const char* kBuiltInFavicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"16\" fill=\"#047857\"/>"
    "<text x=\"32\" y=\"42\" text-anchor=\"middle\" font-family=\"sans-serif\" "
    "font-weight=\"900\" font-size=\"28\" fill=\"#fff\">Z</text></svg>";

std::string WithTrailingSeparator(std::string folder) {
  // Empty is tested first because back() on an empty string is undefined. UiFile and CommonFile
  // append straight to the result.
  if (folder.empty() || folder.back() != kSeparator) folder.push_back(kSeparator);
  return folder;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // file or a directory ends here as nullopt.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty string, not nullopt, and so still counts as found.
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The text of the first file that exists, sent as CR LF lines.
std::optional<std::string> ReadTextLines(const std::string& primary,
                                         const std::string& fallback) {
  // The fallback is read only when the primary gives nullopt; an empty primary file still wins.
  for (const std::string* path : {&primary, &fallback}) {
    if (auto bytes = ReadFileBytes(*path)) return uapi::TextAsCrLfLines(*bytes);
  }
  return std::nullopt;
}

}  // namespace

TZalefiManager::TZalefiManager(std::string app_slug, std::string app_name,
                               std::string base_folder, std::uint16_t port)
    : AppSlug(std::move(app_slug)),
      AppName(std::move(app_name)),
      BaseFolder(WithTrailingSeparator(std::move(base_folder))),
      Port(port) {}

std::string TZalefiManager::UiFile(const std::string& name) const {
  return BaseFolder + "ui" + kSeparator + name;
}

std::string TZalefiManager::CommonFile(const std::string& name) const {
  // Goes up one level from the program's folder: with "/" as separator, "/srv/app/" leads to
  // "/srv/app/../common/" plus the name.
  return BaseFolder + ".." + kSeparator + "common" + kSeparator + name;
}

TSuiteAnswer TZalefiManager::HandleSuiteRequest(const std::string& method,
                                                const std::string& path,
                                                const std::string& /*query*/,
                                                const std::string& /*body*/) {
  TSuiteAnswer answer;
  if (method != "GET") return answer;

  if (path == "/favicon.ico" || path == "/app-icon.png") {
    // Set before the file lookup, so the 404 below also counts as this suite's answer.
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
    return answer;
  }

  if (path == "/zalefi-mobile-first.css") {
    answer.taken = true;
    answer.content_type = "text/css; charset=utf-8";
    // When neither folder has the file, the body is a CSS comment and the status stays 200.
    answer.body = ReadTextLines(UiFile("zalefi-mobile-first.css"),
                                CommonFile("zalefi-mobile-first.css"))
                      .value_or("/* zalefi-mobile-first.css not found */");
    return answer;
  }

  if (path == "/zalefi-shell.js") {
    answer.taken = true;
    answer.content_type = "application/javascript; charset=utf-8";
    // The replacement text is a valid script comment, so a page that loads it runs nothing.
    answer.body = ReadTextLines(UiFile("zalefi-shell.js"), CommonFile("zalefi-shell.js"))
                      .value_or("/* zalefi-shell not found */");
    return answer;
  }

  // The staff-access gate and the suite's own routes are not served yet.
  return answer;
}

void TZalefiManager::StartOneShotRefresh() {
  // No background refresh work exists yet.
}

void TZalefiManager::ApplyPendingUpdate() {
  // No update can be pending yet.
}

}  // namespace zalefi::uzalefi
