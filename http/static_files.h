// The program's static files, all below the application folder's ui/: the
// entry page, the icon font, the screens and vendored libraries, the shop
// icon and the shared style sheet and shell script. Every function answers
// one GET path; the route table says which path goes where.
#pragma once

#include <optional>
#include <string>

#include "http/http_message.h"

namespace zalefi::http {

// Where the files are: the application folder, with its trailing separator.
struct TStaticFolder {
  std::string app_folder;
  std::string UiFile(const std::string& name) const { return app_folder + "ui/" + name; }
  // The copy shared by the shop's other programs, next to this one's folder.
  std::string CommonFile(const std::string& name) const { return app_folder + "../common/" + name; }
};

// ui/index.html.
THttpResponse SendEntryPage(const TStaticFolder& folder);
// ui/fontawesome.ttf, cached for a day.
THttpResponse SendIconFont(const TStaticFolder& folder);

// The file below ui/ that a GET path names in the screens' own folders
// ("/suite/NAME" from ui/suite/, "/vendor/NAME" from ui/vendor/); nothing for
// any other path or a name that is not a plain file name.
std::optional<std::string> ScreenAssetFile(const std::string& path);
std::string ScreenAssetContentType(const std::string& file);
// The screen asset the path names; 404 "Not found" for a name that is not a
// plain file name.
THttpResponse SendScreenAsset(const TStaticFolder& folder, const std::string& path);

// "/favicon.ico" and "/app-icon.png": the shop's ui/app-icon.png; without it
// the favicon is a built-in drawing and the app icon 404.
THttpResponse SendShopIcon(const TStaticFolder& folder, const std::string& path);
// The shared style sheet and shell script: ui/NAME, else the common copy,
// else a comment saying it is missing; sent as CR LF lines.
THttpResponse SendStyleSheet(const TStaticFolder& folder);
THttpResponse SendShellScript(const TStaticFolder& folder);

}  // namespace zalefi::http
