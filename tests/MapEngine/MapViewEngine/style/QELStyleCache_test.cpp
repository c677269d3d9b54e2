/*
 * Builds style caches from a configuration written to disk by the test, and checks how they are
 * shared, scaled and filled with defaults. A cache is looked up by configuration, style name and
 * scale; it then answers stack lookups, fixed styles and style properties. The last test uses the
 * same configuration builder for visible groups, whose initial state comes from stored settings
 * and can be switched until the next load. The sheet's directory is gone by the time a test
 * receives its configuration.
 */
#include "MapEngine/MapViewEngine/QELStyleCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"

namespace {

// A configuration whose one style item "day" (type "map") is read from a
// sheet written by the test, with the given settings stored by code.
std::shared_ptr<qel::ConfigurationData> makeConfiguration(const std::string& properties,
                                                          const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  // mkdtemp writes the generated name into its argument, so this has to be a writable array and
  // not a string literal.
  char tmpl[] = "/tmp/qel_stylecache_XXXXXX";
  if (!mkdtemp(tmpl)) return nullptr;
  std::string dir = tmpl;
  std::string json = R"({"layers":[{"id":1,"name":"base","version":"1"}],
      "styles":[{"id":"day","code":"day","types":["map"],"version":"1"}]})";
  std::shared_ptr<qel::ApplicationConfiguration> app = qel::parseApplicationConfiguration(json.data(), json.size(), {});
  if (!app) return nullptr;
  // The temporary stream closes at the end of this statement, so the sheet is fully written before
  // the load below. The properties text goes between existing braces and must therefore be bare
  // JSON members.
  std::ofstream(dir + "/" + app->getStyleItems()[0]->getLocalFileName())
      << R"([{"style":"day","type":"map","properties":{)" << properties << R"(},
            "styles":{"5":{"6":[{"geometry":{"stroke-width":"2"}}]}}}])";
  auto styles = qel::createStyleConfiguration(app, dir, false, true, true);
  // The directory can go at once because the load above has finished and later lookups work from
  // memory.
  std::system(("rm -rf " + dir).c_str());
  auto settingConfig = std::make_shared<qel::SettingConfiguration>();
  for (const auto& s : settings) {
    auto doc = std::make_unique<rapidjson::Document>();
    doc->Parse(s.second.c_str());
    settingConfig->store(s.first, std::move(doc));
  }
  return std::make_shared<qel::ConfigurationData>(1, qel::ConfigurationLoaderParams{}, app, nullptr, nullptr, styles,
                                                  settingConfig, nullptr);
}

TEST(QELStyleCache, SharedByConfigurationNameAndExactScale) {
  auto config = makeConfiguration("");
  ASSERT_TRUE(config);
  auto a = qel::QELStyleCache::getOrCreate(config, "day:map", 1.5f);
  auto b = qel::QELStyleCache::getOrCreate(config, "day:map", 1.5f);
  // The next representable float after 1.5 must give another cache, so scales are compared exactly
  // and not rounded into a shared key.
  auto c = qel::QELStyleCache::getOrCreate(config, "day:map", std::nextafter(1.5f, 2.0f));
  auto d = qel::QELStyleCache::getOrCreate(config, "night:map", 1.5f);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  EXPECT_NE(a.get(), d.get());
  // A cache nobody holds is not handed out again.
  std::weak_ptr<qel::QELStyleCache> weak = c;
  c.reset();
  EXPECT_TRUE(weak.expired());
  qel::clearStyleCacheRegistry();
  // The first cache is still held here, so its address cannot be reused and the inequality proves
  // that a new object was made.
  EXPECT_NE(qel::QELStyleCache::getOrCreate(config, "day:map", 1.5f).get(), a.get());
}

TEST(QELStyleCache, StackStylesAndFixedStyles) {
  // The test keeps no handle on the configuration, so the lookups below depend on what the cache
  // itself keeps alive.
  auto cache = qel::QELStyleCache::getOrCreate(makeConfiguration(""), "day:map", 2.0f);
  qel::QELStackStyle* s = cache->findStackStyle(5, 6);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, cache->findStackStyle(5, 6));
  // The sheet's stroke width 2 times the scale 2 gives 4; the fixed styles below are scaled in the
  // same way, as in 15 to 30 for the popup font.
  EXPECT_EQ(s->getStyle({})->strokeWidth, 4.0f);
  EXPECT_EQ(cache->findStackStyle(5, 7), nullptr);
  EXPECT_EQ(cache->getPopupStyle()->fontSize, 30.0f);
  EXPECT_EQ(cache->getCircleLabelStyle()->iconOffsetY, -180.0f);
  EXPECT_EQ(cache->getCircleLabelStyle().get(), cache->getCircleLabelStyle().get());
}

TEST(QELStyleCache, StylePropertiesAndDefaults) {
  auto defaults = qel::QELStyleCache::getOrCreate(makeConfiguration(""), "day:map", 1.0f);
  EXPECT_EQ(defaults->getResourcePackageCode(), "MAP_RESOURCE_DEFAULT");
  EXPECT_EQ(defaults->getTrafficLineStyle().width, 1.85f);
  EXPECT_EQ(defaults->getTrafficLineStyle().goodFillColor, 0x13BC62FFu);
  EXPECT_EQ(defaults->getCopycatStyle().patternOpacity, 0.08f);
  EXPECT_EQ(defaults->getCopycatStyle().patternPackageCode, "3D_PATTERN");
  EXPECT_EQ(defaults->getLandmarkTextureIndex(), 0);

  // Property values are strings converted on reading. A six-digit colour gets an opaque alpha in
  // the lowest byte, so "#00FF00" becomes 0x00FF00FF, while a colour name such as "red" yields 0.
  // An integer is read from its leading digits, so "7abc" gives 7.
  auto set = qel::QELStyleCache::getOrCreate(
      makeConfiguration(R"("mapResourcePackageCode":"RES","trafficLine_width":"3.5",
          "trafficLine_goodFillColor":"#00FF00","trafficLine_badFillColor":"red",
          "copycat_bottomLineEnd":"12","landmark_textureIndex":"7abc")"),
      "day:map", 1.0f);
  EXPECT_EQ(set->getResourcePackageCode(), "RES");
  EXPECT_EQ(set->getTrafficLineStyle().width, 3.5f);
  EXPECT_EQ(set->getTrafficLineStyle().goodFillColor, 0x00FF00FFu);
  EXPECT_EQ(set->getTrafficLineStyle().badFillColor, 0u);
  EXPECT_EQ(set->getCopycatStyle().bottomLineEnd, 12.0f);
  EXPECT_EQ(set->getLandmarkTextureIndex(), 7);

  // A style name no item lists: no stack styles and the defaults.
  auto missing = qel::QELStyleCache::getOrCreate(makeConfiguration(""), "nosuch:map", 1.0f);
  EXPECT_EQ(missing->findStackStyle(5, 6), nullptr);
  EXPECT_EQ(missing->getResourcePackageCode(), "MAP_RESOURCE_DEFAULT");
  // A null configuration still yields a usable cache: stack lookups return null, but the popup
  // style exists.
  auto empty = qel::QELStyleCache::getOrCreate(nullptr, "day:map", 1.0f);
  EXPECT_EQ(empty->findStackStyle(5, 6), nullptr);
  EXPECT_TRUE(empty->getPopupStyle());
}

TEST(VisibleGroups, LoadSwitchAndReload) {
  // The settings hold awkward entries on purpose: a second "roads" member that must not replace
  // the first, a group with an empty name that is left out, and a category that is a plain number
  // and is skipped.
  auto config = makeConfiguration(
      "", {{"STACK_GROUP", R"({"roads":{"name":"roads","stackCodes":["10","11"],"visibility":true},
                                "rail":{"name":"rail","stackCodes":["11","12"],"visibility":false},
                                "":{"name":"","stackCodes":["99"],"visibility":false},
                                "roads":{"name":"roads","stackCodes":["13"],"visibility":false}})"},
           {"CATEGORY_GROUP", R"({"food":{"name":"food","visibility":true,
                  "categories":[{"large_id":1,"medium_id":2},{"large_id":70000},5]}})"}});
  qel::VisibleGroupManager m(nullptr);
  m.loadFrom(config);
  // The flag is both input and output, so it starts at the opposite of the expected answer to show
  // that the call wrote it.
  bool v = true;
  m.isStackVisible("12", v);
  EXPECT_FALSE(v);
  v = true;
  m.isStackVisible("10", v);
  EXPECT_TRUE(v);
  // Both starting values are tried because a stack outside the groups must leave the caller's flag
  // as it was.
  for (bool initial : {true, false}) {
    v = initial;
    m.isStackVisible("99", v);  // in no group
    EXPECT_EQ(v, initial);
  }
  auto groups = m.getStackGroups("11");
  // Sorting keeps the check independent of the order in which the groups are returned.
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"rail", "roads"}));

  m.setStackGroupVisibility("roads", false);
  m.setStackGroupVisibility("rail", true);
  v = false;
  m.isStackVisible("11", v);
  // Stack 11 belongs to both groups, and one visible group is enough to show it even though
  // "roads" is now hidden.
  EXPECT_TRUE(v);
  m.setStackGroupVisibility("nosuch", false);

  EXPECT_TRUE(m.getHiddenCategories().empty());
  m.setCategoryGroupVisibility("food", false);
  const auto& hidden = m.getHiddenCategories();
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[0]->large, 1);
  EXPECT_EQ(hidden[0]->medium, 2);
  // Category ids keep their low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(hidden[1]->large, 4464);
  m.setCategoryGroupVisibility("food", true);
  EXPECT_TRUE(m.getHiddenCategories().empty());

  // Making "rail" visible first ensures that the hidden state seen after the reload comes from the
  // settings.
  m.setStackGroupVisibility("rail", true);
  m.loadFrom(config);  // a reload brings back the visibility of the settings
  v = true;
  m.isStackVisible("12", v);
  EXPECT_FALSE(v);

  qel::VisibleGroupManager none(nullptr);
  none.load();
  EXPECT_TRUE(none.getStackGroups("10").empty());
}

}  // namespace
