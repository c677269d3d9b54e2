/*
 * Hands the traffic parsers bodies built in memory, with no network, and checks what they keep,
 * convert or refuse. Accident lists come from accidentList as binary records; camera lists and
 * icon entries are JSON texts. A null map means the body was refused, an empty one that it was
 * read and held nothing, and the tests keep the two apart. Expected positions are degrees put
 * through projectToWorld, whose own limits have a separate test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <rapidjson/document.h>

#include "MapEngine/Traffic/TrafficFeedParsers.h"
#include "TrafficFeedBytes.h"
#include "base/coord/DatumTransform.h"
#include "support/LogCapture.h"
#include "support/SmallStack.h"

namespace qel {
namespace {

using test::AccidentRecord;
using test::accidentList;

// The length comes from size(), since the records are full of zero bytes that would end a C string
// early.
std::shared_ptr<AccidentDataMap> parseAccidents(const std::string& body) {
  return parseAccidentList(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

std::shared_ptr<CctvDataMap> parseCctv(const std::string& body) {
  return CctvDataParser().parse(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

void expectWorld(double lon, double lat, double x, double y) {
  double ex = 0, ey = 0;
  projectToWorld(lon, lat, &ex, &ey);
  EXPECT_NEAR(x, ex, 1e-6);
  EXPECT_NEAR(y, ey, 1e-6);
}

TEST(FeedPositions, StayInsideTheWorld) {
  // The x that longitude 180 projects to, and also the y at which latitude 90 is held instead of
  // running to infinity.
  constexpr double kHalf = 20037508.342789244;
  struct Case {
    double lon, lat, x, y;
  } cases[] = {
      {0.0, 0.0, 0.0, 0.0},     {180.0, 0.0, kHalf, 0.0},  {1e308, 0.0, kHalf, 0.0},
      {-1e308, 0.0, -kHalf, 0.0}, {0.0, 90.0, 0.0, kHalf}, {NAN, NAN, 0.0, 0.0},
  };
  // Longitudes beyond 180 are held at the edge, and NaN has to come out as 0, because EXPECT_NEAR
  // fails on any NaN.
  for (const Case& c : cases) expectWorld(c.lon, c.lat, c.x, c.y);
}

TEST(AccidentList, ReadsRecordsAndConvertsPositions) {
  // In units of 1/36000 degree: 4572000 / 36000 = 127 and 1350000 / 36000 = 37.5. The next record
  // gives the same place as 45720000 and 13500000.
  AccidentRecord a{"KEY-A", "police", 'B', "lane closed", 127u * 36000u, 375u * 3600u, 2};
  AccidentRecord fine{"FINE", "", 'A', "", 127u * 360000u, 375u * 36000u, 0};
  AccidentRecord duplicate{"KEY-A", "other", 'C', "later", 0, 0, 0};
  // Sixteen key characters, of which accidentList writes 13, and 768 bytes of contents, the
  // longest text accepted: the truncation test sees 769 refused.
  AccidentRecord full{"ABCDEFGHIJKLMNOP", "s", 'E', std::string(768, 'w'), 0, 0, 1};
  // Four records give three entries because of the repeated key, and bytes after the announced
  // count are ignored.
  auto map = parseAccidents(accidentList({a, fine, duplicate, full}) + "trailing bytes");
  ASSERT_TRUE(map);
  ASSERT_EQ(map->size(), 3u);
  const stAccidentInfo& first = *map->at("KEY-A");
  EXPECT_EQ(first.kind, 'B');
  EXPECT_EQ(first.source, "police");
  EXPECT_EQ(first.contents, "lane closed");  // the first record of a key stays
  double lon = 0, lat = 0;
  besselToWgs84(&lon, &lat, 127.0, 37.5);
  expectWorld(lon, lat, first.x, first.y);
  EXPECT_GT(std::fabs(first.x - 127.0 * 20037508.342789244 / 180.0), 1.0);  // the datum shift applied
  // Above 9999999 the unit is 1/360000 degree.
  EXPECT_NEAR(map->at("FINE")->x, first.x, 1e-6);
  EXPECT_NEAR(map->at("FINE")->y, first.y, 1e-6);
  // A key without a zero byte keeps all 13 bytes.
  ASSERT_TRUE(map->count("ABCDEFGHIJKLM"));
  EXPECT_EQ(map->at("ABCDEFGHIJKLM")->contents.size(), 768u);
}

TEST(AccidentList, TruncationsGiveNoResult) {
  AccidentRecord r{"K", "s", 'A', "text", 0, 0, 3};
  // The record takes 182 + 2 + 4 + 32 + 8 + 10 + 2 + 12 = 252 bytes and the count 2 more, so the
  // loop below tries lengths 2 to 253.
  const std::string one = accidentList({r});
  ASSERT_TRUE(parseAccidents(one));
  auto empty = parseAccidents(accidentList({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(parseAccidents(std::string(1, '\0')));
  // Cut anywhere inside the record, including its last item byte.
  for (size_t cut = 2; cut < one.size(); ++cut) EXPECT_FALSE(parseAccidents(one.substr(0, cut))) << cut;
  // Two records announced but one present: the whole list is refused, not cut down to the record
  // that could be read.
  EXPECT_FALSE(parseAccidents(accidentList({r}, 2)));
  AccidentRecord tooLong{"K", "s", 'A', std::string(769, 'w'), 0, 0, 0};
  EXPECT_FALSE(parseAccidents(accidentList({tooLong})));
}

TEST(CctvList, ReadsCamerasByTheKeyTable) {
  // The body opens with a UTF-8 byte order mark, which the parser must skip before the JSON.
  const std::string body = "\xEF\xBB\xBF" R"({"cctvs":[
      {"id":7,"roadCate":" 12x","minLevel":300,"maxLevel":17,"latitude":37,"longitude":127.0,
       "road":"Ring","location":"Bridge","direction":"N","offer":"city","liveUrl":"https://v/live",
       "vodUrl":"http://v/vod","lastCctvTime":"12:00","extra":1},
      {"id":7,"road":"dup"},
      {"roadCate":12,"latitude":3.75e1,"longitude":127},
      "not an object",
      {"id":9,"liveUrl":"ftp://x","latitude":"37.5"}]})";
  auto map = parseCctv(body);
  ASSERT_TRUE(map);
  // Five elements leave ids 7, 0 and 9: the repeated 7 and the bare string add nothing, and the
  // camera without an id is filed under 0.
  ASSERT_EQ(map->size(), 3u);
  const stCctvInfo& cam = *map->at(7);
  EXPECT_EQ(cam.road, "Ring");  // the first camera with an id wins
  // Read from the text " 12x": the leading space and the trailing letter do no harm.
  EXPECT_EQ(cam.roadCate, 12);
  // Levels keep their low eight bits: 300 - 256 = 44.
  EXPECT_EQ(cam.minLevel, 44);
  EXPECT_EQ(cam.maxLevel, 17);
  EXPECT_EQ(cam.location, "Bridge");
  EXPECT_EQ(cam.lastCctvTime, "12:00");
  // Stream addresses reach the host only over TLS.
  EXPECT_EQ(cam.liveUrl, "https://v/live");
  EXPECT_EQ(cam.vodUrl, "");
  EXPECT_EQ(map->at(9)->liveUrl, "");
  // Any JSON number is a coordinate: the integer 37 is 37 degrees, not the equator.
  expectWorld(127.0, 37.0, cam.x, cam.y);
  // An integer latitude that was passed over would leave y at 0; 37 degrees lies about 4.4 million
  // north.
  EXPECT_GT(cam.y, 4000000.0);
  const stCctvInfo& noId = *map->at(0);
  EXPECT_EQ(noId.roadCate, 0);  // a number, not a string
  expectWorld(127.0, 37.5, noId.x, noId.y);
  // Camera 9 has its latitude as a string and no longitude, so both count as 0.
  expectWorld(0.0, 0.0, map->at(9)->x, map->at(9)->y);
}

// A root that is not an object, or text that breaks off, gives null; an object whose "cctvs" is
// absent, of another type or empty gives an empty map.
TEST(CctvList, DocumentShapes) {
  EXPECT_FALSE(parseCctv("[]"));
  EXPECT_FALSE(parseCctv("{\"cctvs\":["));
  EXPECT_FALSE(parseCctv(""));
  for (const char* emptyOnes : {"{}", R"({"cctvs":{}})", R"({"cctvs":[]})"}) {
    auto map = parseCctv(emptyOnes);
    ASSERT_TRUE(map) << emptyOnes;
    EXPECT_TRUE(map->empty()) << emptyOnes;
  }
}

// A downloaded list nested far deeper than any real one is read without
// recursion: on a worker-sized stack it is refused or read, never a crash.
TEST(CctvList, DeepNestingOnASmallStack) {
  const int depth = 100000;
  const std::string unclosed = "{\"cctvs\":" + std::string(depth, '[');
  // Valid JSON, but the one element of "cctvs" is an array and not a camera, so the result is an
  // empty map and not null.
  const std::string closed = "{\"cctvs\":[" + std::string(depth, '[') + std::string(depth, ']') + "]}";
  ASSERT_TRUE(test::runOnSmallStack([&] {
    test::LogCapture cap(true);
    EXPECT_FALSE(parseCctv(unclosed));
    EXPECT_TRUE(cap.containsTag("CctvDataParser", "CCTV list dropped: not a JSON object"));
    auto map = parseCctv(closed);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->empty());
  }));
}

// The icon text is split at its first colon, so "a:b:c" gives "a" and "b:c", and without a colon
// both parts stay empty. A negative or fractional priority becomes 0, and a level pair that is
// short or has a negative number leaves both levels 0.
TEST(TrafficIconInfo, ReadsEntries) {
  struct Case {
    const char* json;
    TrafficIconInfo expected;
  };
  const Case cases[] = {
      {R"({"name":"n","priority":5,"level":[3,300],"icon":"NOTICE_INFO_ICON:NII_01","icon_big":"BIG:"})",
       TrafficIconInfo("n", 5, 3, 44, "NOTICE_INFO_ICON", "NII_01", "BIG", "")},
      {R"({"name":"n","priority":-1,"level":[3],"icon":"NOCOLON"})", TrafficIconInfo("n", 0, 0, 0, "", "", "", "")},
      {R"({"priority":1.5,"level":[-1,4],"icon":"a:b:c"})", TrafficIconInfo("", 0, 0, 0, "a", "b:c", "", "")},
  };
  for (const Case& c : cases) {
    rapidjson::Document doc;
    doc.Parse(c.json);
    // Both readers must give the same result for the same entry.
    for (const TrafficIconInfo& info : {readAccidentIconInfo(doc), readCctvIconInfo(doc)}) {
      EXPECT_EQ(info.name, c.expected.name) << c.json;
      EXPECT_EQ(info.priority, c.expected.priority) << c.json;
      EXPECT_EQ(info.minLevel, c.expected.minLevel) << c.json;
      EXPECT_EQ(info.maxLevel, c.expected.maxLevel) << c.json;
      EXPECT_EQ(info.iconPackage, c.expected.iconPackage) << c.json;
      EXPECT_EQ(info.iconImage, c.expected.iconImage) << c.json;
      EXPECT_EQ(info.bigIconPackage, c.expected.bigIconPackage) << c.json;
      EXPECT_EQ(info.bigIconImage, c.expected.bigIconImage) << c.json;
    }
  }
}

}  // namespace
}  // namespace qel
