// Staff PIN hashes: the stretched form, the old unsalted form it replaces,
// and stored texts that must never match.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "uzalefi/access/pin_hash.h"

namespace zalefi::uzalefi::access {
namespace {

constexpr const char* kSlug = "zalefi-laundry-pos";
const std::string kSalt = "0123456789abcdef";

TEST(PinHash, OldFormStaysAsEveryStoredHashHasIt) {
  // SHA-256 of "ZALEFI-PIN1|zalefi-laundry-pos|usr-admin|2468": hashes written
  // by earlier versions depend on it.
  const std::string old = LegacyPinHash(kSlug, " usr-admin ", " 2468 ");
  EXPECT_EQ(old, "83a207fc8f275208f3e26b1c9e6341d518113d3ee3266f3e3ada3c8bc7975e47");
  EXPECT_TRUE(PinMatchesHash(old, kSlug, "usr-admin", "2468"));
  EXPECT_FALSE(PinMatchesHash(old, kSlug, "u-cash", "2468")) << "the old form is bound to the id";
  EXPECT_FALSE(PinMatchesHash(old, kSlug, "usr-admin", "2469"));
  EXPECT_TRUE(PinHashNeedsUpgrade(old, kPinHashIterations));
  EXPECT_EQ(LegacyPinHash(kSlug, "usr-admin", "  "), "");
}

TEST(PinHash, StretchedFormIsSaltedAndCarriesItsCost) {
  // RFC 7914's PBKDF2-HMAC-SHA256 vector ("passwd", "salt", 1 iteration), which
  // pins the algorithm down.
  EXPECT_EQ(StretchedPinHash("passwd", "salt", 1),
            "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");

  const std::string hash = StretchedPinHash(" 2468 ", kSalt, 1000);
  EXPECT_TRUE(std::regex_match(hash, std::regex(R"(pbkdf2-sha256\$1000\$[0-9a-f]{32}\$[0-9a-f]{64})")));
  EXPECT_TRUE(PinMatchesHash(hash, kSlug, "any-id", "2468"));
  EXPECT_TRUE(PinMatchesHash(hash, kSlug, "any-id", " 2468 "));
  EXPECT_FALSE(PinMatchesHash(hash, kSlug, "any-id", "24680"));
  EXPECT_NE(StretchedPinHash("2468", "another salt 123", 1000), hash) << "salted per user";
  EXPECT_EQ(StretchedPinHash("", kSalt, 1000), "");

  EXPECT_TRUE(PinHashNeedsUpgrade(hash, 1001)) << "the cost has grown since";
  EXPECT_FALSE(PinHashNeedsUpgrade(hash, 1000));
}

TEST(PinHash, DamagedOrHostileStoredTextsNeverMatch) {
  const std::string good = StretchedPinHash("2468", kSalt, 1000);
  const std::string digest = good.substr(good.rfind('$') + 1);
  const std::string cases[] = {
      "",
      "pbkdf2-sha256$1000$" + std::string(32, 'a'),                      // no digest
      "pbkdf2-sha256$0$30313233343536373839616263646566$" + digest,      // no iterations
      "pbkdf2-sha256$-5$30313233343536373839616263646566$" + digest,
      "pbkdf2-sha256$99999999$30313233343536373839616263646566$" + digest,  // over the ceiling
      "pbkdf2-sha256$1000$zz$" + digest,                                 // salt not hex
      "pbkdf2-sha512$1000$30313233343536373839616263646566$" + digest,   // unknown scheme
      good + "$extra",
      good.substr(0, good.size() - 2),                                   // digest cut short
      std::string(64, 'x'),
  };
  for (const std::string& stored : cases) {
    EXPECT_FALSE(PinMatchesHash(stored, kSlug, "usr-admin", "2468")) << stored;
  }
  EXPECT_FALSE(PinMatchesHash(good, kSlug, "usr-admin", "")) << "a blank PIN never matches";
}

}  // namespace
}  // namespace zalefi::uzalefi::access
