// What an installed copy of the program does besides serving: the copy of the
// installed front end it serves, the address file of the service and the
// desktop entry's look-up of the running counter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/counter_opener.h"
#include "host/front_end_seed.h"
#include "host/service_address.h"
#include "tests/support/temp_dir.h"

namespace zalefi::host {
namespace {

namespace fs = std::filesystem;
using zalefi::testing::TTempDir;

// The parent folders are made first because an ofstream does not create them. The temporary stream
// closes at the end of the statement, so the text is in the file before the next call looks at it;
// an existing file is overwritten.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so a comparison with an expected text also
// fails when the file is missing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both folder trees lie under one temporary folder: "usr-share/ui" is the source and "state" the
// place that gets the served "ui". The constructor makes "state" but no "ui" in it, so the first
// Seed() in a test meets a missing front end.
class FrontEndSeed : public ::testing::Test {
 protected:
  FrontEndSeed() {
    WriteFile(installed() / "index.html", "<html>v1</html>");
    WriteFile(installed() / "zalefi-shell.js", "shell v1");
    WriteFile(installed() / "suite" / "about.js", "about v1");
    fs::create_directories(app());
  }
  fs::path installed() const { return tmp_.path() / "usr-share" / "ui"; }
  fs::path app() const { return tmp_.path() / "state"; }
  // Clears error_ so that a message printed after a failure belongs to this call. With the default
  // version, two Seed() calls differ only by what changed in the folders between them.
  bool Seed(const std::string& version = "1.2.0") {
    error_.clear();
    return SeedFrontEnd(installed().string(), app().string() + "/", version, error_);
  }
  // A package upgrade: the files come with a newer time.
  void InstallNewer(const std::string& shell) {
    WriteFile(installed() / "zalefi-shell.js", shell);
    // "shell v2" is as long as "shell v1" and may be written within the same clock tick, so the
    // time is moved an hour ahead to make the change show.
    fs::last_write_time(installed() / "zalefi-shell.js",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
  }

  TTempDir tmp_;
  std::string error_;
};

TEST_F(FrontEndSeed, CopiesTheInstalledFrontEndWhenTheServedOneIsMissing) {
  ASSERT_TRUE(Seed()) << error_;
  EXPECT_EQ(ReadFile(app() / "ui" / "zalefi-shell.js"), "shell v1");
  EXPECT_EQ(ReadFile(app() / "ui" / "suite" / "about.js"), "about v1");
  EXPECT_FALSE(fs::exists(app() / "ui.new"));
  EXPECT_FALSE(ReadFile(app() / kFrontEndStampFile).empty());
}

TEST_F(FrontEndSeed, KeepsALiveUpdateUntilTheInstalledFrontEndChanges) {
  ASSERT_TRUE(Seed());
  // Only the served copy changes here. The installed files and the version stay as they were, so
  // the next Seed() has to succeed without copying.
  WriteFile(app() / "ui" / "zalefi-shell.js", "shell from the live update");
  ASSERT_TRUE(Seed()) << error_;
  EXPECT_EQ(ReadFile(app() / "ui" / "zalefi-shell.js"), "shell from the live update")
      << "a restart keeps the served copy";

  // This name does not exist in the installed folder. Copying over the old folder file by file
  // would leave it behind.
  WriteFile(app() / "ui" / "left-over.js", "from the old package");
  InstallNewer("shell v2");
  ASSERT_TRUE(Seed()) << error_;
  EXPECT_EQ(ReadFile(app() / "ui" / "zalefi-shell.js"), "shell v2");
  EXPECT_FALSE(fs::exists(app() / "ui" / "left-over.js")) << "the copy is replaced whole";
  EXPECT_FALSE(fs::exists(app() / "ui.old"));

  // The installed files are untouched since the last Seed(), so only the version can cause this
  // copy.
  WriteFile(app() / "ui" / "zalefi-shell.js", "live again");
  ASSERT_TRUE(Seed("1.3.0"));
  EXPECT_EQ(ReadFile(app() / "ui" / "zalefi-shell.js"), "shell v2")
      << "another program version brings its own front end";
}

TEST_F(FrontEndSeed, RepairsAnInterruptedCopyAndReportsAnUnreadableSource) {
  // If the copy were built on top of an old "ui.new", half.js would end up in "ui".
  WriteFile(app() / "ui.new" / "half.js", "half a copy");
  ASSERT_TRUE(Seed()) << error_;
  EXPECT_FALSE(fs::exists(app() / "ui" / "half.js"));

  // The stamp of the Seed() before is still there and still matches. The missing "ui" alone must
  // be enough for a new copy.
  fs::remove_all(app() / "ui");  // crashed between the two renames
  ASSERT_TRUE(Seed()) << error_;
  EXPECT_EQ(ReadFile(app() / "ui" / "index.html"), "<html>v1</html>");

  // With no source to read, the call must fail before it touches the served folder.
  fs::remove_all(installed());
  EXPECT_FALSE(Seed());
  EXPECT_NE(error_.find("cannot read the installed front end"), std::string::npos) << error_;
  EXPECT_EQ(ReadFile(app() / "ui" / "index.html"), "<html>v1</html>") << "the served copy stays";
}

TEST(ServiceAddress, PublishedForEveryoneAndReadBackByTheDesktopEntry) {
  TTempDir tmp;
  const std::string file = tmp.file("address");
  ASSERT_TRUE(WriteServiceAddress(file, "http://127.0.0.1:19031/"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. 0644 lets every user read the address, while
  // only the owner can write it.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadServiceAddress(file), "http://127.0.0.1:19031/");
  EXPECT_EQ(CounterAddress(file), "http://127.0.0.1:19031/");

  // CounterAddress trims the blanks and the line end around the text. A file: address or an empty
  // file gives the default address on port 19026, and so does a missing file below.
  const struct {
    const char* text;
    const char* counter;
  } cases[] = {
      {"  http://127.0.0.1:19040/ \n", "http://127.0.0.1:19040/"},
      {"file:///etc/passwd\n", "http://127.0.0.1:19026/"},
      {"", "http://127.0.0.1:19026/"},
  };
  for (const auto& c : cases) {
    WriteFile(file, c.text);
    EXPECT_EQ(CounterAddress(file), c.counter) << c.text;
  }
  EXPECT_EQ(CounterAddress(tmp.file("missing")), "http://127.0.0.1:19026/");
  // The writer does not create the parent folder; it reports failure.
  EXPECT_FALSE(WriteServiceAddress(tmp.file("no-folder/address"), "http://127.0.0.1:1/"));
}

}  // namespace
}  // namespace zalefi::host
