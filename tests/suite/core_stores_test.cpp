/*
 * Checks how the manager loads and saves its JSON stores, and how TAtomicFileWriter builds a file
 * in parts. Both write beside the target and replace it only once the new content is complete, so
 * a failure must leave the old file and no temporary one. Two file layers, passed in place of the
 * real one, fail at a chosen point to prove this. Loading never fails: an unusable file reads as
 * the default.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/suite_fixture.h"
#include "tests/support/temp_dir.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/stores.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// The real file system, except that every write stops half-way as on a full disk.
class TFullDiskFiles : public IFileLayer {
 public:
  bool WriteAndSync(const std::string& path, std::string_view bytes,
                    std::string& error) override {
    // The stream is a temporary and closes at the end of this statement, so the half file is on
    // disk before the failure is reported and the caller has something to clean up.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    error = "No space left on device";
    return false;
  }
  bool Rename(const std::string& from, const std::string& to, std::string& error) override {
    return real_->Rename(from, to, error);
  }
  void Remove(const std::string& path) override { real_->Remove(path); }

 private:
  std::shared_ptr<IFileLayer> real_ = RealFileLayer();
};

class SuiteStores : public testing::TSuiteFixture {
 protected:
  void WriteStore(const std::string& name, const std::string& text) {
    WriteAppFile("data/" + name, text);
  }
  std::string StoreFileText(const std::string& name) {
    // "<missing>" tells an absent file apart from an empty one.
    return ReadFileBytes(manager().StorePath(name)).value_or("<missing>");
  }
  // Counts every entry, whatever its name, so a forgotten temporary file shows up as one too many.
  std::size_t FilesInData() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(AppFolder() + "data")) {
      (void)entry;
      ++count;
    }
    return count;
  }
};

TEST_F(SuiteStores, FreshFolderHasItsFoldersAndNoStoreFiles) {
  // Called for its effect alone: the folders are expected as soon as a manager exists.
  manager();
  for (const char* folder : {"data", "updates", "backups"}) {
    EXPECT_TRUE(fs::is_directory(AppFolder() + folder)) << folder;
  }
  EXPECT_EQ(manager().StorePath(kNotificationsStore), AppFolder() + "data/zalefi_notifications.json");
  EXPECT_EQ(manager().LoadArrayStore(kNotificationsStore), TJson::array());
  EXPECT_EQ(manager().LoadObjectStore(kBusinessStore), TJson::object());
  EXPECT_EQ(FilesInData(), 0u) << "defaults are not written";
}

TEST_F(SuiteStores, MissingDamagedOrWrongKindFilesReadAsDefaults) {
  const auto defaults = [] { return TJson{{"enabled", false}}; };
  EXPECT_EQ(manager().LoadObjectStore("a.json", defaults), defaults());
  // Cut-off text, empty text, and valid JSON of another kind. "[]" is the wrong kind for the
  // object store and equals the default of the array store, so one list serves both.
  for (const char* text : {"{\"enabled\": tru", "", "[]", "\"text\"", "42", "null"}) {
    WriteStore("a.json", text);
    EXPECT_EQ(manager().LoadObjectStore("a.json", defaults), defaults()) << text;
    WriteStore("b.json", text);
    EXPECT_EQ(manager().LoadArrayStore("b.json"), TJson::array()) << text;
  }
  WriteStore("a.json", "[]");
  EXPECT_EQ(StoreFileText("a.json"), "[]") << "a damaged file stays until the next save";
  WriteStore("a.json", "{\"enabled\":true,\"x\":1}");
  EXPECT_EQ(manager().LoadObjectStore("a.json", defaults), (TJson{{"enabled", true}, {"x", 1}}));
}

TEST_F(SuiteStores, SaveWritesPrettyCrLfTextAndReadsBack) {
  const TJson value = {{"zeta", "caf\xC3\xA9"}, {"alpha", TJson::array({1, 2})}};
  ASSERT_TRUE(manager().SaveStore("c.json", value));
  EXPECT_EQ(StoreFileText("c.json"),
            "{\r\n  \"zeta\": \"caf\xC3\xA9\",\r\n  \"alpha\": [\r\n    1,\r\n    2\r\n  ]\r\n}\r\n");
  EXPECT_EQ(manager().LoadObjectStore("c.json"), value) << "member order is kept";
}

TEST_F(SuiteStores, SaveThatFailsHalfWayLeavesTheOldStore) {
  TSuiteOptions options = app::LiveSuiteOptions();
  options.world.files = std::make_shared<TFullDiskFiles>();
  StartManager(std::move(options));
  // This helper does not go through the manager's file layer, so the old store is written whole
  // although the manager's own writes fail.
  WriteStore("d.json", "{\"old\":true}");

  std::string error;
  EXPECT_FALSE(manager().SaveStore("d.json", TJson{{"new", std::string(1000, 'x')}}, &error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(StoreFileText("d.json"), "{\"old\":true}");
  // The one entry is d.json itself.
  EXPECT_EQ(FilesInData(), 1u) << "the half-written temporary file is removed";
  EXPECT_FALSE(manager().PrependCapped(kNotificationsStore, TJson{{"n", 1}}, 25));
}

TEST_F(SuiteStores, SaveIntoAReadOnlyFolderLeavesTheOldStore) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  WriteStore("e.json", "{\"old\":true}");
  // Without the write permission no temporary file can be created in the folder, while read and
  // execute still let the test look inside.
  fs::permissions(AppFolder() + "data", fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(manager().SaveStore("e.json", TJson{{"new", true}}, &error));
  // Restored before the remaining checks, so that the temporary folder can be removed whatever
  // they find.
  fs::permissions(AppFolder() + "data", fs::perms::owner_all);
  EXPECT_NE(error, "");
  EXPECT_EQ(StoreFileText("e.json"), "{\"old\":true}");
}

// The real file system, except that a file written in parts runs out of
// space at its second part.
class TFullAtSecondPartFiles : public IFileLayer {
 public:
  std::unique_ptr<IWritableFile> CreateForWriting(const std::string& path,
                                                  std::string& error) override {
    class TFile : public IWritableFile {
     public:
      explicit TFile(std::unique_ptr<IWritableFile> real) : real_(std::move(real)) {}
      bool Append(std::string_view bytes, std::string& error) override {
        // Only the second part fails; a third would succeed again. The writer therefore has to
        // remember the first error itself, or it would commit a file with a hole in it.
        if (++parts_ == 2) {
          error = "No space left on device";
          return false;
        }
        return real_->Append(bytes, error);
      }
      bool Overwrite(std::size_t offset, std::string_view bytes, std::string& error) override {
        return real_->Overwrite(offset, bytes, error);
      }
      bool SyncAndClose(std::string& error) override { return real_->SyncAndClose(error); }

     private:
      std::unique_ptr<IWritableFile> real_;
      int parts_ = 0;
    };
    auto real = real_->CreateForWriting(path, error);
    // A file that could not be created stays null, with the real layer's error text, instead of
    // being wrapped.
    return real ? std::make_unique<TFile>(std::move(real)) : nullptr;
  }
  bool WriteAndSync(const std::string& path, std::string_view bytes, std::string& error) override {
    return real_->WriteAndSync(path, bytes, error);
  }
  bool Rename(const std::string& from, const std::string& to, std::string& error) override {
    return real_->Rename(from, to, error);
  }
  void Remove(const std::string& path) override { real_->Remove(path); }

 private:
  std::shared_ptr<IFileLayer> real_ = RealFileLayer();
};

TEST(SuiteAtomicFileWriter, PartsAndALateOverwriteReplaceTheTargetOnlyAtCommit) {
  testing::TTempDir dir;
  const std::string target = dir.file("archive.zlfbkp");
  ASSERT_TRUE(WriteFileAtomic(target, "old"));
  const std::shared_ptr<IFileLayer> files = RealFileLayer();
  {
    // The block ends the writer's life before the folder is inspected below.
    TAtomicFileWriter writer(*files, target);
    writer.Append("ZLFBKP1|0000|");
    writer.Append("body");
    // "ZLFBKP1|" is 8 bytes long, so offset 8 is the first of the four zeros; four bytes replace
    // four and the body does not move.
    writer.Overwrite(8, "abcd");
    EXPECT_EQ(*ReadFileBytes(target), "old");
    std::string error;
    ASSERT_TRUE(writer.Commit(&error)) << error;
  }
  EXPECT_EQ(*ReadFileBytes(target), "ZLFBKP1|abcd|body");
  {
    // Leaving the block without Commit must discard the parts and their temporary file.
    TAtomicFileWriter abandoned(*files, target);
    abandoned.Append("never committed");
  }
  EXPECT_EQ(*ReadFileBytes(target), "ZLFBKP1|abcd|body");
  // One entry, the target, is left after both a committed and an abandoned writer.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SuiteAtomicFileWriter, FailedPartLeavesTheTargetAndNoTemporaryFile) {
  testing::TTempDir dir;
  const std::string target = dir.file("archive.zlfbkp");
  ASSERT_TRUE(WriteFileAtomic(target, "old"));
  TFullAtSecondPartFiles files;
  TAtomicFileWriter writer(files, target);
  writer.Append("first");
  writer.Append("second");
  writer.Append("third");
  std::string error;
  // The test ignores what Append reports, because Commit has to fail for an earlier failed part
  // and hand over that part's error.
  EXPECT_FALSE(writer.Commit(&error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(*ReadFileBytes(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(SuiteStores, PrependCappedKeepsTheNewestFirstUpToTheCap) {
  // One more entry than the cap of 25, so exactly one must drop out.
  for (int i = 1; i <= 26; ++i) {
    ASSERT_TRUE(manager().PrependCapped(kNotificationsStore, TJson{{"n", i}}, kNotificationsCap));
  }
  const TJson stored = manager().LoadArrayStore(kNotificationsStore);
  ASSERT_EQ(stored.size(), 25u);
  // New entries go to the front: after 26 calls the list runs from 26 down to 2, and 1 is gone.
  EXPECT_EQ(stored.front()["n"], 26);
  EXPECT_EQ(stored.back()["n"], 2) << "the 26th entry pushed the oldest out";
}

}  // namespace
}  // namespace zalefi::uzalefi
