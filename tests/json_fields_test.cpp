// The lenient readers of request members.
#include <gtest/gtest.h>

#include "uapi/json_fields.h"
#include "uapi/text_limits.h"

namespace zalefi::uapi {
namespace {

// Parsing without a callback throws on malformed text, so a typing error in a test body stops the
// test and does not pass as a missing member.
TJsonBody Body(const char* text) { return TJsonBody::parse(text); }

TEST(TextLimits, ShortTextsLongTextsAndTheLogoEachHaveTheirLimit) {
  // Nine bytes but six characters: the accented letter takes two bytes and the dash three, and
  // each counts once.
  EXPECT_EQ(Utf8Length("Caf\xC3\xA9 \xE2\x80\x94"), 6u);
  // Repeats one character the given number of times under the given key. The number beside it
  // shows that members that are not text do not disturb the check.
  const auto body_with = [](const char* key, std::size_t chars, const std::string& unit = "a") {
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) text += unit;
    return TJsonBody{{key, text}, {"qty", 1}};
  };
  const std::pair<const char*, std::size_t> limits[] = {
      {"customer_name", kMaxShortTextChars}, {"dueDate", kMaxShortTextChars},
      {"mpesa_ref", kMaxShortTextChars},     {"hanger_bin", kMaxShortTextChars},
      {"garment_notes", kMaxTextChars},      {"notes", kMaxTextChars},
  };
  for (const auto& [key, limit] : limits) {
    // At the limit the text consists of two-byte characters and so has twice as many bytes as
    // allowed characters. It passes only if characters are counted. One character more is refused,
    // even with single-byte letters.
    EXPECT_TRUE(TextMembersWithinLimits(body_with(key, limit, "\xC3\xA9"))) << key;
    EXPECT_FALSE(TextMembersWithinLimits(body_with(key, limit + 1))) << key;
  }
  // The logo has a limit of its own, and it applies under both spellings of the key.
  EXPECT_TRUE(TextMembersWithinLimits(body_with("logo_data_uri", kMaxLogoChars)));
  EXPECT_FALSE(TextMembersWithinLimits(body_with("logoDataURI", kMaxLogoChars + 1)));
}

TEST(JsonStr, ConvertsScalarsAndRefusesContainers) {
  const TJsonBody body = Body(
      R"({"s":"text","i":42,"neg":-7,"whole":3.0,"f":2.5,"t":true,"f0":false,"n":null,
          "arr":[1],"obj":{"a":1}})");
  EXPECT_EQ(JsonStr(body, "s", "d"), "text");
  EXPECT_EQ(JsonStr(body, "i", "d"), "42");
  EXPECT_EQ(JsonStr(body, "neg", "d"), "-7");
  // A whole number written as 3.0 loses its fraction, while 2.5 below keeps it.
  EXPECT_EQ(JsonStr(body, "whole", "d"), "3");
  EXPECT_EQ(JsonStr(body, "f", "d"), "2.5");
  EXPECT_EQ(JsonStr(body, "t", "d"), "true");
  EXPECT_EQ(JsonStr(body, "f0", "d"), "false");
  // A null counts as missing and gives the default. A list or an object throws instead, unlike in
  // JsonFloat, which answers the default for a list.
  EXPECT_EQ(JsonStr(body, "n", "d"), "d");
  EXPECT_EQ(JsonStr(body, "missing", "d"), "d");
  EXPECT_THROW(JsonStr(body, "arr", "d"), TFieldError);
  EXPECT_THROW(JsonStr(body, "obj", "d"), TFieldError);
}

TEST(JsonFloat, ReadsTextWithThousandsSeparators) {
  const TJsonBody body = Body(
      R"({"comma":"2,5","grouped":" 1,250.75 ","num":2.5,"int":7,"bad":"abc","half":"1.2.3",
          "empty":"","flag":true,"n":null,"arr":[1],"exp":"1e3","inf":"inf","plus":"+4.5"})");
  // Commas are dropped as thousands separators and never read as a decimal point, so "2,5" is 25
  // and " 1,250.75 " is 1250.75.
  EXPECT_DOUBLE_EQ(JsonFloat(body, "comma", -1), 25);
  EXPECT_DOUBLE_EQ(JsonFloat(body, "grouped", -1), 1250.75);
  EXPECT_DOUBLE_EQ(JsonFloat(body, "num", -1), 2.5);
  EXPECT_DOUBLE_EQ(JsonFloat(body, "int", -1), 7);
  EXPECT_DOUBLE_EQ(JsonFloat(body, "exp", -1), 1000);
  EXPECT_DOUBLE_EQ(JsonFloat(body, "plus", -1), 4.5);
  // The whole text has to be a finite number: "1.2.3" is not read as 1.2, and "inf" is refused. A
  // flag is no number here, although JsonInt reads true as 1.
  for (const char* key : {"bad", "half", "empty", "flag", "n", "arr", "missing", "inf"}) {
    EXPECT_DOUBLE_EQ(JsonFloat(body, key, -1), -1) << key;
  }
}

TEST(JsonInt, RoundsHalfToEvenAndReadsText) {
  const TJsonBody body = Body(
      R"({"a":2.5,"b":3.5,"c":-2.5,"d":2.51,"t":true,"f":false,"s":" 17 ","neg":"-3",
          "dec":"2.5","bad":"abc","huge":1e12,"big":"99999999999","n":null,"obj":{}})");
  // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Above the half,
  // 2.51 gives 3.
  EXPECT_EQ(JsonInt(body, "a", -1), 2);
  EXPECT_EQ(JsonInt(body, "b", -1), 4);
  EXPECT_EQ(JsonInt(body, "c", -1), -2);
  EXPECT_EQ(JsonInt(body, "d", -1), 3);
  EXPECT_EQ(JsonInt(body, "t", -1), 1);
  EXPECT_EQ(JsonInt(body, "f", -1), 0);
  EXPECT_EQ(JsonInt(body, "s", -1), 17);
  EXPECT_EQ(JsonInt(body, "neg", -1), -3);
  // The text "2.5" is refused although the number 2.5 is rounded. 1e12 and "99999999999" lie
  // beyond a 32-bit int, whose largest value is 2147483647, and give the default instead of a
  // cut-off number.
  for (const char* key : {"dec", "bad", "huge", "big", "n", "obj", "missing"}) {
    EXPECT_EQ(JsonInt(body, key, -1), -1) << key;
  }
}

TEST(JsonBool, ReadsWordsNumbersAndFlags) {
  const TJsonBody body = Body(
      R"({"yes":" Yes ","on":"ON","one":"1","true":"true","no":"no","zero":"0","other":"maybe",
          "n0":0,"n2":2,"nf":0.5,"bt":true,"bf":false,"null":null,"arr":[true]})");
  // The default passed is the opposite of the expected answer, so a reader that falls back to it
  // is caught.
  for (const char* key : {"yes", "on", "one", "true", "n2", "nf", "bt"}) {
    EXPECT_TRUE(JsonBool(body, key, false)) << key;
  }
  // An unknown word such as "maybe" is a plain false and does not give the default.
  for (const char* key : {"no", "zero", "other", "n0", "bf"}) {
    EXPECT_FALSE(JsonBool(body, key, true)) << key;
  }
  // Null, a list and a missing key say nothing, so the default decides; both defaults are tried.
  for (const char* key : {"null", "arr", "missing"}) {
    EXPECT_TRUE(JsonBool(body, key, true)) << key;
    EXPECT_FALSE(JsonBool(body, key, false)) << key;
  }
}

TEST(AlternativeKeys, TheLastKeyPresentWins) {
  const TJsonBody both = Body(R"({"customerName":"Camel","customer_name":"Snake","order_id":5,"id":7,
                              "pay_amount":100,"amount":50})");
  // The keys are read in the order of the list, and each one present replaces the value before:
  // "customerName" gives "Camel", then "customer_name" makes it "Snake".
  EXPECT_EQ(JsonStr(both, {"customerName", "customer_name"}, ""), "Snake");
  EXPECT_EQ(JsonInt(both, {"order_id", "id"}, 0), 7);
  EXPECT_DOUBLE_EQ(JsonFloat(both, {"pay_amount", "amount"}, 0), 50);

  const TJsonBody first_only = Body(R"({"customerName":"Camel","order_id":5,"pay_amount":100})");
  EXPECT_EQ(JsonStr(first_only, {"customerName", "customer_name"}, ""), "Camel");
  EXPECT_EQ(JsonInt(first_only, {"order_id", "id"}, 0), 5);
  EXPECT_DOUBLE_EQ(JsonFloat(first_only, {"pay_amount", "amount"}, 0), 100);

  // A null second key keeps the first key's value.
  const TJsonBody null_second = Body(R"({"customerName":"Camel","customer_name":null})");
  EXPECT_EQ(JsonStr(null_second, {"customerName", "customer_name"}, "d"), "Camel");
  EXPECT_EQ(JsonStr(Body("{}"), {"a", "b", "c"}, "d"), "d");

  // The same rule with three keys: "a", then "b", then "c", and the last one stays.
  const TJsonBody presets = Body(R"({"presetType":"a","preset_type":"b","preset":"c"})");
  EXPECT_EQ(JsonStr(presets, {"presetType", "preset_type", "preset"}, ""), "c");
}

}  // namespace
}  // namespace zalefi::uapi
