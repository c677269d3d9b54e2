/*
 * Resolves feature properties against the rules of a stack style and checks the scaled styles, the
 * text used as cache key and the eviction order of the cache. A lookup reduces the properties to
 * those that the stack's conditions name, and that text together with the stack selects a cache
 * entry. On a miss the matching rule's style is copied and scaled. The fixture parses one sheet
 * for the stack tests, while the cache test works on bare keys.
 */
#include "MapEngine/MapViewEngine/QELStackStyle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"

namespace {

using qel::PropertyMap;

class QELStackStyleTest : public ::testing::Test {
 protected:
  // Stack 1 ends in a rule without a condition, so a lookup there finds a match whatever the
  // properties are. Both rules of stack 2 have conditions, which leaves room for a lookup that
  // matches nothing.
  void SetUp() override {
    ASSERT_TRUE(qel::parseStyleConfig(R"([{"style":"day","type":"map","styles":{
        "7":{"1":[{"priority":1,"condition":"$kind == 1","geometry":{"stroke-width":"2","stroke-dasharray":"200,3"},
                   "label":{"font-size":"10","placement":[{"offset-x":"1","gap-left":"2"}]}},
                  {"priority":2,"condition":"$kind == 2 or $name{*}","geometry":{"stroke-width":"4"}},
                  {"priority":9,"geometry":{"stroke-width":"9"}}],
             "2":[{"priority":1,"condition":"$kind == 1","geometry":{"stroke-width":"2"}},
                  {"priority":9,"condition":"$kind == 2","geometry":{"stroke-width":"9"}}]}}}])",
                                      styles_));
    ASSERT_EQ(styles_.size(), 1u);
  }
  const qel::StackStyle* stack(uint32_t code) { return styles_[0]->findStackStyle(7, code); }

  std::vector<std::unique_ptr<qel::MapStyle>> styles_;
  qel::FeatureStyleCache cache_;
};

TEST_F(QELStackStyleTest, ResolvesScalesAndCaches) {
  qel::QELStackStyle s(stack(1), styles_[0].get(), &cache_, 2.0f);
  auto a = s.getStyle({{"kind", int32_t(1)}, {"other", int32_t(5)}});
  auto b = s.getStyle({{"kind", int32_t(1)}, {"other", int32_t(6)}});
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());  // untested properties share one entry
  EXPECT_EQ(a->strokeWidth, 4.0f);
  EXPECT_EQ(a->strokeDashArray, (std::vector<uint8_t>{144, 6}));  // 400 wraps to 8 bits
  EXPECT_EQ(a->fontSize, 20.0f);
  EXPECT_EQ(a->placements[0].offsetX, 2.0f);
  EXPECT_EQ(a->placements[0].gapLeft, 4.0f);
  // A gap the sheet leaves out is NaN, and scaling must keep it so rather than turn it into a
  // number.
  EXPECT_TRUE(std::isnan(a->placements[0].gapTop));
  // The source rule keeps its own values.
  EXPECT_EQ(stack(1)->getRules()[0]->getStyle()->strokeWidth, 2.0f);

  auto none = s.getStyle({});
  auto none2 = s.getStyle({{"unrelated", std::string("x")}});
  EXPECT_EQ(none.get(), none2.get());
  // With no properties both conditions fail and the priority 9 rule applies: 9 times the scale 2
  // is 18.
  EXPECT_EQ(none->strokeWidth, 18.0f);

  // Two keys resolved by the same rule get distinct copies.
  auto k2 = s.getStyle({{"kind", int32_t(2)}});
  auto named = s.getStyle({{"name", std::string("n")}});
  EXPECT_NE(k2.get(), named.get());
  EXPECT_EQ(k2->strokeWidth, named->strokeWidth);
}

TEST_F(QELStackStyleTest, StackWithoutDefaultMatchReturnsEmptyButNeverCrashes) {
  qel::QELStackStyle s(stack(2), styles_[0].get(), &cache_, 1.0f);
  EXPECT_EQ(s.getStyle({{"kind", int32_t(2)}})->strokeWidth, 9.0f);
  // Same property values in another stack form another entry.
  qel::QELStackStyle s1(stack(1), styles_[0].get(), &cache_, 1.0f);
  auto a = s.getStyle({{"kind", int32_t(1)}});
  auto b = s1.getStyle({{"kind", int32_t(1)}});
  EXPECT_NE(a.get(), b.get());
  // No rule holds: the answer is the default style object itself.
  EXPECT_EQ(s.getStyle({{"kind", int32_t(3)}}).get(), s.getDefaultStyle().get());
  // Without a stack there is no default style to fall back on, so the result is an empty pointer.
  qel::QELStackStyle orphan(nullptr, nullptr, &cache_, 1.0f);
  EXPECT_FALSE(orphan.getStyle({}));
}

// Two property maps with equal key text would share a cache entry, and one feature would be drawn
// with the other's style. The pairs differ by a separator inside a value, a late decimal digit,
// the value's type or a single microsecond.
TEST_F(QELStackStyleTest, KeyTextIsExact) {
  const qel::StackStyle& st = *stack(1);
  struct Pair {
    PropertyMap a, b;
  } pairs[] = {
      {{{"name", std::string("a;kind=1")}}, {{"name", std::string("a")}, {"kind", int32_t(1)}}},
      {{{"kind", 1.0000001}}, {{"kind", 1.0000002}}},
      {{{"kind", int32_t(1)}}, {{"kind", uint32_t(1)}}},
      {{{"kind", qel::PropertyTime(std::chrono::microseconds(1))}},
       {{"kind", qel::PropertyTime(std::chrono::microseconds(2))}}},
      {{{"kind", std::string("1")}}, {{"kind", int32_t(1)}}},
  };
  for (const auto& p : pairs)
    EXPECT_NE(qel::QELStackStyle::propertyKeyText(st, p.a), qel::QELStackStyle::propertyKeyText(st, p.b));
  EXPECT_EQ(qel::QELStackStyle::propertyKeyText(st, {{"other", int32_t(1)}}), "");
}

TEST(FeatureStyleCache, EvictsLeastUsedAndNewestFirstAmongEquals) {
  qel::FeatureStyleCache cache(3);
  // The two numbers stay fixed, so entries differ by their text alone.
  auto key = [](const std::string& t) { return qel::FeatureStyleKey{1, 2, t}; };
  int resolved = 0;
  auto get = [&](const std::string& t) {
    return cache.getOrResolve(key(t), [&] {
      ++resolved;
      return std::make_shared<const qel::STYLE_INFO>();
    });
  };
  auto a = get("a");
  get("a");  // a: count 2
  get("b");  // count 1, older
  get("c");  // count 1, newest: first to go
  EXPECT_EQ(resolved, 3);
  get("d");  // evicts c
  EXPECT_EQ(cache.size(), 3u);
  // The survivors b and a are fetched before c, because fetching c again makes the full cache
  // evict another entry.
  resolved = 0;
  get("b");
  get("a");
  EXPECT_EQ(resolved, 0);
  EXPECT_EQ(get("a").get(), a.get());
  get("c");
  EXPECT_EQ(resolved, 1);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
