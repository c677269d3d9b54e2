/*
 * Covers the table that links view levels to map scales: parsing and refusing JSON, converting
 * level to scale and back, and choosing the level at which given bounds fit a screen rectangle.
 * MapScale interpolates linearly between neighbouring levels, with the sub-level counting
 * thousandths of the step. FitLevelTable is built from a MapScale, a field of view and a screen
 * size; it stores the ground extent shown at each level and pick() searches those. Scales fall as
 * levels rise, so a larger area means a lower level.
 */
#include "MapEngine/MapViewEngine/MapScale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MCL/parser/SettingConfiguration.h"
#include "MapEngine/MapViewEngine/FitLevelTable.h"
#include "MapEngine/Camera/SampleLevelTable.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::parseLevelTable;
using test::sampleLevelTable;
using test::sampleLevelTableJson;

TEST(MapScaleTest, ReadsSampleTable) {
  auto t = sampleLevelTable();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getMinLevel(), 4);
  EXPECT_EQ(t->getMaxLevel(), 19);
  // Both ends count: levels 4 to 19 make 16 entries, and entry i belongs to level 4 + i.
  ASSERT_EQ(t->getLevels().size(), 16u);
  EXPECT_EQ(t->getLevels()[0].view, 4);
  EXPECT_EQ(t->getLevels()[0].zoom, 4);
  EXPECT_DOUBLE_EQ(t->getLevels()[15].scale, 1000.0);
  EXPECT_EQ(t->getRasterOffset(), 0.0f);
}

TEST(MapScaleTest, RefusesBrokenTables) {
  // A valid entry for level 3, so that each case using it can fail only for the fault it is named
  // after.
  const std::string ok3 = "{\"view\":3,\"scale\":10,\"zoom\":3}";
  struct Case {
    const char* name;
    std::string json;
    bool valid;
  } cases[] = {
      {"min above max", "{\"minLevel\":5,\"maxLevel\":3,\"vector\":{\"levels\":[]}}", false},
      {"one level", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[" + ok3 + "]}}", true},
      {"integer scale", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[{\"view\":3,\"scale\":1200,\"zoom\":3}]}}",
       true},
      {"view jumps",
       "{\"minLevel\":10,\"maxLevel\":12,\"vector\":{\"levels\":[{\"view\":10,\"scale\":30,\"zoom\":1},"
       "{\"view\":11,\"scale\":20,\"zoom\":1},{\"view\":13,\"scale\":10,\"zoom\":1}]}}",
       false},
      {"no zoom", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[{\"view\":3,\"scale\":10}]}}", false},
      {"element not an object", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[3]}}", false},
      {"fractional minLevel", "{\"minLevel\":6.5,\"maxLevel\":7,\"vector\":{\"levels\":[]}}", false},
      {"negative minLevel", "{\"minLevel\":-1,\"maxLevel\":7,\"vector\":{\"levels\":[]}}", false},
      {"missing maxLevel", "{\"minLevel\":3,\"vector\":{\"levels\":[" + ok3 + "]}}", false},
      {"too few levels", "{\"minLevel\":3,\"maxLevel\":4,\"vector\":{\"levels\":[" + ok3 + "]}}", false},
      {"vector not an object", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":[]}", false},
      {"levels not an array", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":{}}}", false},
      {"maxLevel 255", "{\"minLevel\":255,\"maxLevel\":255,\"vector\":{\"levels\":[{\"view\":255,\"scale\":1,\"zoom\":1}]}}",
       false},
      {"maxLevel 25", sampleLevelTableJson(4, 25), false},
      {"maxLevel 24", "{\"minLevel\":24,\"maxLevel\":24,\"vector\":{\"levels\":[{\"view\":24,\"scale\":1,\"zoom\":20}]}}",
       true},
      {"zoom 24", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[{\"view\":3,\"scale\":10,\"zoom\":24}]}}", false},
      {"negative scale", "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[{\"view\":3,\"scale\":-1,\"zoom\":2}]}}",
       false},
  };
  for (const Case& c : cases) {
    // A refused table comes back as a null pointer, which bool() turns into the expected flag.
    EXPECT_EQ(bool(parseLevelTable(c.json)), c.valid) << c.name;
  }
}

TEST(MapScaleTest, OutOfRangeZoomIsReportedClearly) {
  test::LogCapture cap(true);
  EXPECT_FALSE(parseLevelTable(
      "{\"minLevel\":3,\"maxLevel\":3,\"vector\":{\"levels\":[{\"view\":3,\"scale\":10,\"zoom\":30}]}}"));
  EXPECT_TRUE(cap.containsTag("MapScale", "zoom 30"));
  EXPECT_FALSE(parseLevelTable(sampleLevelTableJson(4, 26)));
  EXPECT_TRUE(cap.containsTag("MapScale", "maxLevel 26"));
}

TEST(MapScaleTest, ExtraLevelsStayButAreNotReached) {
  std::string json = sampleLevelTableJson(4, 19);
  // The first "]}" closes the levels array, so the new entry goes in as its last element while
  // maxLevel stays 19.
  json.replace(json.find("]}"), 2, ",{\"view\":20,\"scale\":500,\"zoom\":20}]}");
  auto t = parseLevelTable(json);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getLevels().size(), 17u);
  ViewLevel v{22, 0};
  // Level 22 is cut to maxLevel 19 and not to the extra level 20, whose scale is 500.
  EXPECT_EQ(t->scaleForLevel(v), 1000u);
  FitLevelTable fit;
  fit.build(30.0f, 1000, 1000, *t);
  // Extents are stored for the extra entry as well, but the count covers only levels 4 to 19. A
  // search has to stop at the count, not at the array's size.
  EXPECT_EQ(fit.getExtentX().size(), 17u);
  EXPECT_EQ(fit.getCount(), 16);
}

TEST(MapScaleTest, RasterOffset) {
  EXPECT_EQ(parseLevelTable(sampleLevelTableJson(4, 19, ",\"raster\":{}"))->getRasterOffset(), 0.0f);
  // A missing offset or one that is not a number reads as 0 and does not make the table invalid.
  EXPECT_EQ(parseLevelTable(sampleLevelTableJson(4, 19, ",\"raster\":{\"offset\":\"x\"}"))->getRasterOffset(), 0.0f);
  auto t = parseLevelTable(sampleLevelTableJson(4, 19, ",\"raster\":{\"offset\":1.5}"));
  EXPECT_EQ(t->getRasterOffset(), 1.5f);
  // The sum 12.1 is cut to a whole level. For {19, 0} it would be 20.5, hence the limit.
  EXPECT_EQ(t->rasterLevel({10, 600}), 12);   // 10.6 + 1.5
  EXPECT_EQ(t->rasterLevel({19, 0}), 19);     // clamped to maxLevel
  EXPECT_EQ(sampleLevelTable()->rasterLevel({2, 0}), 4);
}

TEST(MapScaleTest, ScaleForLevel) {
  auto t = sampleLevelTable();
  struct Case {
    ViewLevel in;
    uint32_t scale;
    uint32_t subAfter;
  } cases[] = {
      {{10, 0}, 512000, 0},
      {{10, 500}, 384000, 500},   // 512000 - (256000 x 500) / 1000
      {{10, 1500}, 256256, 1500}, // counted as 999
      {{19, 500}, 1000, 0},       // at maxLevel the sub-level is reset
      {{25, 10}, 1000, 0},
      {{2, 500}, 24576000, 500},  // raised to minLevel, the sub-level still counts
  };
  for (const Case& c : cases) {
    // Works on a copy because scaleForLevel may change its argument: it clears the sub-level at
    // the top level, yet leaves 1500 as it is even though it counts as 999.
    ViewLevel v = c.in;
    EXPECT_EQ(t->scaleForLevel(v), c.scale) << int(c.in.level) << "." << c.in.subLevel;
    EXPECT_EQ(v.subLevel, c.subAfter);
  }
}

TEST(MapScaleTest, LevelForScale) {
  auto t = sampleLevelTable();
  struct Case {
    uint32_t scale;
    ViewLevel out;
  } cases[] = {
      {40000000, {4, 0}},  // larger than the minLevel scale
      {500, {19, 0}},      // smaller than the maxLevel scale
      {512000, {10, 0}},   // exactly a level's scale
      {384000, {10, 500}},
      {3000, {17, 500}},
      // Less than a thousandth above level 18's scale: level 18 itself, never sub-level 1000.
      {2001, {18, 0}},
  };
  for (const Case& c : cases) {
    // 384000 lies half way between 512000 and 256000, giving sub-level 500. 2001 is 0.9995 of the
    // way from level 17 to 18 and moves on to level 18.
    const ViewLevel v = t->levelForScale(c.scale);
    EXPECT_EQ(v.level, c.out.level) << c.scale;
    EXPECT_EQ(v.subLevel, c.out.subLevel) << c.scale;
    EXPECT_LT(v.subLevel, 1000u);
  }
}

TEST(MapScaleTest, FromSettings) {
  SettingConfiguration settings;
  EXPECT_FALSE(MapScale::fromSettings(settings));
  auto doc = std::make_unique<rapidjson::Document>();
  // Parse copies the strings it needs, so the temporary JSON text may vanish after this line.
  doc->Parse(sampleLevelTableJson().c_str());
  // The settings take over the document here; doc must not be used afterwards.
  settings.store("MAP_LEVEL_CONFIG", std::move(doc));
  auto t = MapScale::fromSettings(settings);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getMaxLevel(), 19);
}

TEST(FitLevelTableTest, PicksTheLevelThatHoldsTheBounds) {
  auto t = sampleLevelTable();
  FitLevelTable fit;
  EXPECT_FALSE(fit.hasLevels());
  fit.build(30.0f, 1000, 1000, *t);
  ASSERT_TRUE(fit.hasLevels());
  EXPECT_EQ(fit.getScreenWidth(), 1000);
  // Square viewport: fy = tan(15deg) x ((1 - 0.6) / 100 + 2), fx = 2 tan(15deg).
  EXPECT_EQ(fit.getExtentX()[15], uint32_t(2.0 * std::tan(15.0 * M_PI / 180.0) * 1000.0));
  // About 536.97, cut to 536. The long factor is 2.004 with the rounding of float arithmetic,
  // needed to match the stored integer.
  EXPECT_EQ(fit.getExtentY()[15], uint32_t(std::tan(15.0 * M_PI / 180.0) * 2.0039999997615814 * 1000.0));

  uint8_t level = 0;
  uint32_t sub = 0;
  float px = 0, py = 0;
  // Larger than the lowest level shows: minLevel.
  fit.pick(1000, 1000, 1e12, 1e12, &level, &sub, &px, &py);
  EXPECT_EQ(level, 4);
  EXPECT_EQ(sub, 0u);
  // Smaller than the highest level shows: maxLevel without a sub-level.
  fit.pick(1000, 1000, 1.0, 1.0, &level, &sub, &px, &py);
  EXPECT_EQ(level, 19);
  EXPECT_EQ(sub, 0u);
  // The last two outputs are ground units per pixel, here 535 / 1000.
  EXPECT_FLOAT_EQ(px, float(fit.getExtentX()[15]) / 1000.0f);

  // Bounds exactly as long as level 12 shows over the full viewport do not fit
  // there: level 11 with sub-level 1000.
  const double e = double(fit.getExtentY()[12 - 4]);
  fit.pick(1000, 1000, 1.0, e, &level, &sub, nullptr, nullptr);
  // A level must show strictly more than the bounds need, so an exact match drops to the level
  // below.
  EXPECT_EQ(level, 11);
  // Unlike levelForScale, pick() can return 1000; setViewLevel later holds such a sub-level to
  // 999.
  EXPECT_EQ(sub, 1000u);

  // Halfway in extent between two levels (rectangle half the viewport).
  const double mid = 0.5 * (double(fit.getExtentY()[10 - 4]) + double(fit.getExtentY()[11 - 4])) * 0.5;
  // The rectangle is half the viewport, so these bounds would need twice their length on the full
  // screen, which is the midpoint of the two extents. Level 11 shows half of what level 10 does,
  // and the midpoint of 1 and 0.5 is the 0.75 checked below.
  fit.pick(500, 500, 1.0, mid, &level, &sub, &px, &py);
  EXPECT_EQ(level, 10);
  // One unit of tolerance covers the extents having been cut to integers.
  EXPECT_NEAR(double(sub), 500.0, 1.0);
  // Across: 0.75 of level 10's extent per pixel.
  EXPECT_NEAR(px, 0.75f * float(fit.getExtentX()[6]) / 1000.0f, 1.0f);
}

}  // namespace
}  // namespace qel
