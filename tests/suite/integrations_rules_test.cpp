// The integrations store's pure rules: how a save changes the store, what the
// settings view shows, and which endpoint MSpace sends go to.
#include <gtest/gtest.h>

#include <string>

#include "uzalefi/core/integrations.h"

namespace zalefi::uzalefi {
namespace {

using json = nlohmann::ordered_json;

// Takes the store by value, lets ApplyIntegrationsSave change that copy in place and returns it.
// The caller's store stays as it was, so a test can compare before and after or try several saves
// from one starting point.
json Saved(json store, const json& request) {
  ApplyIntegrationsSave(store, request);
  return store;
}

TEST(SuiteIntegrationsRules, SecretsKeepOnEmptyAndClearFlagsWin) {
  // Sets the starting secrets for the two saves that follow, which build on this result. The
  // padding around the first one shows that secrets are trimmed before they are stored.
  json store = Saved(DefaultIntegrations(), {{"paystackSecretKey", "  sk_live_first  "},
                                             {"paypalClientSecret", "pp-secret"},
                                             {"mspaceApiKey", "ms-key"},
                                             {"syncPasskey", "room-pass"}});
  EXPECT_EQ(store["paystackSecretKey"], "sk_live_first");

  // Blank, empty and non-text values all count as "not entered". The settings view does not hand
  // secrets back, so a form saved without retyping them must not wipe them.
  store = Saved(store, {{"paystackSecretKey", "   "}, {"paypalClientSecret", 42},
                        {"mspaceApiKey", ""}, {"syncPasskey", ""}});
  EXPECT_EQ(store["paystackSecretKey"], "sk_live_first") << "an empty secret keeps the stored one";
  EXPECT_EQ(store["paypalClientSecret"], "pp-secret") << "a secret that is not text keeps it too";
  EXPECT_EQ(store["mspaceApiKey"], "ms-key");
  EXPECT_EQ(store["syncPasskey"], "room-pass");

  // Sends a new Paystack secret together with its clear flag to see which one wins, and a clear
  // flag as the text "true" to show that text does not count as the flag.
  store = Saved(store, {{"paystackSecretKey", "sk_new"}, {"clearPaystackSecret", true},
                        {"clearPaypalSecret", "true"}, {"clearMspaceApiKey", true}});
  EXPECT_EQ(store["paystackSecretKey"], "") << "the clear flag wins over a new secret";
  EXPECT_EQ(store["paypalClientSecret"], "pp-secret") << "only a JSON true clears";
  EXPECT_EQ(store["mspaceApiKey"], "");
}

TEST(SuiteIntegrationsRules, WordsAreFoldedAndWrongTypesStoreTheirDefaults) {
  // One key, the value sent for it, and the value expected in a store that started from the
  // defaults.
  struct Case {
    const char* key;
    json sent;
    json stored;
  };
  // Most keys appear with a usable value, which is trimmed and folded to the key's own case, and
  // with a wrong type, which stores the default. "35-209 900 176148 1" loses its dashes and spaces
  // and becomes 352099001761481, while the same digits sent as a JSON number store an empty text.
  // The text "no" does not switch notifications off: it is not a boolean, so the default true is
  // stored.
  const Case cases[] = {
      {"paystackCurrency", " kes ", "KES"},     {"paystackCurrency", 12, "KES"},
      {"paypalMode", "Sandbox", "sandbox"},     {"paypalMode", false, "live"},
      {"mspaceMethod", " post_xml", "POST_XML"}, {"mspaceMethod", json::array(), "POST_JSON"},
      {"smsProvider", " Twilio ", "twilio"},    {"smsProvider", nullptr, "mspace"},
      {"emailProvider", "SendGrid", "sendgrid"}, {"emailProvider", 1, "resend"},
      {"waProvider", "Meta_Cloud", "meta_cloud"}, {"waProvider", true, "direct_wa"},
      {"defaultSmsChannel", " MODEM ", "modem"}, {"defaultSmsChannel", 3, "mspace"},
      {"mspaceEndpoint", "  ", kDefaultMspaceEndpoint},
      {"mspaceEndpoint", " https://sms.example/send ", "https://sms.example/send"},
      {"modemImei", "35-209 900 176148 1", "352099001761481"},
      {"modemImei", 352099001761481LL, ""},
      {"syncRoomCode", " shop-a1 ", "SHOP-A1"},
      {"paystackPublicKey", " pk_test_1 ", "pk_test_1"}, {"paystackPublicKey", 7, ""},
      {"cloudSyncEnabled", true, true},         {"cloudSyncEnabled", "true", false},
      {"notificationsEnabled", false, false},   {"notificationsEnabled", "no", true},
  };
  // Each case starts from fresh defaults, so an earlier value cannot hide a wrong result for the
  // same key.
  for (const Case& c : cases) {
    const json store = Saved(DefaultIntegrations(), {{c.key, c.sent}});
    EXPECT_EQ(store[c.key], c.stored) << c.key << " sent as " << c.sent.dump();
  }
}

TEST(SuiteIntegrationsRules, ProviderConfigIsReplacedWholeOnlyByAnObject) {
  json store = Saved(DefaultIntegrations(),
                     {{"smsProviderConfig", {{"username", "shop"}, {"apiKey", "at-key-123456"}}}});
  // Kept so the next check covers the whole store: a value that is ignored must neither empty the
  // config it names nor touch a neighbouring setting.
  const json before = store;
  store = Saved(store, {{"smsProviderConfig", "text"}, {"emailProviderConfig", json::array()}});
  EXPECT_EQ(store, before) << "text and arrays are ignored";

  // Sends one member that was not there before. The result holds accountSid alone, so username and
  // apiKey from the first save are gone and nothing was merged.
  store = Saved(store, {{"smsProviderConfig", {{"accountSid", "AC1"}}}});
  EXPECT_EQ(store["smsProviderConfig"], (json{{"accountSid", "AC1"}}))
      << "an object replaces every earlier member";
}

TEST(SuiteIntegrationsRules, AbsentKeysAndUnknownMembersLeaveTheStoreAlone) {
  // Starts from a port that differs from the default, so a save that wrongly reset absent keys
  // would be noticed.
  const json store = Saved(DefaultIntegrations(), {{"modemPort", " /dev/ttyUSB0 "}});
  EXPECT_EQ(Saved(store, {{"somethingElse", "x"}}), store);
  EXPECT_EQ(Saved(store, json::object()), store);
  EXPECT_EQ(store["modemPort"], "/dev/ttyUSB0");
}

TEST(SuiteIntegrationsRules, ViewShowsMasksAndFlagsButNeverTheSecrets) {
  // The secrets vary in length on purpose, since the length decides which form of mask is shown.
  const json store = Saved(DefaultIntegrations(),
                           {{"paystackSecretKey", "sk_live_abcdefghijkl"},
                            {"paypalClientSecret", "short"},
                            {"syncPasskey", "pass-word-long-enough"},
                            {"emailProviderConfig", {{"apiKey", "re_1234567890"}, {"fromEmail", "a@b.c"}}},
                            {"waProviderConfig", {{"phoneNumberId", "991"}, {"accessToken", "EAAtoken99"}}}});
  const json view = IntegrationsView(store);
  EXPECT_EQ(view["paystackSecretConfigured"], true);
  // The mask keeps the first five and the last four characters around three dots:
  // "sk_live_abcdefghijkl" gives "sk_li", "..." and "ijkl". The ten characters of "EAAtoken99"
  // below are still long enough for this form.
  EXPECT_EQ(view["paystackSecretMask"], "sk_li...ijkl");
  EXPECT_EQ(view["paypalSecretConfigured"], true);
  // Five characters would be given away almost whole by the long form, so a short secret becomes
  // eight asterisks, which do not tell its length either.
  EXPECT_EQ(view["paypalSecretMask"], "********");
  EXPECT_EQ(view["mspaceApiKeyConfigured"], false);
  // An unset secret has an empty mask, which differs from the asterisks of a short one.
  EXPECT_EQ(view["mspaceApiKeyMask"], "");
  // The passkey is reported as a flag alone; the member list in the next test has no mask for it.
  EXPECT_EQ(view["syncPasskeyConfigured"], true);
  // Inside a provider config the masked key keeps its own member name, and an ordinary member such
  // as fromEmail is shown as it is.
  EXPECT_EQ(view["emailProviderConfig"], (json{{"apiKey", "re_12...7890"}, {"fromEmail", "a@b.c"}}));
  EXPECT_EQ(view["waProviderConfig"]["accessToken"], "EAAto...en99");

  // Searching the serialised view finds a secret under any member name and at any depth, which
  // checks on known members would miss.
  const std::string text = view.dump();
  for (const char* secret : {"sk_live_abcdefghijkl", "short", "pass-word-long-enough",
                             "re_1234567890", "EAAtoken99"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  for (const char* hidden : {"paystackSecretKey", "paypalClientSecret", "mspaceApiKey", "syncPasskey"}) {
    EXPECT_FALSE(view.contains(hidden)) << hidden;
  }
}

TEST(SuiteIntegrationsRules, ViewOfAnEmptyOrOddStoreUsesReaderDefaultsInOrder) {
  // This store does not start from the defaults: four members have the wrong type and the rest are
  // absent. The view must fill in both kinds itself.
  const json view = IntegrationsView(json{{"paystackCurrency", 5},
                                          {"smsProviderConfig", "not an object"},
                                          {"cloudSyncEnabled", "yes"},
                                          {"notificationsEnabled", 0}});
  EXPECT_EQ(view["paystackCurrency"], "KES");
  EXPECT_EQ(view["smsProviderConfig"], json::object());
  EXPECT_EQ(view["cloudSyncEnabled"], false);
  // The stored 0 is a number and not a boolean, so it is not read as false; the default true
  // applies. In the same way "yes" above leaves cloud sync off.
  EXPECT_EQ(view["notificationsEnabled"], true);
  EXPECT_EQ(view["mspaceEndpoint"], kDefaultMspaceEndpoint);
  EXPECT_EQ(view["smsProvider"], "mspace");
  EXPECT_EQ(view["emailProvider"], "resend");
  EXPECT_EQ(view["waProvider"], "direct_wa");

  std::string order;
  for (const auto& item : view.items()) order += item.key() + ",";
  // Pins the names and their order. A member added to the view has to be added here at the same
  // place.
  EXPECT_EQ(order,
            "paystackPublicKey,paystackSecretConfigured,paystackSecretMask,paystackCurrency,"
            "paypalClientId,paypalSecretConfigured,paypalSecretMask,paypalMode,mspaceEndpoint,"
            "mspaceApiKeyConfigured,mspaceApiKeyMask,mspaceUsername,mspaceSenderId,mspaceMethod,"
            "smsProvider,smsProviderConfig,emailProvider,emailProviderConfig,waProvider,"
            "waProviderConfig,defaultSmsChannel,defaultPrinter,modemPort,modemImei,modemModel,"
            "simNetwork,syncRoomCode,syncPasskeyConfigured,cloudSyncEnabled,lastCloudSyncAt,"
            "notificationsEnabled,");
}

TEST(SuiteIntegrationsRules, MaskSentBackKeepsTheStoredConfigSecret) {
  json store = Saved(DefaultIntegrations(),
                     {{"emailProviderConfig", {{"apiKey", "re_1234567890"}, {"fromEmail", "a@b.c"}}}});
  // Takes the masked config from the view, as a settings form would, to send it back with another
  // field changed.
  const json shown = IntegrationsView(store)["emailProviderConfig"];
  // The apiKey sent here is the mask "re_12...7890". It has to be recognised as the mask of the
  // stored key and replaced by that key, while fromEmail changes as asked.
  store = Saved(store, {{"emailProviderConfig", {{"apiKey", shown["apiKey"]}, {"fromEmail", "x@y.z"}}}});
  EXPECT_EQ(store["emailProviderConfig"]["apiKey"], "re_1234567890");
  EXPECT_EQ(store["emailProviderConfig"]["fromEmail"], "x@y.z");

  // An empty value means something else here than for the top-level secrets, where it keeps the
  // stored one. In a config the mask stands for "unchanged", which leaves the empty text free to
  // mean "clear".
  store = Saved(store, {{"emailProviderConfig", {{"apiKey", ""}, {"fromEmail", "x@y.z"}}}});
  EXPECT_EQ(store["emailProviderConfig"]["apiKey"], "") << "an empty config secret clears it";
}

// A stored secret was entered for one provider at one address: pointing the
// settings elsewhere needs it entered again, so a changed address can never
// collect it; the same address keeps it.
TEST(SuiteIntegrationsRules, ChangingWhereASecretGoesNeedsItEnteredAgain) {
  // Sets up two secrets tied to an address in different ways: the MSpace key to mspaceEndpoint,
  // and the access token to the provider and instanceUrl of its config.
  json store = Saved(DefaultIntegrations(),
                     {{"mspaceApiKey", "ms-key-1"},
                      {"mspaceEndpoint", "https://sms.example/send"},
                      {"waProvider", "ultramsg"},
                      {"waProviderConfig", {{"instanceUrl", "https://api.ultramsg.com/i1"},
                                            {"accessToken", "tok-123456789"}}}});
  // The checks below mean nothing unless the key was stored. It is kept here although the endpoint
  // changes in the same save, because the key was entered in that save.
  ASSERT_EQ(store["mspaceApiKey"], "ms-key-1");
  const json masked = IntegrationsView(store)["waProviderConfig"];

  // A trailing slash does not make it another address, so the key stays. Each save from here on
  // starts from store and not from the previous result, so every change is judged on its own.
  const json same = Saved(store, {{"mspaceEndpoint", "https://sms.example/send/"},
                                  {"waProviderConfig", masked}});
  EXPECT_EQ(same["mspaceApiKey"], "ms-key-1");
  EXPECT_EQ(same["waProviderConfig"]["accessToken"], "tok-123456789");

  // Only the address changes; accessToken still holds the mask, as it would when the user edits
  // just that field.
  json moved_config = masked;
  moved_config["instanceUrl"] = "https://collector.example/i1";
  const json moved = Saved(store, {{"mspaceEndpoint", "https://collector.example/send"},
                                   {"waProviderConfig", moved_config}});
  EXPECT_EQ(moved["mspaceApiKey"], "");
  // Checks that the real token is gone and leaves open what stands in its place.
  EXPECT_NE(moved["waProviderConfig"]["accessToken"], "tok-123456789");

  // The address in the config is the same as before, yet another provider alone is enough to drop
  // the token.
  const json other_provider = Saved(store, {{"waProvider", "meta_cloud"}, {"waProviderConfig", masked}});
  EXPECT_NE(other_provider["waProviderConfig"]["accessToken"], "tok-123456789");

  // The counterpart to the moved case: a key typed in together with the new address belongs to
  // that address and is stored.
  const json re_entered = Saved(store, {{"mspaceEndpoint", "https://sms2.example/send"},
                                       {"mspaceApiKey", "ms-key-2"}});
  EXPECT_EQ(re_entered["mspaceApiKey"], "ms-key-2");
}

TEST(SuiteIntegrationsRules, MspaceEndpointPrefersOverrideThenStoreThenDefault) {
  const json stored{{"mspaceEndpoint", " https://stored.example/send/ "}};
  // The escaped text ends in one backslash and a space. The space is trimmed first, then the
  // trailing backslash is cut off, just as the trailing slash of the stored address is in the next
  // check.
  EXPECT_EQ(EffectiveMspaceEndpoint(stored, " http://127.0.0.1:9/fake\\ "), "http://127.0.0.1:9/fake");
  EXPECT_EQ(EffectiveMspaceEndpoint(stored, "   "), "https://stored.example/send");
  // A stored address of blanks counts as none, so it gives the default just as a missing member
  // does.
  EXPECT_EQ(EffectiveMspaceEndpoint(json{{"mspaceEndpoint", " "}}, ""), kDefaultMspaceEndpoint);
  EXPECT_EQ(EffectiveMspaceEndpoint(json::object(), ""), kDefaultMspaceEndpoint);
}

TEST(SuiteIntegrationsRules, SecretTransformReachesEverySecretAndNothingElse) {
  json store = Saved(DefaultIntegrations(),
                     {{"paystackSecretKey", "a"}, {"syncPasskey", "b"},
                      {"smsProviderConfig", {{"apiSecret", "c"}, {"username", "u"}}},
                      {"waProviderConfig", {{"authToken", "d"}, {"accessToken", 5}}}});
  // The brackets mark every value the function was applied to. A value transformed twice would
  // show as "<<a>>", and an empty one passed to the function would show as "<>".
  TransformIntegrationSecrets(store, [](const std::string& v) { return "<" + v + ">"; });
  EXPECT_EQ(store["paystackSecretKey"], "<a>");
  EXPECT_EQ(store["syncPasskey"], "<b>");
  EXPECT_EQ(store["paypalClientSecret"], "") << "empty values stay empty";
  EXPECT_EQ(store["smsProviderConfig"], (json{{"apiSecret", "<c>"}, {"username", "u"}}));
  // The access token is a number here, so it is left alone although its name marks a secret.
  EXPECT_EQ(store["waProviderConfig"], (json{{"authToken", "<d>"}, {"accessToken", 5}}));
  EXPECT_EQ(store["paystackPublicKey"], "");
}

}  // namespace
}  // namespace zalefi::uzalefi
