// Reading an opened backup document: the files' Base64 is served from the
// text, everything else exactly as a JSON parser reads it.
#include <gtest/gtest.h>

#include <string>

#include "uzalefi/safety/backup_document.h"

namespace zalefi::uzalefi {
namespace {

TEST(SuiteBackupDocument, FilesBase64ComesFromTheTextAndTheRestParsesAsJson) {
  const TBackupDocument document(
      R"({"magic":"M","files":[{"name":"a\"dataBase64\":\"x.json","dataBase64":"QUJD"},)"
      R"({"name":"b.db","size":3,"dataBase64":"REVG"},{"name":"c.json"}],"createdAt":"t"})");
  const TJson& json = document.Json();
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json["createdAt"], "t");
  const TJson& files = json["files"];
  ASSERT_EQ(files.size(), 3u);
  // The member's text inside a name is part of the name, not a value cut out.
  EXPECT_EQ(files[0]["name"], "a\"dataBase64\":\"x.json");
  EXPECT_EQ(document.DataOf(files[0]), "QUJD");
  EXPECT_EQ(document.DataOf(files[1]), "REVG");
  EXPECT_EQ(files[1]["size"], 3);
  EXPECT_EQ(document.DataOf(files[2]), "");
}

TEST(SuiteBackupDocument, OtherSpellingsOfTheSameJsonReadTheSame) {
  struct TCase {
    const char* text;
    const char* data;
  };
  const TCase cases[] = {
      {R"({"files":[{"dataBase64": "QUJD"}]})", "QUJD"},        // written with blanks
      {R"({"files":[{"dataBase64":"QU\/JD"}]})", "QU/JD"},      // with an escape
      {R"({"files":[{"dataBase64":""}]})", ""},
      {R"({"files":[{"dataBase64":"\u00010"}]})", "\x01" "0"},  // no such value cut out
      // The mark spelled in the text beside a value that is cut out.
      {R"({"files":[{"dataBase64":"\u00010"},{"dataBase64":"QUJD"}]})", "\x01" "0"},
      {R"({"files":[{"dataBase64":"QUJD","dataBase64":"\u00010"}]})", "\x01" "0"},
  };
  for (const TCase& c : cases) {
    const TBackupDocument document(c.text);
    ASSERT_TRUE(document.Json().is_object()) << c.text;
    EXPECT_EQ(document.DataOf(document.Json()["files"][0]), c.data) << c.text;
  }
  for (const char* broken : {"", "{", R"({"files":[{"dataBase64":"QUJD)", "[1,"}) {
    EXPECT_TRUE(TBackupDocument(broken).Json().is_discarded()) << broken;
  }
}

}  // namespace
}  // namespace zalefi::uzalefi
