/*
 * Covers layer documents from JSON text to the finished LayerInfo, and then the step that reads a
 * whole set of layer files. Most tests pass a document through parseLayer and compare the getters
 * with a table of expected values; LogCapture checks the messages that go with refused input. Tile
 * templates are tested in two stages, first as built by the parser and then as filled with three
 * numbers. The file tests first parse an application configuration, whose layer list decides which
 * file names are looked up in the scratch directory.
 */
#include "MCL/parser/LayerConfiguration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "MCL/ConfigTestUtil.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/DocumentFile.h"
#include "MCL/parser/TileUrlTemplate.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::LogCapture;
using test::ScratchDir;
using test::writeFile;

// The text is taken by value so that the parser gets a writable buffer of its own. That buffer is
// gone when the tests look at the layer, so the layer must not point into it.
std::unique_ptr<LayerInfo> parseLayer(std::string text, const LayerParseContext& context = {}) {
  return parseLayerConfiguration(context, text.data());
}

TEST(LayerConfigurationTest, PartialUpdateTimesAreUtcPlusNine) {
  // Worked example: 20200101000000 at UTC+9 is 15:00 UTC on 31 December 2019, which is 1577836800
  // - 32400 = 1577804400. Malformed text gives 0, the same value as the epoch itself, so a caller
  // cannot tell the two apart. Times before the epoch are negative: one second before midnight on
  // 31 December 1969 is -1 - 32400 = -32401.
  struct Case {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"20200101000000", 1577804400},
      {"20200301090000", 1583020800},   // after a leap day
      {"19700101090000", 0},
      {"19691231235959", -32401},
      {"2020010100000", 0},              // 13 digits
      {"202001010000000", 0},            // 15 digits
      {"2020010100xx00", 0},             // a field is missing
      {"abcd0101000000", 0},
      {"", 0},
      {"20201301000000", 1609426800},    // month 13 is January of the next year
      {"20210001000000", 1606748400},    // month 0 is December of the previous year
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsePartialUpdateTime(c.text), c.seconds);
    // The same text goes through a whole document as well, so the member and the bare function
    // must agree, also on the malformed cases.
    auto layer = parseLayer(std::string(R"({"partialUpdate":")") + c.text + "\"}");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->getPartialUpdateTime(), c.seconds);
  }
}

TEST(LayerConfigurationTest, ExtentDecidesWhichTilesExist) {
  auto none = parseLayer(R"({"id":1})");
  // A missing extent means no restriction, while an empty extent object, as in the next case,
  // leaves no tile at all.
  EXPECT_TRUE(none->containsTile(3, 99999, 0));
  EXPECT_TRUE(none->getExtent().empty());

  auto empty = parseLayer(R"({"extent":{}})");
  EXPECT_FALSE(empty->containsTile(15, 100, 200));

  LogCapture cap(true);
  // Each entry maps a level to its minimum and maximum corner, both inclusive: level 15 spans 100
  // to 110 in the first number and 200 to 210 in the second. The repeated "15" does not displace
  // that first range. Levels 12, 13 and 14 are malformed in different ways: a missing corner, a
  // corner with one number, and no array at all.
  auto layer = parseLayer(R"({"extent":{
      "15":[[100,200],[110,210]],
      "15":[[0,0],[1,1]],
      "265":[[5,5],[6,6]],
      "12":[[1,2]],
      "13":[[1],[2,3]],
      "14":"skip",
      "10":[[1.5,"2"],[-3,-4]]}})");
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer->containsTile(15, 100, 210));
  EXPECT_TRUE(layer->containsTile(15, 110, 200));
  EXPECT_FALSE(layer->containsTile(15, 111, 200));
  EXPECT_FALSE(layer->containsTile(15, 100, 199));
  EXPECT_FALSE(layer->containsTile(14, 100, 200));
  // The 5,5 corner belongs to "265", which wraps to 265 - 256 = 9, so it must not show up under
  // level 15.
  EXPECT_TRUE(layer->containsTile(15, 5, 5) == false);
  EXPECT_TRUE(layer->containsTile(265 % 256, 5, 6));  // level names wrap at 256
  // Numbers that are not unsigned integers read as 0.
  EXPECT_TRUE(layer->containsTile(10, 0, 0));
  // Both corners of level 10 collapse to 0,0, since 1.5, "2", -3 and -4 all read as 0. The level
  // therefore keeps exactly one tile.
  EXPECT_FALSE(layer->containsTile(10, 1, 0));
  // Levels come back in ascending order, not document order, and the malformed 12, 13 and 14 leave
  // no entry.
  EXPECT_EQ(layer->getExtent(), (std::vector<uint8_t>{9, 10, 15}));
  EXPECT_TRUE(cap.containsTag("LayerConfigurationParser", "extent data is invalid!"));
  EXPECT_TRUE(cap.containsTag("LayerConfigurationParser", "min/max extent data is invalid!"));
}

// The expected flags start from 0x3. Type Network drops 0x1, and a dbUri adds 0x4, so both
// together give 0x6. A map format of ld1 gives 0x1 alone, even with a dbUri, and sets the custom
// kind: 1 by default, 2 when the evLayer property is true. Type names are case-sensitive, and an
// unknown or non-string type gives 0. The 3dLayer property turns a Label into type 5 only when it
// reads as true.
TEST(LayerConfigurationTest, TypesAndFlags) {
  struct Case {
    const char* doc;
    int32_t type;
    uint16_t flags;
    int32_t customKind;
  } cases[] = {
      {R"({"type":"Landscape"})", 1, 0x3, 0},
      {R"({"type":"Label"})", 2, 0x3, 0},
      {R"({"type":"Network"})", 3, 0x2, 0},
      {R"({"type":"network"})", 0, 0x3, 0},
      {R"({"type":"TrafficLine"})", 4, 0x3, 0},
      {R"({"type":"Sam"})", 6, 0x3, 0},
      {R"({"type":7})", 0, 0x3, 0},
      {R"({"type":"Label","properties":{"3dLayer":"true"}})", 5, 0x3, 0},
      {R"({"type":"Label","properties":{"3dLayer":"no"}})", 2, 0x3, 0},
      {R"({"dbUri":"http://db/x"})", 0, 0x7, 0},
      {R"({"type":"Network","dbUri":"http://db/x"})", 3, 0x6, 0},
      {R"({"dbUri":"http://db/x","map":{"format":"ld1"}})", 0, 0x1, 1},
      {R"({"map":{"format":"ld1"},"properties":{"evLayer":true}})", 0, 0x1, 2},
      {R"({"map":{"format":"jpeg","uri":"http://s/sat"}})", 0, 0x3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto layer = parseLayer(c.doc);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->getType(), c.type);
    EXPECT_EQ(layer->getFlags(), c.flags);
    EXPECT_EQ(layer->getCustomLayerKind(), c.customKind);
  }
}

TEST(LayerConfigurationTest, ReadsMembersSourceAndProperties) {
  UriPlaceholderTable table;
  table.add("http://old/", "http://new/");
  // The context holds only a pointer to the table, so the table has to stay alive for the whole
  // parse.
  LayerParseContext context{&table, "http://tiles.example:8080/api"};
  // The first "id" counts, so 12 is expected and not 13. Both dbUri and the map's uri start with
  // the placeholder prefix and must come back rewritten.
  auto layer = parseLayer(R"({"id":12,"id":13,"name":"base","version":"v2","tilePath":"vec","priority":4,
      "dbUri":"http://old/db","map":{"format":"qel8","version":"1.10","uri":"http://old/m","srid":3857},
      "properties":{"samurl":"http://sam","evLayer":"1","n":2}})",
                          context);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->getId(), 12u);
  EXPECT_EQ(layer->getName(), "base");
  EXPECT_EQ(layer->getVersion(), "v2");
  EXPECT_EQ(layer->getPriority(), 4u);
  EXPECT_EQ(layer->getDbUri(), "http://new/db");
  EXPECT_EQ(layer->getSourceRecord().kind, kSourceQel8);
  EXPECT_EQ(layer->getSourceRecord().uri, "http://new/m");
  EXPECT_EQ(layer->getSourceRecord().version, "1.10");
  EXPECT_EQ(layer->getSourceRecord().srid, 3857u);
  EXPECT_EQ(layer->getProperty("samurl"), std::make_pair(true, std::string("http://sam")));
  // A property that is a number is reported as not found; first is the found flag and second the
  // text.
  EXPECT_FALSE(layer->getProperty("n").first);
  EXPECT_EQ(layer->getCustomLayerKind(), 0);  // evLayer only matters for custom layers
}

TEST(LayerConfigurationTest, BadDocumentsFailWithTheirMessage) {
  // Two stages can refuse a document. The first two texts are not one complete JSON value: one is
  // cut short, the other has a second object after the root. The last two are valid JSON, and only
  // the check for an object at the root stops them.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"id":1,)", "JSON parsing failed."},
      {R"({"id":1} {"id":2})", "JSON parsing failed."},
      {"[]", "root MUST be an object."},
      {"17", "root MUST be an object."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture cap(true);
    EXPECT_FALSE(parseLayer(c.text));
    EXPECT_TRUE(cap.containsTag("LayerConfigurationParser", c.message));
  }
}

TEST(TileUrlTemplateTest, BuildsAndFillsTemplates) {
  LayerParseContext context{nullptr, "https://tiles.example:8443/api"};
  auto layer = parseLayer(R"({"id":12,"tilePath":"vec"})", context);
  EXPECT_EQ(layer->getTileUrlTemplate(), "https://tiles.example:8443/api/12/vec/%u/%u/%u.tile");
  // Markers are filled from left to right, so the argument order must match the order of the path
  // segments.
  EXPECT_EQ(fillTileUrlTemplate(layer->getTileUrlTemplate(), 15, 27947, 12704),
            "https://tiles.example:8443/api/12/vec/15/27947/12704.tile");

  // Without a tile path the source version stands in.
  auto versioned = parseLayer(R"({"id":3,"map":{"format":"qel2","version":"2024"}})", context);
  EXPECT_EQ(versioned->getTileUrlTemplate(), "https://tiles.example:8443/api/3/2024/%u/%u/%u.tile");

  // Raster layers use their own uri, whatever the base prefix.
  auto raster = parseLayer(R"({"id":5,"tilePath":"x","map":{"format":"jpeg","uri":"http://sat.example/sat/"}})",
                           context);
  // The trailing slash of the uri is not doubled. Neither the layer id nor the tilePath "x"
  // appears in the result, and the ending is .jpg instead of .tile.
  EXPECT_EQ(raster->getTileUrlTemplate(), "http://sat.example/sat/%u/%u/%u.jpg");
  EXPECT_EQ(fillTileUrlTemplate(raster->getTileUrlTemplate(), 1, 2, 3), "http://sat.example/sat/1/2/3.jpg");
}

TEST(TileUrlTemplateTest, PercentSignsFromDocumentsStayLiteral) {
  LayerParseContext context{nullptr, "http://h%n.example/a%s"};
  // The tile path itself contains %u. Its percent signs have to reach the fill step in a form that
  // is not taken for a marker; otherwise 7 would land inside the path and the last marker would
  // stay unfilled.
  auto layer = parseLayer(R"({"id":1,"tilePath":"%s%n%u%%"})", context);
  ASSERT_TRUE(layer);
  const std::string url = fillTileUrlTemplate(layer->getTileUrlTemplate(), 7, 8, 9);
  EXPECT_EQ(url, "http://h%n.example/a%s/1/%s%n%u%%/7/8/9.tile");

  auto raster = parseLayer(R"({"map":{"format":"jpeg","uri":"http://s/%u%u%u%u"}})");
  // This uri carries four %u of its own, more than there are numbers, and has no trailing slash,
  // so one is added before the level.
  EXPECT_EQ(fillTileUrlTemplate(raster->getTileUrlTemplate(), 1, 2, 3), "http://s/%u%u%u%u/1/2/3.jpg");

  // Filling replaces %u only. Other conversions such as %d and a lone percent sign at the end pass
  // through unchanged, and a doubled percent becomes a single one, which is why "%%u" yields "%u"
  // and uses up no number.
  struct Fill {
    const char* tmpl;
    const char* out;
  } fills[] = {
      {"%u/%u/%u", "1/2/3"},
      {"%u/%u/%u/%u", "1/2/3/%u"},  // never more numbers than three
      {"%u", "1"},
      {"100%", "100%"},
      {"%d%x", "%d%x"},
      {"%%u", "%u"},
  };
  for (const auto& f : fills) EXPECT_EQ(fillTileUrlTemplate(f.tmpl, 1, 2, 3), f.out) << f.tmpl;
}

// "/<id>/<tilePath>/%u/%u/%u.tile" must fit in 255 characters; a template cut
// short would lose its markers, so the layer gets none (logged).
TEST(TileUrlTemplateTest, TemplatesThatDoNotFitAreRefused) {
  // With id 1 the fixed parts are "/1/" with 3 characters and "/%u/%u/%u.tile" with 14. A path of
  // 238 gives 3 + 238 + 14 = 255 and just fits; 239 gives 256 and is refused. The base prefix does
  // not count towards the limit.
  const struct {
    size_t pathLength;
    bool fits;
  } cases[] = {{238, true}, {239, false}, {242, false}, {300, false}};
  for (const auto& c : cases) {
    const std::string path(c.pathLength, 'p');
    LogCapture cap(true);
    auto layer = parseLayer(std::string(R"({"id":1,"tilePath":")") + path + "\"}",
                            LayerParseContext{nullptr, "http://h/api"});
    // Refusing the template does not refuse the layer; callers get a layer whose template is empty
    // and must be ready for that.
    ASSERT_TRUE(layer) << c.pathLength;
    const std::string& tmpl = layer->getTileUrlTemplate();
    if (c.fits) {
      EXPECT_EQ(tmpl, "http://h/api/1/" + path + "/%u/%u/%u.tile");
      EXPECT_EQ(cap.count(), 0u);
    } else {
      EXPECT_EQ(tmpl, "") << c.pathLength;
      EXPECT_TRUE(cap.containsTag("LayerConfigurationParser", "tile url template too long, layer:1")) << c.pathLength;
    }
  }
}

TEST(StackInfoTest, FilterSortAndLookUp) {
  // Two of the six entries are left out: the plain string, and id 2, which its maxSdkVer of 6
  // excludes, while a minSdkVer of 7 still lets c10b in. The rest are sorted by rising priority:
  // 5, 10, 20, 30.
  auto layer = parseLayer(R"({"stacks":[
      {"id":1,"priority":30,"code":"c30"},
      {"id":2,"priority":10,"code":"c10","maxSdkVer":6},
      {"id":3,"priority":10,"code":"c10b","minSdkVer":7},
      {"id":3,"priority":20,"code":"c20"},
      "not an object",
      {"id":4,"priority":5,"code":"c5","name":"five"}]})");
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->getStackCount(), 4u);
  std::vector<std::string> names;
  for (size_t i = 0; i < layer->getStackCount(); ++i) names.push_back(layer->getStackAt(i)->getName());
  // getName returns the "code" member; the last entry's "name" of "five" does not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"c5", "c10b", "c20", "c30"}));
  EXPECT_EQ(layer->findStack(3)->getName(), "c10b");  // first in priority order
  // A stack dropped by the version filter cannot be found by id either.
  EXPECT_FALSE(layer->findStack(2));
  EXPECT_FALSE(layer->findStack(99));
}

TEST(StackInfoTest, ViewLevels) {
  struct Case {
    // A missing member or one that is not an array allows all 32 levels, but an empty array allows
    // none. The range for none is inverted, minimum 31 and maximum 0, so a loop from minimum to
    // maximum runs zero times. Level 256 wraps to 0 and sets bit 0 without a message, whereas 40
    // stays above 31 and is logged and skipped. Strings, negative numbers and 2.0 are passed over
    // silently.
    const char* levels;  // the "viewLevels" member text, or null for none
    uint32_t bits;
    uint8_t minLevel, maxLevel;
    bool logs;
  } cases[] = {
      {"[3,5,40]", (1u << 3) | (1u << 5), 3, 5, true},
      {"[256]", 1u, 0, 0, false},
      {"[]", 0, 31, 0, false},
      {nullptr, 0xFFFFFFFFu, 0, 31, false},
      {"\"3\"", 0xFFFFFFFFu, 0, 31, false},
      {"[\"3\",-1,2.0,31]", 1u << 31, 31, 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels ? c.levels : "none");
    LogCapture cap(true);
    // The stack object is left open here so that the optional viewLevels member can be appended;
    // "}]}" closes it when the text is parsed.
    std::string doc = R"({"stacks":[{"id":1)";
    if (c.levels) doc += std::string(R"(,"viewLevels":)") + c.levels;
    auto layer = parseLayer(doc + "}]}");
    ASSERT_TRUE(layer);
    auto stack = layer->getStackAt(0);
    EXPECT_EQ(stack->getViewLevels(), c.bits);
    EXPECT_EQ(stack->getLevelRange(), std::make_pair(c.minLevel, c.maxLevel));
    EXPECT_EQ(cap.containsTag("LayerConfigurationParser", "[40] viewLevel does not supported!!"), c.logs);
  }
}

TEST(StackInfoTest, NoPopupCategories) {
  // Each string is a rule whose parts are compared with the arguments by position. A 0 matches any
  // value, and positions after the last part are not compared, so "10,0,5" blocks 10, 3, 5, 9. The
  // number 7 is not a string and makes no rule.
  auto layer = parseLayer(R"({"stacks":[{"id":1,"noPopupCategories":["10,0,5",7,"10,,5"]},{"id":2}]})");
  auto stack = layer->getStackAt(0);
  EXPECT_FALSE(stack->isPopupAllowed(10, 3, 5, 9));
  EXPECT_FALSE(stack->isPopupAllowed(10, 0, 5, 0));
  EXPECT_TRUE(stack->isPopupAllowed(11, 0, 5, 0));
  EXPECT_FALSE(stack->isPopupAllowed(10, 5, 1, 2));  // "10,,5" gives the parts 10 and 5
  // This fits neither rule: the third argument is not 5, and the second is not 5 either.
  EXPECT_TRUE(stack->isPopupAllowed(10, 4, 4, 4));
  // A stack without the list blocks nothing.
  EXPECT_TRUE(layer->getStackAt(1)->isPopupAllowed(10, 0, 5, 0));
}

TEST(StackInfoTest, FeatureProperties) {
  // Having "poi" sets 0x1 whatever its value, so even false sets the flag with kind 0. For a
  // repeated "poi" the last one counts, unlike "id" in the layer itself. Building sizes matter
  // only when "bda" is true, and small (1) takes precedence over medium (2). The crosswalk flag
  // needs a nonzero number, and "2" as a string will do, while "road" needs a true value, so 2
  // does not set it.
  struct Case {
    const char* props;
    uint32_t flags;
    int32_t poiKind, overlayKind, buildingSize, border;
    bool visible;
  } cases[] = {
      {R"({"poi":"12"})", 0x1, 12, 0, 0, 0, true},
      {R"({"poi":false})", 0x1, 0, 0, 0, 0, true},
      {R"({"poi":1,"poi":4})", 0x1, 4, 0, 0, 0, true},
      {R"({"bda":true,"mediumBuilding":true})", 0x2, 0, 0, 2, 0, true},
      {R"({"bda":"TRUE","smallBuilding":1,"mediumBuilding":true})", 0x2, 0, 0, 1, 0, true},
      {R"({"bda":false,"smallBuilding":true})", 0, 0, 0, 0, 0, true},
      {R"({"crosswalk":0})", 0, 0, 0, 0, 0, true},
      {R"({"crosswalk":"2"})", 0x100, 0, 0, 0, 0, true},
      {R"({"uturn":1,"oneway":true,"traffic":"true","road":true,"subwayLine":1,"railroad":1,"buffer":1})",
       0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200, 0, 0, 0, 0, true},
      {R"({"road":2,"oneway":"yes"})", 0, 0, 0, 0, 0, true},
      {R"({"poiOverlay":3,"border":"2","visibility":false})", 0x400, 0, 3, 0, 2, false},
      {R"("not an object")", 0, 0, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    auto layer = parseLayer(std::string(R"({"stacks":[{"id":1,"properties":)") + c.props + "}]}");
    ASSERT_TRUE(layer);
    const StackStyleType& s = layer->getStackAt(0)->getStyleType();
    EXPECT_EQ(s.featureFlags, c.flags);
    EXPECT_EQ(s.poiKind, c.poiKind);
    EXPECT_EQ(s.poiOverlayKind, c.overlayKind);
    EXPECT_EQ(s.buildingSize, c.buildingSize);
    EXPECT_EQ(s.border, c.border);
    EXPECT_EQ(s.visible, c.visible);
  }
}

class LayerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Id 3 appears twice with different versions, so the list names three separate files but only
    // two ids.
    const std::string doc = R"({"layers":[{"id":3,"version":"20"},{"id":4,"version":"1"},{"id":3,"version":"9"}],
                                "styles":[{"id":"s"}]})";
    app_ = parseApplicationConfiguration(doc.data(), doc.size(), {});
    // A fatal failure in SetUp keeps gtest from running the test body, which dereferences app_.
    ASSERT_TRUE(app_);
    options_.baseUrlPrefix = "http://h/api";
  }
  std::string layerPath(const std::string& name) const { return dir_ / name; }

  ScratchDir dir_;
  std::unique_ptr<ApplicationConfiguration> app_;
  ConfigurationLoaderParams options_;
};

TEST_F(LayerFilesTest, ReadsEveryLayerInOrderAndIndexesTheFirstOfAnId) {
  // File names are built from the list entry's id and version, with 000000000 between them; a
  // wrong name here would count as a missing file.
  writeFile(layerPath("layer_3_000000000_20.conf"), R"({"id":3,"name":"a"})");
  writeFile(layerPath("layer_4_000000000_1.conf"), R"({"id":4,"name":"b"})");
  writeFile(layerPath("layer_3_000000000_9.conf"), R"({"id":3,"name":"c"})");
  auto config = createLayerConfiguration(*app_, options_, dir_.path(), true);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->getLayerCount(), 3u);
  EXPECT_EQ(config->getLayerAt(2).getName(), "c");
  EXPECT_EQ(config->findLayer(3)->getName(), "a");
  // The document has neither a tilePath nor a source version, so the path segment between the two
  // slashes stays empty.
  EXPECT_EQ(config->findLayer(4)->getTileUrlTemplate(), "http://h/api/4//%u/%u/%u.tile");
  EXPECT_EQ(config->findLayer(5), nullptr);
}

TEST_F(LayerFilesTest, OneBrokenFileFailsTheWholeConfiguration) {
  // The files are written anew in each pass. Running the pass without removal first shows that
  // failure alone deletes nothing.
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    writeFile(layerPath("layer_3_000000000_20.conf"), R"({"id":3})");
    writeFile(layerPath("layer_4_000000000_1.conf"), R"({"id":4,)");
    writeFile(layerPath("layer_3_000000000_9.conf"), "");  // empty: no document
    EXPECT_FALSE(createLayerConfiguration(*app_, options_, dir_.path(), remove));
    EXPECT_TRUE(fileExists(layerPath("layer_3_000000000_20.conf").c_str()));
    EXPECT_EQ(fileExists(layerPath("layer_4_000000000_1.conf").c_str()), !remove);
    // This file comes after the other broken one in the list and is deleted too, so reading goes
    // on after the first failure. The valid file survives in both passes.
    EXPECT_EQ(fileExists(layerPath("layer_3_000000000_9.conf").c_str()), !remove);
  }
}

TEST_F(LayerFilesTest, DocumentFilesThatCannotBeReadGiveNoDocument) {
  LogCapture cap(true);
  EXPECT_FALSE(loadLayerConfigurationFile({}, layerPath("missing.conf")));
  writeFile(layerPath("empty.conf"), "");
  EXPECT_FALSE(loadLayerConfigurationFile({}, layerPath("empty.conf")));
  EXPECT_EQ(cap.count(), 0u);  // neither gives a parse message

  // A document larger than any configuration is refused before it is read.
  const std::string big = layerPath("big.conf");
  writeFile(big, "{}");
  // truncate extends the two-byte file to one byte over the limit without the test writing all
  // that data; the size alone must be enough for the refusal.
  ASSERT_EQ(truncate(big.c_str(), kMaxConfigurationDocumentBytes + 1), 0);
  EXPECT_FALSE(loadLayerConfigurationFile({}, big));
  EXPECT_TRUE(cap.contains("document too large"));
}

}  // namespace
}  // namespace qel
