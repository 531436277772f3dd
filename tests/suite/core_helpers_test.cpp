/*
 * Pins the exact results of the small text, identity and byte helpers, mostly through tables of
 * input and expected output. The helpers hold no state between calls here, so the tests can run in
 * any order. The byte tests also check functions against each other: encoding against decoding on
 * random data, and the in-place Base64 decoder against the copying one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/machine_identity.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

struct TCase {
  const char* input;
  const char* expected;
};

TEST(SuiteHelpers, NormalizePhone) {
  // Numbers are reduced to their digits first. A leading 0 is replaced by 254, and nine digits
  // starting with 7 or 1 get 254 in front; "812345678" also has nine digits but starts with 8, so
  // it only gains the plus. Without digits the result is empty, not a lone "+".
  const TCase cases[] = {
      {"0712 345 678", "+254712345678"},
      {"254712345678", "+254712345678"},
      {"712345678", "+254712345678"},
      {"110345678", "+254110345678"},
      {"+254 (712) 345-678", "+254712345678"},
      {"1-800-555-0199", "+18005550199"},
      {"812345678", "+812345678"},
      {"no digits", ""},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(NormalizePhone(c.input), c.expected) << c.input;
}

TEST(SuiteHelpers, MaskSecret) {
  // Length is judged after trimming. Up to eight characters give the same eight stars, which hides
  // how short the secret is; from nine on, the first five and last four are shown.
  const TCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "********"},
      {"12345678", "********"},
      {"123456789", "12345...6789"},
      {"  sk_live_abcdefghijkl  ", "sk_li...ijkl"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MaskSecret(c.input), c.expected) << c.input;
}

TEST(SuiteHelpers, UrlEncode) {
  const TCase cases[] = {
      {"a b", "a%20b"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(UrlEncode(c.input), c.expected) << c.input;
}

TEST(SuiteHelpers, XmlEscape) {
  // Text that is already escaped is escaped again, so the helper must be applied exactly once to
  // raw text.
  const TCase cases[] = {
      {"Tom & Jerry's <b>\"x\"</b>", "Tom &amp; Jerry&apos;s &lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {"&amp;", "&amp;amp;"},
      {"plain", "plain"},
  };
  for (const TCase& c : cases) EXPECT_EQ(XmlEscape(c.input), c.expected) << c.input;
}

TEST(SuiteHelpers, DigitsOnly) { EXPECT_EQ(DigitsOnly("IMEI: 35-209900-176148-1"), "352099001761481"); }

TEST(SuiteHelpers, MachineIdIsTheLabelledDigestOfUserAndFolder) {
  // Literal ids catch any change in what is hashed or how it is joined, which would give an
  // existing installation a new id. Empty names still yield an id, and a different folder alone
  // changes it.
  EXPECT_EQ(ComputeMachineId("SHOP-PC", "", "cashier", "", "/opt/zalefi/"), "ZLM-7FEDAABDEBE3");
  EXPECT_EQ(ComputeMachineId("", "", "", "", "/opt/zalefi/"), "ZLM-B1445CBC599E");
  EXPECT_NE(ComputeMachineId("SHOP-PC", "", "cashier", "", "/opt/other/"), "ZLM-7FEDAABDEBE3");
}

TEST(SuiteHelpers, LanAddressIsTheFirstPrivateAddressOfAnInterfaceThatIsUp) {
  EXPECT_EQ(PickLanAddress({}), "127.0.0.1");
  EXPECT_EQ(PickLanAddress({{true, "127.0.0.1"}, {false, "192.168.1.9"}, {true, "8.8.8.8"},
                            {true, "10.0.0.7"}, {true, "192.168.1.20"}}),
            "10.0.0.7");
  EXPECT_EQ(PickLanAddress({{true, "172.16.4.2"}}), "172.16.4.2");
}

TEST(SuiteBytes, HexAndBase64) {
  EXPECT_EQ(BytesToHex(std::string("\x00\xff", 2)), "00ff");
  EXPECT_EQ(HexToBytes("00FfA0").value_or("?"), std::string("\x00\xff\xa0", 3));
  // Empty text is a failure for the hex decoder, whereas the Base64 decoder below accepts it as
  // zero bytes.
  for (const char* bad : {"", "abc", "zz"}) EXPECT_FALSE(HexToBytes(bad).has_value()) << bad;

  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("hello!?"), "aGVsbG8hPw==");
  EXPECT_EQ(Base64Decode(" aGVs\r\nbG8h\nPw== ").value_or("?"), "hello!?");
  EXPECT_EQ(Base64Decode("").value_or("?"), "");
  EXPECT_FALSE(Base64Decode("aGVsbG8").has_value());
  const std::string bytes = RandomBytes(100);
  EXPECT_EQ(Base64Decode(Base64Encode(bytes)).value_or(""), bytes);
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

TEST(SuiteBytes, Base64DecodedInPlaceMatchesTheCopyingDecoder) {
  // Past one decoding chunk, so the front is written while the rest is read.
  std::string large = Base64Encode(RandomBytes(200000));
  // Breaks the text into lines of 76 characters. The step is 77 because each inserted newline
  // shifts the rest by one: breaks land at 76, 153 and so on.
  for (std::size_t i = 76; i < large.size(); i += 77) large.insert(i, "\n");
  const std::string texts[] = {"",          "aGVsbG8hPw==", " aGVs\r\nbG8h\nPw== ", "aGVsbG8",
                               "aGVs=G8h", "aGVsbG8hPw=", large};
  for (const std::string& text : texts) {
    // Decoding from an offset must also remove the prefix: with "ZLF|x|" it starts at 6, yet
    // afterwards the string holds the decoded bytes alone, starting at position 0.
    for (const std::string& prefix : {std::string(), std::string("ZLF|x|")}) {
      std::string in_place = prefix + text;
      const bool decoded = Base64DecodeInPlace(in_place, prefix.size());
      const std::optional<std::string> copied = Base64Decode(text);
      ASSERT_EQ(decoded, copied.has_value()) << text.substr(0, 40);
      if (decoded) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200000 raw bytes.
        EXPECT_TRUE(in_place == *copied) << text.substr(0, 40);
      }
    }
  }
}

TEST(SuiteBytes, Sha256AndDigestEquals) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Sha256TextHex("abc"), abc);
  EXPECT_TRUE(DigestEquals(abc, " BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n"));
  EXPECT_FALSE(DigestEquals(abc, abc.substr(0, 63) + "e"));
  // Equal strings are not enough: text that is not a full SHA-256 digest never matches, not even
  // itself.
  EXPECT_FALSE(DigestEquals("abc", "abc"));
}

}  // namespace
}  // namespace zalefi::uzalefi
