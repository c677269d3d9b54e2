/*
 * Exercises the two ways properties reach a PropertyMap: text of key=value pairs split by
 * semicolons, and index pairs into shared key and value tables. The key decides the stored type in
 * both, so values are read back with the exact std::get type. Empty values and unreadable dates
 * leave no entry, while an index block that ends early throws.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "MapEngine/Tile/TileParser.h"
#include "MapEngine/Tile/TilePropertyDecoder.h"

using namespace qel;

namespace {

PropertyMap decodeText(const std::string& text) {
  PropertyMap map;
  decodeTextProperties(reinterpret_cast<const uint8_t*>(text.data()), text.size(), map);
  return map;
}

int64_t seconds(const PropertyValue& v) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::get<PropertyTime>(v).time_since_epoch()).count();
}

// The expected value for a date without a zone: mktime reads the fields as local time, so the
// result follows the machine's time zone. Months count from 0 and years from 1900.
int64_t localMidnight(int y, int m, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return int64_t(std::mktime(&tm));
}

}  // namespace

TEST(TileProperties, TextScanning) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, const char*>> strings;  // expected "name"-like string values
    size_t size;
  } cases[] = {
      {"name=a=b", {{"name", "a=b"}}, 1},
      {"name=A;text=B", {{"name", "A"}, {"text", "B"}}, 2},
      {"name=", {}, 0},                      // "=" is the last byte
      {"name", {}, 0},                       // no "="
      {"name=;text=B", {{"text", "B"}}, 1},  // empty value dropped
      {"name=;", {{"name", ";"}}, 1},        // ...except at the very end
      {"=name=x", {{"=name", "x"}}, 0},      // first byte belongs to the key (unknown key)
      {"text=x;;name=y", {{"text", "x"}}, 1},  // second ";" starts the next key ";name"
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    PropertyMap map = decodeText(c.text);
    EXPECT_EQ(map.size(), c.size) << c.text;
    for (const auto& kv : c.strings) {
      auto it = map.find(kv.first);
      // With no expected entries the size check is enough; the "=name=x" row lists a string but
      // stops here.
      if (c.size == 0) continue;
      ASSERT_NE(it, map.end()) << c.text << " " << kv.first;
      EXPECT_EQ(std::get<std::string>(it->second), kv.second) << c.text;
    }
  }
}

TEST(TileProperties, TypedDecoders) {
  PropertyMap map = decodeText("name=a=b;id=7;code=5;code=6;poi=1;angle=1.5;pos_id=12.9;grade=-1;3d=-4;name1=");
  EXPECT_EQ(std::get<std::string>(map.at("name")), "a=b");
  EXPECT_EQ(std::get<uint32_t>(map.at("id")), 7u);
  EXPECT_EQ(std::get<int32_t>(map.at("code")), 5);  // first wins
  EXPECT_EQ(map.count("poi"), 0u);
  EXPECT_EQ(map.count("name1"), 0u);
  EXPECT_DOUBLE_EQ(std::get<double>(map.at("angle")), 1.5);
  EXPECT_EQ(std::get<uint32_t>(map.at("pos_id")), 12u);
  // A grade of -1 wraps to 4294967295, whereas pos_id below clamps -3 to 0.
  EXPECT_EQ(std::get<uint32_t>(map.at("grade")), 4294967295u);
  EXPECT_EQ(std::get<int32_t>(map.at("3d")), -4);

  struct PosCase {
    const char* text;
    // A pos_id is read as a real number, cut towards zero and held within 0 to 4294967295; nan
    // becomes 0.
    uint32_t value;
  } pos[] = {{"-3", 0}, {"nan", 0}, {"4294967296", 4294967295u}, {"1e20", 4294967295u}, {"7.99", 7}};
  for (const auto& c : pos) {
    PropertyMap m;
    getPropertyValue("pos_id", c.text, m);
    EXPECT_EQ(std::get<uint32_t>(m.at("pos_id")), c.value) << c.text;
  }
  PropertyMap m;
  getPropertyValue("code", "4294967297", m);  // low 32 bits
  EXPECT_EQ(std::get<int32_t>(m.at("code")), 1);
}

TEST(TileProperties, Dates) {
  PropertyMap map = decodeText(
      "start_date=2024-03-01T10:00:00+09:00;end_date=2024-03-01");
  EXPECT_EQ(seconds(map.at("start_date")), 1709254800);  // 01:00 UTC
  // A bare date means local midnight, while a time with an offset is turned to UTC: 10:00-0130
  // below is 11:30 UTC, 1709292600.
  EXPECT_EQ(seconds(map.at("end_date")), localMidnight(2024, 3, 1));

  struct Case {
    const char* text;
    int64_t utc;  // -1: no value
  } cases[] = {
      {"2024-03-01T10:00:00Z", 1709287200},  {"2024-03-01T10:00:00-0130", 1709292600},
      {"1970-01-01T00:00:00+00", 0},         {"not a date", -1},
      {"2024-13-01", -1},                    {"", -1},
  };
  for (const auto& c : cases) {
    PropertyMap m;
    getPropertyValue("start_date", c.text, m);
    if (c.utc < 0) {
      EXPECT_EQ(m.count("start_date"), 0u) << c.text;
    } else {
      ASSERT_EQ(m.count("start_date"), 1u) << c.text;
      EXPECT_EQ(seconds(m.at("start_date")), c.utc) << c.text;
    }
  }
}

TEST(TileProperties, IndexedPairs) {
  // The block below is a one-byte pair count, then for each pair one byte of key index and two
  // little-endian bytes of value index. So 1, 1, 0 joins "id" and "42", and 0, 9, 0 asks for value
  // 9 of a two-entry table and is dropped without an exception.
  const std::vector<std::string_view> keys{"name", "id"}, values{"Alpha", "42"};
  // Three pairs: (0,0), (1,1), and one whose value index is outside the table.
  const uint8_t block[] = {3, 0, 0, 0, 1, 1, 0, 0, 9, 0};
  PropertyMap map;
  decodeIndexedProperties(block, sizeof block, keys, values, map);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(std::get<std::string>(map.at("name")), "Alpha");
  EXPECT_EQ(std::get<uint32_t>(map.at("id")), 42u);

  PropertyMap none;
  EXPECT_THROW(decodeIndexedProperties(nullptr, 0, keys, values, none), std::out_of_range);
  // Five bytes hold the count, the first pair and one byte of the second, so reading that pair's
  // value index runs past the end.
  EXPECT_THROW(decodeIndexedProperties(block, 5, keys, values, none), std::out_of_range);
}

// Real values read without strtod for plain decimals must be the very doubles strtod
// reads; everything else still goes through strtod.
TEST(TileProperties, RealValuesReadAsStrtodReadsThem) {
  const char* values[] = {"12.5",  "0.1",  "-0",    "-2.75", "+7.25",  ".5",    "5.",
                          "3.14159265358979", "123456789012345", "0.000000000000001",
                          "1234567890123456", "9007199254740993", "0.30000000000000004", "1e3",
                          " 5",    "5 ",   ".",     "-",     "1.2.3",  "0x10",  "inf"};
  for (const char* v : values) {
    PropertyMap map = decodeText(std::string("angle=") + v);
    ASSERT_EQ(map.count("angle"), 1u) << v;
    const double got = std::get<double>(map.at("angle"));
    const double want = std::strtod(v, nullptr);
    // Comparing bytes rather than values tells -0 from 0 and catches an error in the last bit;
    // 9007199254740993 is 2^53 + 1, which no double holds exactly.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << v << ": " << got << " against " << want;
  }
}
