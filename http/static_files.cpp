#include "http/static_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "http/responses.h"

namespace zalefi::http {
namespace {

// Shown as the tab icon when the shop has not put its own icon in ui/.
constexpr const char* kBuiltInFavicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"16\" fill=\"#047857\"/>"
    "<text x=\"32\" y=\"42\" text-anchor=\"middle\" font-family=\"sans-serif\" "
    "font-weight=\"900\" font-size=\"28\" fill=\"#fff\">Z</text></svg>";

// The bytes of a regular file; nothing when it is missing or unreadable.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The text of the first file that exists, as CR LF lines.
std::optional<std::string> ReadTextLines(const std::string& primary, const std::string& fallback) {
  for (const std::string* path : {&primary, &fallback}) {
    if (auto bytes = ReadFileBytes(*path)) return TextAsCrLfLines(*bytes);
  }
  return std::nullopt;
}

// The shared assets' answers: never cached, images as bytes, text as text.
THttpResponse SharedAsset(int status, const std::string& content_type, std::string body) {
  THttpResponse response;
  response.status = status;
  response.content_type = content_type;
  response.headers = {{"Connection", "close"}, {"Cache-Control", "no-cache"}};
  response.body_is_text = !content_type.starts_with("image/");
  response.body = std::move(body);
  return response;
}

}  // namespace

THttpResponse SendEntryPage(const TStaticFolder& folder) {
  return SendFile(folder.UiFile("index.html"), "text/html; charset=utf-8");
}

THttpResponse SendIconFont(const TStaticFolder& folder) {
  return SendFile(folder.UiFile("fontawesome.ttf"), "font/ttf");
}

std::optional<std::string> ScreenAssetFile(const std::string& path) {
  // Screens and vendored libraries live in two flat folders below ui/. Only a
  // plain file name is accepted, so no request can climb out of them.
  for (const char* folder : {"suite/", "vendor/"}) {
    const std::string prefix = std::string("/") + folder;
    if (!path.starts_with(prefix)) continue;
    const std::string name = path.substr(prefix.size());
    if (name.empty() || name.size() > 100 || name.front() == '.') return std::nullopt;
    for (char c : name) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (!plain) return std::nullopt;
    }
    return folder + name;
  }
  return std::nullopt;
}

std::string ScreenAssetContentType(const std::string& file) {
  if (file.ends_with(".js")) return "application/javascript; charset=utf-8";
  if (file.ends_with(".css")) return "text/css; charset=utf-8";
  if (file.ends_with(".png")) return "image/png";
  if (file.ends_with(".svg")) return "image/svg+xml";
  return "text/plain; charset=utf-8";
}

THttpResponse SendScreenAsset(const TStaticFolder& folder, const std::string& path) {
  const std::optional<std::string> file = ScreenAssetFile(path);
  if (!file) return SendError(404, kNotAvailableMessage);
  return SendFile(folder.UiFile(*file), ScreenAssetContentType(*file));
}

THttpResponse SendShopIcon(const TStaticFolder& folder, const std::string& path) {
  if (auto icon = ReadFileBytes(folder.UiFile("app-icon.png"))) {
    return SharedAsset(200, "image/png", std::move(*icon));
  }
  if (path == "/favicon.ico") return SharedAsset(200, "image/svg+xml", kBuiltInFavicon);
  return SharedAsset(404, "text/plain", std::string());
}

THttpResponse SendStyleSheet(const TStaticFolder& folder) {
  return SharedAsset(200, "text/css; charset=utf-8",
                     ReadTextLines(folder.UiFile("zalefi-mobile-first.css"),
                                   folder.CommonFile("zalefi-mobile-first.css"))
                         .value_or("/* zalefi-mobile-first.css not found */"));
}

THttpResponse SendShellScript(const TStaticFolder& folder) {
  return SharedAsset(
      200, "application/javascript; charset=utf-8",
      ReadTextLines(folder.UiFile("zalefi-shell.js"), folder.CommonFile("zalefi-shell.js"))
          .value_or("/* zalefi-shell not found */"));
}

}  // namespace zalefi::http
