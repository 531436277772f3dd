/*
 * Checks how the shop's icon, style sheet and script are served from disk. The fixture lays out an
 * application folder with a "common" folder beside it, and requests go through the real route
 * table straight to the static handler, without a server. Images must go out byte for byte, while
 * text files are sent with CR LF line ends. A text file is looked for in "ui", then in "common",
 * and is replaced by a short comment if neither has it. The tests write files between requests, so
 * they also show that a change on disk is seen at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/route_table.h"
#include "tests/support/temp_dir.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// An application folder "app" inside a temp folder, so that the "common"
// fallback folder can sit beside it.
class SuiteAssets : public ::testing::Test {
 protected:
  // Builds app_ from tmp_ and the manager from app_, which works because the members are declared
  // in that order.
  SuiteAssets() : app_(tmp_.path() / "app"), manager_("zalefi-laundry-pos", "Zalefi", app_.string(), 19026) {
    fs::create_directories(app_ / "ui");
  }

  // Makes the parent folders first, since a file stream would fail without a word when the folder
  // is not there.
  void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void WriteUi(const std::string& name, const std::string& bytes) { Write(app_ / "ui" / name, bytes); }
  void WriteCommon(const std::string& name, const std::string& bytes) {
    Write(tmp_.path() / "common" / name, bytes);
  }
  // The static file the route table serves for the request, as the server
  // answers it; taken is false when no file row serves it.
  struct TServed {
    bool taken = false;
    http::THttpResponse response;
  };
  // A missing row and a row with a lock both count as not taken. The lock is tested before
  // std::get, which throws if the handler is of another kind.
  TServed Serve(const std::string& method, const std::string& path) {
    const app::TRoute* route = app::FindRoute(method, path);
    if (route == nullptr || route->lock != app::TRouteLock::kNone) return {};
    return {true, std::get<app::TStaticRoute>(route->handler)(
                      http::TStaticFolder{manager_.BaseFolder}, path)};
  }
  // A request that is not taken is reported as a failure, but the test goes on with an empty
  // response.
  http::THttpResponse Get(const std::string& path) {
    TServed served = Serve("GET", path);
    EXPECT_TRUE(served.taken) << path;
    return served.response;
  }

  zalefi::testing::TTempDir tmp_;
  fs::path app_;
  TZalefiManager manager_;
};

TEST_F(SuiteAssets, BaseFolderEndsWithTheSeparator) {
  EXPECT_EQ(manager_.BaseFolder, app_.string() + "/");
  // A folder that already ends with the separator does not get a second one.
  TZalefiManager already("s", "n", "/shop/", 1);
  EXPECT_EQ(already.BaseFolder, "/shop/");
}

TEST_F(SuiteAssets, BothIconPathsServeTheShopIconBytes) {
  // An array with its size is used because the data has NUL bytes: built from a pointer alone, the
  // string would stop after the first eight bytes. The -1 drops the literal's own closing NUL. The
  // CR and LF bytes would show any text conversion.
  static const char kBytes[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n";
  const std::string png(kBytes, sizeof kBytes - 1);  // NUL, CR and LF bytes included
  WriteUi("app-icon.png", png);
  for (const char* path : {"/favicon.ico", "/app-icon.png"}) {
    const http::THttpResponse a = Get(path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.content_type, "image/png") << path;
    EXPECT_EQ(a.body, png) << path << ": image bytes must go out unchanged";
  }
}

// The two paths share one file but differ when it is gone: the favicon falls back to a built-in
// drawing with status 200, the application icon gives an empty 404.
TEST_F(SuiteAssets, MissingIconGivesBuiltInFaviconButNotFoundAppIcon) {
  const http::THttpResponse fav = Get("/favicon.ico");
  EXPECT_EQ(fav.status, 200);
  EXPECT_EQ(fav.content_type, "image/svg+xml");
  EXPECT_EQ(fav.body,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
            "<rect width=\"64\" height=\"64\" rx=\"16\" fill=\"#047857\"/>"
            "<text x=\"32\" y=\"42\" text-anchor=\"middle\" font-family=\"sans-serif\" "
            "font-weight=\"900\" font-size=\"28\" fill=\"#fff\">Z</text></svg>");

  const http::THttpResponse icon = Get("/app-icon.png");
  EXPECT_EQ(icon.status, 404);
  EXPECT_EQ(icon.content_type, "text/plain");
  EXPECT_EQ(icon.body, "");
}

// One row for each text file; not_found is the whole body sent when no folder has the file.
struct TextAsset {
  const char* path;
  const char* file;
  const char* content_type;
  const char* not_found;
};

const TextAsset kTextAssets[] = {
    {"/zalefi-mobile-first.css", "zalefi-mobile-first.css", "text/css; charset=utf-8",
     "/* zalefi-mobile-first.css not found */"},
    {"/zalefi-shell.js", "zalefi-shell.js", "application/javascript; charset=utf-8",
     "/* zalefi-shell not found */"},
};

TEST_F(SuiteAssets, TextAssetsComeFromUiThenCommonThenTheNotFoundComment) {
  for (const TextAsset& t : kTextAssets) {
    SCOPED_TRACE(t.path);
    http::THttpResponse a = Get(t.path);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, t.content_type);
    // A missing text file is still answered with 200 and its usual type. The comment goes out as
    // it stands, without the line end that is added to file text.
    EXPECT_EQ(a.body, t.not_found);

    // The order matters: "common" is filled first and "ui" after it, so the next answer shows that
    // "ui" wins while both exist.
    WriteCommon(t.file, "common");
    EXPECT_EQ(Get(t.path).body, "common\r\n");

    WriteUi(t.file, "primary");
    a = Get(t.path);
    EXPECT_EQ(a.body, "primary\r\n");
    EXPECT_EQ(a.content_type, t.content_type);

    // Nothing is cached: a changed file is served at once.
    WriteUi(t.file, "changed");
    EXPECT_EQ(Get(t.path).body, "changed\r\n");
  }
}

TEST_F(SuiteAssets, TextFilesGoOutAsCrLfLines) {
  // LF, CR LF and a lone CR each count as one line end, and a last line without one gets it:
  // "a\nb" becomes "a\r\nb\r\n". An empty file has no lines and stays empty. Bytes above 0x7F pass
  // unchanged.
  const struct {
    std::string file;
    std::string sent;
  } cases[] = {
      {"a\nb", "a\r\nb\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"\n", "\r\n"},
      {"", ""},
      {"caf\xC3\xA9 { }", "caf\xC3\xA9 { }\r\n"},
  };
  for (const auto& c : cases) {
    WriteUi("zalefi-shell.js", c.file);
    EXPECT_EQ(Get("/zalefi-shell.js").body, c.sent) << "file: " << ::testing::PrintToString(c.file);
  }
}

TEST_F(SuiteAssets, OnlyExactGetOfTheFourAssetsIsServedAsThem) {
  // The files exist, so a refusal below comes from the method or path and not from a missing file.
  // The script's text "js" is also what the last loop searches for.
  WriteUi("app-icon.png", "png");
  WriteUi("zalefi-shell.js", "js");
  const struct {
    const char* method;
    const char* path;
  } untaken[] = {
      {"get", "/favicon.ico"}, {"POST", "/app-icon.png"},    {"HEAD", "/zalefi-shell.js"},
      {"GET", "/Favicon.ico"}, {"GET", "/zalefi-shell.js/"}, {"GET", "/ui/zalefi-shell.js"},
      {"GET", "/api/state"},   {"GET", "/api/zalefi"},       {"GET", ""},
  };
  for (const auto& r : untaken) {
    EXPECT_FALSE(Serve(r.method, r.path).taken) << r.method << " " << r.path;
  }
  // Other files are served, but not as the shop's assets.
  for (const char* path : {"/", "/index.html", "/fontawesome.ttf"}) {
    EXPECT_EQ(Serve("GET", path).response.body.find("js"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace zalefi::uzalefi
