/*
 * Checks small JSON and URI helpers: typed member access with a default, string maps, byte order
 * mark skipping and placeholder prefixes. A table feeds the same member text to five readers, so
 * their differing conversion rules stand side by side. The other tests pin down string members,
 * repeated names and the order in which placeholder entries are tried.
 */
#include "MCL/parser/JsonReader.h"

#include <gtest/gtest.h>

#include <string>

#include "MCL/parser/UriPlaceholderTable.h"

namespace qel {
namespace {

// A function that returns a value cannot use gtest's fatal assertions, so a bad text is only
// reported, and the document is returned anyway.
JsonDocument parse(const std::string& text) {
  JsonDocument doc;
  doc.Parse<kJsonParseFlags>(text.c_str());
  EXPECT_FALSE(doc.HasParseError()) << text;
  return doc;
}

// Each case holds one member "v" (or none) and the result every reader gives
// with the defaults true / -7 / -7 / 77 / -1.5.
struct ReaderCase {
  const char* member;  // JSON text of the member value, or null for a missing member
  bool asBool;
  int32_t asInt;
  int32_t asInt32;
  uint32_t asUint;
  double asDouble;
};

// getJsonInt converts across types: 42.7 is cut to 42, "42" is read as digits, and a present value
// it cannot convert gives 0, so -7 comes back only for a missing member. getJsonInt32 and
// getJsonUint accept integers in their own range and otherwise give the default: 3000000000 is
// above 2147483647, so they return -7 and 3000000000.
const ReaderCase kReaderCases[] = {
    {nullptr, true, -7, -7, 77, -1.5},
    {"true", true, 0, -7, 77, -1.5},
    {"false", false, 0, -7, 77, -1.5},
    {"null", false, 0, -7, 77, -1.5},
    {"1", true, 1, 1, 1, 1.0},
    {"1.0", true, 1, -7, 77, 1.0},
    {"2", false, 2, 2, 2, 2.0},
    {"42.7", false, 42, -7, 77, 42.7},
    {"-3.9", false, -3, -7, 77, -3.9},
    {"-1", false, -1, -1, 77, -1.0},
    {"7.0", false, 7, -7, 77, 7.0},
    {"3000000000", false, 0, -7, 3000000000u, 3000000000.0},
    {"2147483648", false, 0, -7, 2147483648u, 2147483648.0},
    {"4294967295", false, 0, -7, 4294967295u, 4294967295.0},
    {"\"True\"", true, 0, -7, 77, -1.5},
    {"\"TRUE\"", true, 0, -7, 77, -1.5},
    {"\"yes\"", false, 0, -7, 77, -1.5},
    {"\"1\"", true, 1, -7, 77, -1.5},
    {"\"1.0\"", false, 0, -7, 77, -1.5},
    {"\"42\"", false, 42, -7, 77, -1.5},
    {"\"4x\"", false, 0, -7, 77, -1.5},
    {"\"\"", false, 0, -7, 77, -1.5},
    {"\" \"", false, 0, -7, 77, -1.5},
    {"\"4294967297\"", false, 1, -7, 77, -1.5},  // low 32 bits kept
    {"[1]", false, 0, -7, 77, -1.5},
    {"{\"a\":1}", false, 0, -7, 77, -1.5},
};

TEST(JsonReaderTest, MemberReadersFollowTheirRules) {
  for (const auto& c : kReaderCases) {
    const std::string text = c.member ? std::string("{\"v\":") + c.member + "}" : "{\"other\":1}";
    SCOPED_TRACE(text);
    JsonDocument doc = parse(text);
    EXPECT_EQ(getJsonBool(doc, "v", true), c.asBool);
    EXPECT_EQ(getJsonInt(doc, "v", -7), c.asInt);
    EXPECT_EQ(getJsonInt32(doc, "v", -7), c.asInt32);
    EXPECT_EQ(getJsonUint(doc, "v", 77), c.asUint);
    EXPECT_DOUBLE_EQ(getJsonDouble(doc, "v", -1.5), c.asDouble);
  }
}

TEST(JsonReaderTest, StringReaderTreatsOtherTypesAsMissing) {
  JsonDocument doc = parse(R"({"s":"text","n":5,"b":true,"o":{}})");
  EXPECT_EQ(getJsonString(doc, "s", "d"), "text");
  EXPECT_EQ(getJsonString(doc, "n", "d"), "d");
  EXPECT_EQ(getJsonString(doc, "b", "d"), "d");
  EXPECT_EQ(getJsonString(doc, "o", "d"), "d");
  EXPECT_EQ(getJsonString(doc, "missing", "d"), "d");
  EXPECT_EQ(getJsonString(doc, "S", "d"), "d");  // names are case-sensitive
}

TEST(JsonReaderTest, FirstOfRepeatedMembersCountsExceptForStringMap) {
  JsonDocument doc = parse(R"({"id":"first","id":"second","n":1,"n":2,"x":3})");
  EXPECT_EQ(getJsonString(doc, "id", ""), "first");
  EXPECT_EQ(getJsonInt(doc, "n", 0), 1);
  auto map = jsonToStringMap(doc);
  // The size is checked before map["id"], because operator[] would insert an empty entry for a
  // missing name and change the count.
  EXPECT_EQ(map.size(), 1u);  // "n" and "x" are not strings
  EXPECT_EQ(map["id"], "second");
  EXPECT_TRUE(jsonToStringMap(parse("[1,2]")).empty());
}

TEST(JsonReaderTest, ByteOrderMarkBytesAreSkippedOnlyWhenPresent) {
  EXPECT_EQ(skipByteOrderMark("\xEF\xBB\xBF{}", 5), 3u);
  // The mark is skipped as far as its bytes match, so a partial one counts too. The length
  // argument bounds the search: two bytes give at most 2.
  EXPECT_EQ(skipByteOrderMark("\xEF{}", 3), 1u);
  EXPECT_EQ(skipByteOrderMark("{}", 2), 0u);
  EXPECT_EQ(skipByteOrderMark("\xEF\xBB", 2), 2u);
}

TEST(UriPlaceholderTableTest, FirstMatchingPrefixReplacesOnce) {
  UriPlaceholderTable table;
  EXPECT_EQ(table.resolve("abc"), "abc");
  table.add("a", "X");
  table.add("ab", "Y");
  // Insertion order decides, not length: "a" was added first and wins over the longer "ab".
  EXPECT_EQ(table.resolve("abc"), "Xbc");
  EXPECT_EQ(table.resolve("zzz"), "zzz");
  EXPECT_EQ(table.resolve(""), "");

  UriPlaceholderTable chain;
  chain.add("http://a/", "http://b/");
  chain.add("http://b/", "http://c/");
  EXPECT_EQ(chain.resolve("http://a/x"), "http://b/x");  // not resolved again
  UriPlaceholderTable empty;
  empty.add("", "pre/");
  // An empty prefix matches at the start of "x" and takes no characters away, so the replacement
  // is put in front.
  EXPECT_EQ(empty.resolve("x"), "pre/x");
}

}  // namespace
}  // namespace qel
