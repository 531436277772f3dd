// The sealed archive format: what seals must open, anything altered must not,
// and an archive sealed once long ago must always open.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "uzalefi/core/bytes.h"
#include "uzalefi/safety/backup_archive.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* kDocument =
    R"({"magic":"ZALEFI_BACKUP_ARCHIVE_V1","appSlug":"zalefi-laundry-pos","files":[]})";

// The four fields after the marker, split at their separators.
std::vector<std::string> Fields(const std::string& envelope) {
  std::vector<std::string> fields;
  std::size_t start = 8;
  for (int i = 0; i < 3; ++i) {
    const std::size_t bar = envelope.find('|', start);
    fields.push_back(envelope.substr(start, bar - start));
    start = bar + 1;
  }
  fields.push_back(envelope.substr(start));
  return fields;
}

std::string Join(const std::vector<std::string>& fields) {
  return "ZLFBKP1|" + fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3];
}

TEST(SuiteBackupArchive, SealedDocumentOpensOnlyWithItsPassphrase) {
  const std::string envelope = SealBackup(kDocument, "shop pass");
  ASSERT_TRUE(envelope.starts_with("ZLFBKP1|"));
  EXPECT_EQ(envelope.find('\n'), std::string::npos);
  const std::vector<std::string> fields = Fields(envelope);
  EXPECT_EQ(fields[0].size(), 32u);
  EXPECT_EQ(fields[1].size(), 32u);
  EXPECT_EQ(fields[2].size(), 64u);
  EXPECT_EQ(Base64Decode(fields[3])->size(), std::string(kDocument).size());

  const TOpenedBackup opened = OpenBackup(envelope + "\r\n", "shop pass");
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.document, kDocument);

  const TOpenedBackup wrong = OpenBackup(envelope, "shop pass ");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error, "Incorrect backup password or damaged backup file.");
  EXPECT_TRUE(wrong.document.empty());
  // Fresh salt and nonce each time.
  EXPECT_NE(Fields(SealBackup(kDocument, "shop pass"))[0], fields[0]);
}

TEST(SuiteBackupArchive, EmptyDocumentHasAnEmptyCiphertextField) {
  const std::string envelope = SealBackup("", "1234");
  EXPECT_EQ(envelope.back(), '|');
  const TOpenedBackup opened = OpenBackup(envelope, "1234");
  ASSERT_TRUE(opened.ok);
  EXPECT_EQ(opened.document, "");
}

TEST(SuiteBackupArchive, EverySingleCharacterTamperIsRefused) {
  const std::string envelope = SealBackup(kDocument, "shop pass");
  const std::vector<std::string> fields = Fields(envelope);
  const std::string ciphertext = *Base64Decode(fields[3]);
  for (std::size_t field = 0; field < fields.size(); ++field) {
    for (std::size_t i = 0; i < fields[field].size(); ++i) {
      std::vector<std::string> tampered = fields;
      char& c = tampered[field][i];
      c = field < 3 ? (c == '0' ? '1' : '0') : (c == 'A' ? 'B' : 'A');
      // A change in the unused low bits of the last Base64 group decodes to
      // the same bytes: that is not a change of the archive.
      if (field == 3 && Base64Decode(tampered[3]) == ciphertext) continue;
      const TOpenedBackup opened = OpenBackup(Join(tampered), "shop pass");
      EXPECT_FALSE(opened.ok) << "field " << field << " position " << i;
      EXPECT_EQ(opened.error, "Incorrect backup password or damaged backup file.")
          << "field " << field << " position " << i;
    }
  }
}

TEST(SuiteBackupArchive, MalformedEnvelopesGetTheirOwnMessages) {
  const std::string envelope = SealBackup(kDocument, "shop pass");
  const std::vector<std::string> fields = Fields(envelope);
  struct TCase {
    std::string text;
    const char* error;
  };
  const TCase cases[] = {
      {"", "This file is not a valid Zalefi backup copy."},
      {"zlfbkp1|" + envelope.substr(8), "This file is not a valid Zalefi backup copy."},
      {"ZLFBKP1|" + fields[0] + "|" + fields[1] + "|" + fields[2],
       "This backup file appears incomplete."},
      {"ZLFBKP1|" + fields[0] + "|" + fields[1], "This backup file appears incomplete."},
      {Join({fields[0].substr(2), fields[1], fields[2], fields[3]}),
       "This backup file appears damaged or incomplete."},
      {Join({fields[0], fields[1], fields[2] + "0", fields[3]}),
       "This backup file appears damaged or incomplete."},
      {Join({"zz" + fields[0].substr(2), fields[1], fields[2], fields[3]}),
       "This backup file appears damaged or incomplete."},
      {Join({fields[0], fields[1], fields[2], fields[3] + "A"}),
       "This backup file appears damaged or incomplete."},
  };
  for (const TCase& c : cases) {
    const TOpenedBackup opened = OpenBackup(c.text, "shop pass");
    EXPECT_FALSE(opened.ok) << c.text;
    EXPECT_EQ(opened.error, c.error) << c.text;
  }
}

TEST(SuiteBackupArchive, UpperCaseTagAndWrappedBase64StillOpen) {
  const std::string envelope = SealBackup(kDocument, "shop pass");
  std::vector<std::string> fields = Fields(envelope);
  for (char& c : fields[2]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string wrapped;
  for (std::size_t i = 0; i < fields[3].size(); i += 16) wrapped += fields[3].substr(i, 16) + "\r\n";
  fields[3] = wrapped;
  const TOpenedBackup opened = OpenBackup("  " + Join(fields), "shop pass");
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.document, kDocument);
}

TEST(SuiteBackupArchive, KeystreamCoversAShortLastBlock) {
  const std::string key(32, 'k');
  const std::string nonce(16, 'n');
  const std::string data(33, '\0');
  const std::string stream = KeystreamXor(key, nonce, data);
  ASSERT_EQ(stream.size(), 33u);
  // Block 1 starts a new keystream block, not a repeat of block 0.
  EXPECT_NE(stream[32], stream[0]);
  EXPECT_EQ(KeystreamXor(key, nonce, stream), data);
}

TEST(SuiteBackupArchive, DocumentInPiecesSealsExactlyAsTheWholeDocument) {
  const std::string salt(16, 's');
  const std::string nonce(16, 'n');
  std::string document;
  for (int i = 0; i < 200; ++i) document += static_cast<char>('A' + i % 61);
  const std::string whole = SealBackupWith(document, "shop pass", salt, nonce);
  // Cuts off the Base64 groups of three and the keystream blocks of 32, and
  // empty pieces on the way.
  const std::vector<std::vector<std::size_t>> cuts = {
      {}, {0}, {1}, {2}, {3}, {31}, {32}, {33}, {1, 2}, {5, 5, 37, 64, 100}, {199}, {200}};
  for (const auto& at : cuts) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : at) {
      pieces.push_back(document.substr(from, cut - from));
      from = cut;
    }
    pieces.push_back(document.substr(from));
    EXPECT_EQ(SealBackupPiecesWith(pieces, "shop pass", salt, nonce), whole)
        << "first cut " << (at.empty() ? 0 : at.front()) << " of " << at.size();
  }
  EXPECT_EQ(SealBackupPiecesWith({}, "shop pass", salt, nonce),
            SealBackupWith("", "shop pass", salt, nonce));
}

// Collects what a sealer hands over while it seals.
class TStringSink : public IEnvelopeSink {
 public:
  void Append(std::string_view text) override { text_.append(text); }
  void Overwrite(std::size_t offset, std::string_view text) override {
    text_.replace(offset, text.size(), text);
  }
  void Close() override { ++closes_; }

  std::string text_;
  int closes_ = 0;
};

TEST(SuiteBackupArchive, PiecesEncryptedAheadOfTheirTurnSealAsTheWholeDocument) {
  const std::string salt(16, 's');
  const std::string nonce(16, 'n');
  std::string document = "{\"files\":[";
  for (int i = 0; i < 700000; ++i) document += static_cast<char>('A' + i % 53);
  document += "]}";
  const std::string whole = SealBackupWith(document, "shop pass", salt, nonce);

  // Cut at odd places, small pieces between large ones (whose tag is taken
  // on a thread of its own); the later pieces are encrypted first, on other
  // threads, and only then added behind the earlier ones.
  const std::vector<std::size_t> cuts = {0,      11,     40,     1001,
                                         300000, 300001, 650000, document.size()};
  TStringSink sink;
  TBackupSealer sealer("shop pass", salt, nonce, document.size(), &sink);
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    pieces.push_back(document.substr(cuts[i], cuts[i + 1] - cuts[i]));
  }
  std::vector<std::thread> encrypting;
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    encrypting.emplace_back([&, i] { sealer.Encrypt(cuts[i], pieces[i]); });
  }
  for (std::thread& thread : encrypting) thread.join();
  sealer.Add(pieces[0]);
  sealer.Add(pieces[1]);
  for (std::size_t i = 2; i < pieces.size(); ++i) sealer.AddEncrypted(pieces[i]);
  EXPECT_EQ(sealer.Finish(), whole);
  EXPECT_EQ(sink.text_, whole);
  EXPECT_EQ(sink.closes_, 1);
}

TEST(SuiteBackupArchive, DocumentOfAnotherLengthThanAnnouncedIsRefused) {
  const std::string salt(16, 's');
  const std::string nonce(16, 'n');
  {
    TStringSink sink;
    TBackupSealer sealer("shop pass", salt, nonce, 10, &sink);
    sealer.Add("12345");
    EXPECT_THROW(sealer.Finish(), std::logic_error);
    EXPECT_THROW(sealer.Add("123456"), std::logic_error);
  }
  TStringSink sink;
  {
    TBackupSealer sealer("shop pass", salt, nonce, 10, &sink);
    sealer.Add("12345");
  }
  // Given up half-way: the sink is still closed before the envelope is gone.
  EXPECT_EQ(sink.closes_, 1);
}

// Sealed once with passphrase "fixture pass" and kept: if the labels, the key
// derivation or the cipher ever drift, old archives would stop opening.
TEST(SuiteBackupArchive, ArchiveSealedOnceStillOpens) {
  const std::optional<std::string> envelope =
      ReadFileBytes(std::string(ZALEFI_TEST_DATA_DIR) + "/backup_fixture.zlfbkp");
  ASSERT_TRUE(envelope.has_value());
  const TOpenedBackup opened = OpenBackup(*envelope, "fixture pass");
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.document, kDocument);
}

}  // namespace
}  // namespace zalefi::uzalefi
