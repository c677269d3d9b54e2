/*
 * Parses style sheet text into map styles and checks which elements survive, how rules are ordered
 * and how each value is converted. Small helpers wrap rule text into a sheet with one stack and
 * fetch the style of its first rule. A sheet fails as a whole only when its file, its JSON or its
 * root is wrong; a faulty element is dropped while the parse still succeeds. Most values must be
 * strings, and unreadable ones fall back to defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"
#include "support/LogCapture.h"

namespace {

using qel::MapStyle;
using qel::STYLE_INFO;
using Styles = std::vector<std::unique_ptr<MapStyle>>;

// One map style "day"/"map" whose layer 12, stack 3 has the rules given.
std::string sheetWithRules(const std::string& rules) {
  // Several rules are passed as one comma-separated text, since it is placed inside the JSON array
  // as it is.
  return R"([{"style":"day","type":"map","styles":{"12":{"3":[)" + rules + "]}}}]";
}

// The pointer refers to a style owned by the given list, so it is valid only while that list
// lives. Null stands for a dropped element, a missing stack or an empty rule list.
const STYLE_INFO* onlyRuleStyle(const Styles& styles) {
  if (styles.size() != 1) return nullptr;
  const qel::StackStyle* stack = styles[0]->findStackStyle(12, 3);
  return stack && !stack->getRules().empty() ? stack->getRules()[0]->getStyle() : nullptr;
}

Styles parse(const std::string& text) {
  Styles out;
  EXPECT_TRUE(qel::parseStyleConfig(text, out)) << text;
  return out;
}

TEST(StyleSheet, DocumentShape) {
  qel::test::LogCapture cap;
  Styles out;
  EXPECT_TRUE(qel::parseStyleConfig("[]", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(qel::parseStyleConfig("{}", out));
  EXPECT_TRUE(cap.containsTag("StyleConfigurationParser", "root is not an array."));
  EXPECT_FALSE(qel::parseStyleConfig("[{\"style\":", out));
  EXPECT_TRUE(cap.containsTag("StyleConfigurationParser", "failed to parse style config!"));
  EXPECT_FALSE(qel::loadStyleConfigFile("/nonexistent/style.json", out));
  EXPECT_TRUE(cap.containsTag("StyleConfigurationParser", "failed to open style config: /nonexistent/style.json"));
  // None of the failed calls may leave a partial style in the output list.
  EXPECT_TRUE(out.empty());
}

TEST(StyleSheet, MapStyleElementsDroppedOrKept) {
  // A fault at a deeper level drops the whole map style, as with a rule that is the number 1. Keys
  // are read from their leading digits and must not give zero, so "12ab" is kept while "x1" and
  // "0" are refused.
  struct Case {
    const char* element;
    bool kept;
  } cases[] = {
      {R"({"style":"a","type":"t","styles":{}})", true},
      {R"({"style":"","type":"t","styles":{}})", false},
      {R"({"style":"a","styles":{}})", false},
      {R"({"style":"a","type":"t"})", false},
      {R"({"style":"a","type":"t","styles":[]})", false},
      {R"({"style":"a","type":"t","styles":{"0":{}}})", false},
      {R"({"style":"a","type":"t","styles":{"x1":{}}})", false},
      {R"({"style":"a","type":"t","styles":{"12ab":{}}})", true},
      {R"({"style":"a","type":"t","styles":{"12":[]}})", false},
      {R"({"style":"a","type":"t","styles":{"12":{"3":{}}}})", false},
      {R"({"style":"a","type":"t","styles":{"12":{"3":[1]}}})", false},
      {R"({"style":"a","type":"t","styles":{"12":{"3":[]}}})", true},
      {R"(5)", false},
  };
  for (const auto& c : cases) {
    Styles out = parse(std::string("[") + c.element + "]");
    EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << c.element;
  }
  Styles out = parse(R"([{"style":"a","type":"t","styles":{"12":{"3":[]}}}])");
  ASSERT_EQ(out.size(), 1u);
  // An empty rule list is valid and keeps the map style, but it creates no stack to be found.
  EXPECT_EQ(out[0]->findStackStyle(12, 3), nullptr);
}

TEST(StyleSheet, RuleOrderPriorityAndDefault) {
  Styles out = parse(sheetWithRules(
      R"({"priority":5,"condition":"$k == 5","geometry":{"stroke-width":"5"}},
         {"geometry":{"stroke-width":"9999"}},
         {"priority":1,"condition":"$k == 1","geometry":{"stroke-width":"1"}},
         {"priority":-1,"geometry":{"stroke-width":"-1"}},
         {"priority":70000,"geometry":{"stroke-width":"70000"}},
         {"priority":"3","geometry":{"stroke-width":"3"}})"));
  ASSERT_EQ(out.size(), 1u);
  const qel::StackStyle* stack = out[0]->findStackStyle(12, 3);
  ASSERT_NE(stack, nullptr);
  std::vector<int> priorities;
  for (const auto& r : stack->getRules()) priorities.push_back(r->getPriority());
  // Rules are sorted by rising priority. A missing, negative or string priority becomes 9999, and
  // 70000 keeps its low 16 bits, 70000 - 65536 = 4464.
  EXPECT_EQ(priorities, (std::vector<int>{1, 5, 4464, 9999, 9999, 9999}));
  // Two conditions name k, but the key list holds it once.
  EXPECT_EQ(stack->getPropertyKeys(), (std::vector<std::string>{"k"}));
  qel::PropertyMap k5{{"k", int32_t(5)}};
  EXPECT_EQ(stack->findRule(&k5)->getStyle()->strokeWidth, 5.0f);
  // Without properties the rules with priorities 1 and 5 fail, so the first unconditional one in
  // order is chosen.
  EXPECT_EQ(stack->findRule(nullptr)->getPriority(), 4464);
  // The default style comes from the last rule in sorted order, not from the first unconditional
  // one.
  EXPECT_EQ(stack->getDefaultStyle()->strokeWidth, stack->getRules().back()->getStyle()->strokeWidth);
}

TEST(StyleSheet, GeometryValues) {
  // Returns a copy because the parsed styles are destroyed when the lambda ends. The fallback
  // object lets the remaining checks run after a parse that gave no rule.
  auto styleOf = [](const std::string& geometry) {
    Styles out = parse(sheetWithRules("{\"geometry\":" + geometry + "}"));
    const STYLE_INFO* s = onlyRuleStyle(out);
    EXPECT_NE(s, nullptr) << geometry;
    return s ? *s : STYLE_INFO();
  };
  using C = qel::Color<unsigned char>;
  EXPECT_EQ(styleOf(R"({"fill":"#FF8000"})").fillColor, (C{255, 128, 0, 255}));
  // Eight digits are alpha, red, green, blue: the alpha is dropped and the colour opaque.
  EXPECT_EQ(styleOf(R"({"fill":"#FF800080"})").fillColor, (C{128, 0, 128, 255}));
  // An empty colour text gives half-transparent grey, a missing key leaves all channels zero, and
  // an unknown name gives opaque black.
  EXPECT_EQ(styleOf(R"({"fill":""})").fillColor, (C{128, 128, 128, 128}));
  // A buffer without a stroke colour also sets the stroke colour to that grey.
  EXPECT_EQ(styleOf(R"({"buffer":"1"})").strokeColor, (C{128, 128, 128, 128}));
  EXPECT_EQ(styleOf(R"({})").fillColor, (C{0, 0, 0, 0}));
  EXPECT_EQ(styleOf(R"({"fill":"blue"})").fillColor, (C{0, 0, 0, 255}));
  // A JSON number is ignored here; the same width given as a string is accepted on the next line.
  EXPECT_EQ(styleOf(R"({"stroke-width":3})").strokeWidth, 0.0f);
  EXPECT_EQ(styleOf(R"({"stroke-width":"3"})").strokeWidth, 3.0f);
  // At most four dash entries are kept, so the fifth value, 8, is dropped.
  EXPECT_EQ(styleOf(R"({"stroke-dasharray":"4,2,4,2,8"})").strokeDashArray, (std::vector<uint8_t>{4, 2, 4, 2}));
  // Dash lengths are stored in 8 bits: 300 - 256 = 44.
  EXPECT_EQ(styleOf(R"({"stroke-dasharray":"300"})").strokeDashArray, (std::vector<uint8_t>{44}));
  // The empty text after the trailing comma counts as an entry of 0.
  EXPECT_EQ(styleOf(R"({"stroke-dasharray":"4,"})").strokeDashArray, (std::vector<uint8_t>{4, 0}));
  EXPECT_EQ(styleOf(R"({"stroke-miterlimit":"4"})").strokeMiterLimit, 1.0f);
  EXPECT_EQ(styleOf(R"({"stroke-miterlimt":"4"})").strokeMiterLimit, 4.0f);
  EXPECT_EQ(styleOf(R"({"stroke-linecap":"round","fill-rule":"evenodd"})").strokeLineCap, 1);
  EXPECT_FALSE(styleOf(R"({"display":"off"})").display);
  EXPECT_EQ(styleOf(R"({"model-wall-color":""})").modelWallColor, (C{128, 128, 128, 128}));
  STYLE_INFO p = styleOf(R"({"stroke-pattern-icon":"PKG:arrow"})");
  // The text is split at the colon into package and icon name.
  EXPECT_EQ(p.strokePatternPackage, "PKG");
  EXPECT_EQ(p.strokePatternIcon, "arrow");
  EXPECT_EQ(styleOf(R"({})").modelOpacity, 1.0f);
}

TEST(StyleSheet, LabelIconAndPoiValues) {
  Styles out = parse(sheetWithRules(R"({
      "label":{"font-size":"14","font-weight":"700","font-style":"italic","scale-policy":"icon",
               "enable-style-level":"true","min-level":"7","max-level":"15","poi-keep-upright":"false",
               "placement":[{"align-x":"right","align-y":"top","offset-x":"2","gap-left":"3","gap-right":"center"},
                            5, {"gap-right":"4"}]},
      "icon":{"icon":"POI:bank","align-x":"center","width":"16","display":"on","scale-policy":"blocked",
              "poi-rotation-alignment":"map"},
      "poi":{"pitch-alignment":"map"}})"));
  const STYLE_INFO* s = onlyRuleStyle(out);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fontSize, 14.0f);
  EXPECT_EQ(s->fontWeight, 700.0f);
  EXPECT_EQ(s->fontStyle, 2);
  // Label and icon each have their own scale policy, so "icon" on the label and "blocked" on the
  // icon set separate flags.
  EXPECT_TRUE(s->labelScaleWithIcon);
  EXPECT_FALSE(s->labelScaleBlocked);
  EXPECT_TRUE(s->styleLevelEnabled);
  EXPECT_EQ(s->minLevel, 7);
  EXPECT_EQ(s->maxLevel, 15);
  EXPECT_FALSE(s->keepUpright);
  // The plain number in the middle of the placement list is skipped, so the third element ends up
  // at index 1.
  ASSERT_EQ(s->placements.size(), 2u);
  EXPECT_EQ(s->placements[0].alignX, qel::kAlignRight);
  EXPECT_EQ(s->placements[0].alignY, qel::kAlignTop);
  EXPECT_EQ(s->placements[0].offsetX, 2.0f);
  EXPECT_EQ(s->placements[0].gapLeft, 3.0f);
  EXPECT_TRUE(std::isnan(s->placements[0].gapTop));
  // The word "center" as right gap sets the justification to 0.5. A numeric gap, as in the second
  // placement, leaves the justification NaN.
  EXPECT_EQ(s->placements[0].justify, 0.5f);
  EXPECT_EQ(s->placements[1].gapRight, 4.0f);
  EXPECT_TRUE(std::isnan(s->placements[1].justify));
  EXPECT_EQ(s->iconPackage, "POI");
  EXPECT_EQ(s->iconName, "bank");
  EXPECT_EQ(s->iconAlignX, qel::kAlignCenter);
  EXPECT_EQ(s->iconWidth, 16.0f);
  EXPECT_TRUE(s->iconDisplay);
  EXPECT_TRUE(s->iconScaleBlocked);
  EXPECT_EQ(s->rotationAlignment, "map");
  // The pitch alignment comes from the "poi" section, whereas the rotation alignment above was
  // given under "icon".
  EXPECT_EQ(s->pitchAlignment, "map");
  EXPECT_EQ(s->fontStretch, 0);
}

TEST(StyleSheet, PropertiesReplacerAndFirstPairWins) {
  Styles out = parse(R"([{"style":"a","type":"t",
      "properties":{"mapResourcePackageCode":"PKG","n":5,"replaceLandmarkPackageCode":"A:B,,C,A:X"},
      "styles":{"1":{"2":[{"geometry":{"stroke-width":"1"}}]}, "1 ":{"2":[{"geometry":{"stroke-width":"2"}}]}}}])");
  ASSERT_EQ(out.size(), 1u);
  std::string v;
  EXPECT_TRUE(out[0]->getProperty("mapResourcePackageCode", v));
  EXPECT_EQ(v, "PKG");
  EXPECT_FALSE(out[0]->getProperty("n", v));
  // A failed lookup also clears the output string, so the "PKG" from the earlier call does not
  // remain.
  EXPECT_EQ(v, "");
  const qel::PackageCodeReplacer& r = out[0]->getPackageCodeReplacer();
  // The list "A:B,,C,A:X" yields one replacement: the first pair for A wins, while the empty entry
  // and the C without a colon add nothing. A code without a pair is returned unchanged.
  EXPECT_EQ(r.replace("A"), "B");
  EXPECT_EQ(r.replace("C"), "C");
  // The keys "1" and "1 " both read as layer 1, and the stack found first in the sheet is the one
  // kept.
  EXPECT_EQ(out[0]->findStackStyle(1, 2)->getRules()[0]->getStyle()->strokeWidth, 1.0f);
}

// A stack counts as dashed when a rule has a nonzero buffer together with a dash array or a
// pattern icon; the dash array with buffer 0 does not count. An opacity of 0.5 makes it
// translucent, while "1" and "1.0" do not.
TEST(StyleSheet, StackFlags) {
  struct Case {
    const char* rules;
    bool dashed;
    bool translucent;
  } cases[] = {
      {R"({"geometry":{"buffer":"2","stroke-dasharray":"4,2"}})", true, false},
      {R"({"geometry":{"buffer":"0","stroke-dasharray":"4,2"}})", false, false},
      {R"({"geometry":{"buffer":"2","stroke-pattern-icon":"P:i"}})", true, false},
      {R"({"geometry":{"fill-opacity":"0.5"}})", false, true},
      {R"({"geometry":{"stroke-opacity":"1.0"}},{"geometry":{"fill-opacity":"1"}})", false, false},
  };
  for (const auto& c : cases) {
    Styles out = parse(sheetWithRules(c.rules));
    ASSERT_EQ(out.size(), 1u) << c.rules;
    const qel::StackStyle* stack = out[0]->findStackStyle(12, 3);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->isDashed(), c.dashed) << c.rules;
    EXPECT_EQ(stack->isTranslucent(), c.translucent) << c.rules;
  }
}

TEST(StyleSheet, StyleInfoIdentityAndPlacementDefaults) {
  STYLE_INFO a;
  STYLE_INFO b;
  // New styles take consecutive ids, so nothing may construct another one between these two. A
  // copy keeps the id of its source.
  EXPECT_EQ(b.id, a.id + 1);
  STYLE_INFO c = a;
  EXPECT_EQ(c.id, a.id);
  qel::LabelPlacement p(1, 4, 2.0f, 3.0f);
  // The four-argument constructor leaves the gaps and the justification unset, which is marked by
  // NaN because 0 would be a real value.
  EXPECT_TRUE(std::isnan(p.gapLeft) && std::isnan(p.gapBottom) && std::isnan(p.justify));
}

}  // namespace
