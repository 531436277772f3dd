// The one reader of JSON bodies and the one reader of query strings.
#include <gtest/gtest.h>

#include <string>

#include "http/json_body.h"
#include "http/query_values.h"

namespace zalefi::http {
namespace {

// Reads with the default limits and the key-sorting JSON type; the ordered type is tested on its
// own below.
std::optional<nlohmann::json> ReadObject(const std::string& body) {
  return ReadJsonObject<nlohmann::json>(body);
}

// Valid JSON is not enough: lists, numbers, strings and null are refused like broken text, and so
// is anything but white space after the object. An empty object is accepted and differs from a
// refusal.
TEST(JsonBodyReader, RefusesEverythingButAnObject) {
  for (const char* body :
       {"", "   \r\n", "[]", "[1,2]", "42", "\"text\"", "null", "{oops", "{\"a\":1} trailing"}) {
    EXPECT_FALSE(ReadObject(body).has_value()) << body;
  }
  const auto parsed = ReadObject("  {\"a\": 1}  ");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->at("a"), 1);
  EXPECT_TRUE(ReadObject("{}").has_value());
}

// A count of 2 gives {"k0":0,"k1":0}. The names are distinct, so no member replaces another.
std::string ObjectOfMembers(std::size_t count) {
  std::string body = "{";
  for (std::size_t i = 0; i < count; ++i) body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return body + "}";
}

// The outer object is the first level, so a depth of 3 gives {"a":[[]]}. The depth must be at
// least 1, or the subtraction goes negative and turns into a huge string length.
std::string NestedArrays(int depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Each limit is tried at its exact value, which passes, and one above, which does not.
TEST(JsonBodyReader, RefusesBodiesBeyondTheMemberAndDepthLimits) {
  EXPECT_TRUE(ReadObject(ObjectOfMembers(kMaxBodyValues)).has_value());
  EXPECT_FALSE(ReadObject(ObjectOfMembers(kMaxBodyValues + 1)).has_value());
  EXPECT_FALSE(ReadObject(ObjectOfMembers(80000)).has_value());
  // Elements of nested lists count as well.
  std::string list = "{\"a\":[";
  // The loop adds kMaxBodyValues elements and the closing text one more, so the list alone exceeds
  // the limit.
  for (std::size_t i = 0; i < kMaxBodyValues; ++i) list += "1,";
  EXPECT_FALSE(ReadObject(list + "1]}").has_value());

  EXPECT_TRUE(ReadObject(NestedArrays(kMaxBodyDepth)).has_value());
  EXPECT_FALSE(ReadObject(NestedArrays(kMaxBodyDepth + 1)).has_value());
  EXPECT_FALSE(ReadObject("{\"a\":" + std::string(100000, '[')).has_value());
  // A repeated member keeps its last value, as before.
  EXPECT_EQ(ReadObject(R"({"a":1,"a":2})")->at("a"), 2);
}

TEST(JsonBodyReader, AnOrderedObjectKeepsTheSentOrderWithinItsMemberLimit) {
  // The third limit caps the members of a single object at 3. The accepted body has 2 outside and
  // 2 inside, 4 in all, which shows that objects are counted separately.
  const TJsonBodyLimits limits{kMaxBodyValues, kMaxBodyDepth, 3};
  const auto ordered =
      ReadJsonObject<nlohmann::ordered_json>(R"({"b":1,"a":{"y":1,"x":2}})", limits);
  ASSERT_TRUE(ordered.has_value());
  // A key-sorting type would put "a" before "b" here.
  EXPECT_EQ(ordered->dump(), R"({"b":1,"a":{"y":1,"x":2}})");
  EXPECT_FALSE(ReadJsonObject<nlohmann::ordered_json>(ObjectOfMembers(4), limits).has_value());
  EXPECT_FALSE(ReadJsonObject<nlohmann::ordered_json>(R"({"a":{"w":0,"x":0,"y":0,"z":0}})", limits)
                   .has_value())
      << "the limit holds for every object, nested ones too";
}

TEST(QueryReader, DecodesByName) {
  // "type" appears twice and the first one wins. The item "bad" holds broken escapes, which stay
  // as written instead of failing the read.
  const std::string query =
      "type=pending%5Fbalances&from=2024-05-01&note=a+b%20c&empty=&flag"
      "&type=second&bad=%zz%4";
  EXPECT_EQ(QueryValue(query, "type"), "pending_balances");
  EXPECT_EQ(QueryValue(query, "from"), "2024-05-01");
  EXPECT_EQ(QueryValue(query, "note"), "a b c");
  EXPECT_EQ(QueryValue(query, "empty"), "");
  EXPECT_EQ(QueryValue(query, "flag"), "");
  // A missing name reads the same as an empty value or a bare flag, so callers cannot tell them
  // apart.
  EXPECT_EQ(QueryValue(query, "missing"), "");
  EXPECT_EQ(QueryValue(query, "bad"), "%zz%4");
  EXPECT_EQ(QueryValue("", "type"), "");
  EXPECT_EQ(QueryValue("a%20b=1", "a b"), "1");
  // With false as the second argument a plus sign stays a plus, while %2B is still decoded.
  EXPECT_EQ(UrlDecode("LW-2026-004+x%2B", false), "LW-2026-004+x+");
}

TEST(QueryReader, RawValueOfTheFirstItemByNameIgnoringCase) {
  // The name matches in either case, the first match wins, and %20 is left for the caller to
  // decode.
  EXPECT_EQ(RawQueryValue("source=local&File=a%20b.zlfbkp&file=second", "file"), "a%20b.zlfbkp");
  EXPECT_EQ(RawQueryValue("reference=", "reference"), "");
  EXPECT_EQ(RawQueryValue("flag&x=1", "flag"), "");
  EXPECT_EQ(RawQueryValue("x=1", "missing"), "");
  EXPECT_EQ(RawQueryValue("", "x"), "");
}

}  // namespace
}  // namespace zalefi::http
