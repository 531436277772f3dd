// The integrations route and store on disk: secrets never in clear under the
// application folder, still usable after a restart; plain values from older
// files accepted and protected at the next save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/suite_fixture.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/core/secrets.h"
#include "uzalefi/core/stores.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;
using Integrations = zalefi::testing::TSuiteFixture;

constexpr const char* kRoute = "/api/zalefi/integrations";
// The same answer is expected for each successful save, whatever was sent, so it says nothing
// about which settings changed.
constexpr const char* kSaved =
    R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";

// Every file below the folder whose bytes contain the text.
std::string FilesHolding(const fs::path& folder, const std::string& text) {
  std::string found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders and other entries that are not regular files have no bytes to search.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The braces make this a variable; with parentheses the line would declare a function.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The paths are collected instead of returning at the first hit, so a failed check names every
    // file that holds the text. An empty result means there is none.
    if (bytes.find(text) != std::string::npos) found += entry.path().string() + " ";
  }
  return found;
}

TEST_F(Integrations, SavedSecretsAreNotInClearUnderTheAppFolderYetWorkAfterRestart) {
  // Each secret ends in its own number, so a text found on disk points to one setting. The public
  // key is sent along to prove below that the search can find something.
  const TJson request = {
      {"paystackSecretKey", "sk_live_paystack_0001"}, {"paypalClientSecret", "paypal-secret-0002"},
      {"mspaceApiKey", "mspace-key-0003"},           {"syncPasskey", "sync-pass-0004"},
      {"smsProviderConfig", {{"username", "shop"}, {"apiKey", "at-key-0005"}}},
      {"emailProviderConfig", {{"apiKey", "re_key_0006"}, {"fromEmail", "shop@mail.example"}}},
      {"waProviderConfig", {{"authToken", "wa-token-0007"}, {"accessToken", "wa-access-0008"}}},
      {"paystackPublicKey", "pk_public_visible"}};
  const TSuiteAnswer answer = Post(kRoute, request.dump());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kSaved);

  const char* secrets[] = {"sk_live_paystack_0001", "paypal-secret-0002", "mspace-key-0003",
                           "sync-pass-0004",        "at-key-0005",        "re_key_0006",
                           "wa-token-0007",         "wa-access-0008"};
  for (const char* secret : secrets) {
    EXPECT_EQ(FilesHolding(tmp_.path() / "app", secret), "") << secret << " found in clear";
  }
  EXPECT_NE(FilesHolding(tmp_.path() / "app", "pk_public_visible"), "") << "the scan does see plain settings";
  EXPECT_TRUE(SecretKeyPath().starts_with(tmp_.file("config"))) << "the key lives outside the app folder";

  // The new manager has to read the settings back from disk, so the values below cannot come from
  // the memory of the one that saved them.
  StartManager();
  const TJson settings = LoadIntegrations(manager());
  EXPECT_EQ(settings["paystackSecretKey"], "sk_live_paystack_0001");
  EXPECT_EQ(settings["syncPasskey"], "sync-pass-0004");
  EXPECT_EQ(settings["smsProviderConfig"]["apiKey"], "at-key-0005");
  EXPECT_EQ(settings["waProviderConfig"]["accessToken"], "wa-access-0008");

  const TJson view = GetJson("/api/zalefi/info")["integrations"];
  // The mask is made from the opened secret: "sk_live_paystack_0001" begins with "sk_li" and ends
  // in "0001". A mask made from the protected text on disk would show other characters.
  EXPECT_EQ(view["paystackSecretMask"], "sk_li...0001");
  EXPECT_EQ(view["mspaceApiKeyMask"], "mspac...0003");
  EXPECT_EQ(view["syncPasskeyConfigured"], true);
  EXPECT_EQ(view["emailProviderConfig"]["apiKey"], "re_ke...0006");
}

TEST_F(Integrations, PlainSecretFromAnOlderFileIsUsedAndProtectedAtTheNextSave) {
  // Written straight to disk, past the route, so the secret lies there without the prefix that
  // marks a protected value.
  WriteStore(kIntegrationsStore, R"({"paystackSecretKey":"sk_plain_legacy_9999","modemPort":"COM3"})");
  EXPECT_EQ(LoadIntegrations(manager())["paystackSecretKey"], "sk_plain_legacy_9999");

  EXPECT_EQ(Post(kRoute, "").body, kSaved) << "an empty body saves nothing new, but saves";
  const std::string text = ReadStore(kIntegrationsStore);
  EXPECT_EQ(text.find("sk_plain_legacy_9999"), std::string::npos);
  EXPECT_NE(text.find(kProtectedSecretPrefix), std::string::npos);
  // The unprotected setting must survive the rewrite. The space after the colon belongs to the way
  // the store is written out, so this check depends on that layout.
  EXPECT_NE(text.find("\"modemPort\": \"COM3\""), std::string::npos);
  EXPECT_EQ(LoadIntegrations(manager())["paystackSecretKey"], "sk_plain_legacy_9999");
}

TEST_F(Integrations, ProtectedValueThatCannotBeOpenedReadsAsEmpty) {
  Post(kRoute, R"({"mspaceApiKey":"mspace-key-0003"})");
  std::string text = ReadStore(kIntegrationsStore);
  const std::size_t at = text.find(kProtectedSecretPrefix);
  // Without the prefix the position computed next would be meaningless, so the test stops here.
  ASSERT_NE(at, std::string::npos);
  // Picks a character 20 places past the prefix, so the value is still recognised as protected but
  // its content is damaged.
  const std::size_t flip = at + std::string(kProtectedSecretPrefix).size() + 20;
  // Swapping in 'B' when the character already is 'A' makes sure the text really changes.
  text[flip] = text[flip] == 'A' ? 'B' : 'A';
  WriteStore(kIntegrationsStore, text);

  // The damaged value must neither fail the request nor be shown as if it were a secret; it looks
  // like one that was not set.
  const TJson view = GetJson("/api/zalefi/info")["integrations"];
  EXPECT_EQ(view["mspaceApiKeyConfigured"], false);
  EXPECT_EQ(view["mspaceApiKeyMask"], "");
}

TEST_F(Integrations, SecretThatCannotBeProtectedIsNeverWrittenInClear) {
  // This save carries no secret and is made before the key's folder is blocked, so there is a real
  // file to compare with afterwards.
  Post(kRoute, R"({"modemPort":"/dev/ttyUSB0"})");
  const std::string before = ReadStore(kIntegrationsStore);
  WriteAppFile("not-a-folder", "x");  // the key's folder cannot be created below a file
  ::setenv("XDG_CONFIG_HOME", (tmp_.path() / "app" / "not-a-folder").c_str(), 1);

  // The harmless modemPort is sent along to show that the save is all or nothing: COM9 must not be
  // stored when the secret cannot be protected.
  const TSuiteAnswer answer = Post(kRoute, R"({"paystackSecretKey":"sk_live_unprotected_1","modemPort":"COM9"})");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(TJson::parse(answer.body)["ok"], false);
  EXPECT_EQ(ReadStore(kIntegrationsStore), before) << "nothing of the request is saved";
  EXPECT_EQ(FilesHolding(tmp_.path() / "app", "sk_live_unprotected_1"), "");
}

TEST_F(Integrations, NonObjectBodyCountsAsEmptyAndDamagedStoreAsDefaults) {
  // Valid JSON of the wrong kind: the store has to be an object, so an array is read as the
  // defaults.
  WriteStore(kIntegrationsStore, "[1,2,3]");
  EXPECT_EQ(GetJson("/api/zalefi/info")["integrations"]["paystackCurrency"], "KES");
  // An array as the body changes no setting, but the save still takes place and writes the store
  // anew.
  EXPECT_EQ(Post(kRoute, "[1,2,3]").body, kSaved);
  const TJson stored = TJson::parse(ReadStore(kIntegrationsStore));
  EXPECT_EQ(stored, DefaultIntegrations()) << "the damaged file is replaced by the defaults";
}

}  // namespace
}  // namespace zalefi::uzalefi
