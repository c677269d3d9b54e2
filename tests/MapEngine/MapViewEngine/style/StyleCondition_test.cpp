/*
 * Parses rule conditions into expressions, evaluates them against feature properties and checks
 * the results, including type matching, dates and malformed text. Text passes through a parser
 * that also collects the property names it meets; the resulting condition is then evaluated
 * against a property map. Blank text matches everything, whereas text that fails to parse matches
 * nothing and is logged. Very long chains run on a small stack, and the date tests switch time
 * zones so that rule and feature dates are converted under the same one.
 */
#include "MapEngine/MapViewEngine/StyleCondition.h"

#include <gtest/gtest.h>

#include <ctime>

#include "MapEngine/Tile/TilePropertyDecoder.h"
#include "support/LogCapture.h"
#include "support/ScopedTimeZone.h"
#include "support/SmallStack.h"

namespace {

using qel::PropertyMap;
using qel::PropertyTime;

// Goes through mktime, so the result depends on the current time zone. Years count from 1900 and
// months from 0, so 2020-01-01 is stored as 120, 0, 1; the -1 leaves it to mktime to decide
// whether daylight saving applies. Seconds become microseconds at the end.
PropertyTime localMidnight(int y, int m, int d) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  return PropertyTime(std::chrono::microseconds(static_cast<int64_t>(mktime(&tm)) * 1000000));
}

struct Case {
  const char* condition;
  PropertyMap props;
  bool expected;
};

// The type of the operand text decides which property types can match. For instance, 3 equals a
// signed or an unsigned 3 but not the double 3.0, and the ordering test with 30 rejects an
// unsigned 40. A property that is absent or holds no value makes its comparison false. Text after
// a complete comparison that is no connective is ignored.
TEST(StyleCondition, EvaluationTable) {
  const Case cases[] = {
      {"", {}, true},
      {"   \t", {}, true},
      {"$kind == 3", {{"kind", int32_t(3)}}, true},
      {"$kind == 3", {{"kind", uint32_t(3)}}, true},
      {"$kind == 3", {{"kind", 3.0}}, false},
      {"$kind == 3", {{"other", int32_t(3)}}, false},
      {"$speed > 30", {{"speed", uint32_t(40)}}, false},
      {"$speed > 30", {{"speed", int32_t(40)}}, true},
      {"$speed > 30.0", {{"speed", int32_t(40)}}, false},
      {"$speed > 30.0", {{"speed", 40.5}}, true},
      {"$speed >= 40", {{"speed", int32_t(40)}}, true},
      {"$speed < 40", {{"speed", int32_t(40)}}, false},
      {"$speed <= 40", {{"speed", int32_t(40)}}, true},
      {"$name == abc", {{"name", std::string("abc")}}, true},
      {"$name == abc", {{"name", std::string("abd")}}, false},
      {"$name < abcd", {{"name", std::string("abc")}}, true},
      {"$name{abc}", {{"name", std::string("abc")}}, true},
      {"$name{ abc }", {{"name", std::string("abc")}}, true},
      {"$name{*}", {{"name", std::string("x")}}, true},
      {"$name{*}", {{"other", std::string("x")}}, false},
      {"$name{}", {{"name", std::string("")}}, true},
      {"$flag == true", {{"flag", true}}, false},  // "true" is a string
      {"$flag == true", {{"flag", std::string("true")}}, true},
      // Left to right with equal precedence: (a or b) and c.
      {"$a == 1 or $b == 2 and $c == 3", {{"a", int32_t(1)}}, false},
      {"$a == 1 or $b == 2 and $c == 3", {{"a", int32_t(1)}, {"c", int32_t(3)}}, true},
      {"$a == 1 garbage", {{"a", int32_t(1)}}, true},
      // The value right after the operator is the operand.
      {"$a==5", {{"a", int32_t(5)}}, true},
      {"$a==5", {{"a", true}}, false},
      {"$a==-5", {{"a", int32_t(-5)}}, true},
      {"$a ==  5", {{"a", int32_t(5)}}, true},
      {"$d >= 2020-01-01", {{"d", localMidnight(2020, 1, 1)}}, true},
      {"$d > 2020-01-01", {{"d", localMidnight(2020, 1, 1)}}, false},
      {"$d < 2020-01-02T00:00:00+09:00", {{"d", localMidnight(2020, 1, 1)}}, true},
      {"$start <= $$date_time", {{"start", localMidnight(2020, 1, 1)}}, true},
      {"$start >= $$date_time", {{"start", localMidnight(2020, 1, 1)}}, false},
      {"$n == 4294967297", {{"n", int32_t(1)}}, true},  // low 32 bits of the parsed number
      {"$x == 1", {{"x", std::monostate{}}}, false},
  };
  for (const Case& c : cases) {
    // A new parser for each row keeps names or state from one condition out of the next.
    qel::StyleConditionParser parser;
    qel::StyleCondition cond = qel::parseStyleCondition(c.condition, parser);
    EXPECT_EQ(cond.evaluate(&c.props), c.expected) << c.condition;
  }
}

// Long chains are evaluated and freed on a worker-sized stack, with the
// left-to-right meaning of the connectives and the early stop of each.
TEST(StyleCondition, LongChainsNeedNoDeepStack) {
  // At this length, evaluation or destruction that recursed once per term would exhaust the small
  // stack.
  const size_t terms = 200000;
  std::string allAnd = "$a == 1";
  for (size_t i = 1; i < terms; ++i) allAnd += " and $a == 1";
  // ((a or b) and a and a ... ) or c
  std::string mixed = "$a == 1 or $b == 1";
  // The loop starts at 2 because the text already holds two terms. With only b set, the first "or"
  // is true, the following "and" terms fail on the missing a, and the final c is missing too, so
  // the result is false.
  for (size_t i = 2; i < terms; ++i) mixed += " and $a == 1";
  mixed += " or $c == 1";
  const struct {
    const std::string* text;
    PropertyMap props;
    bool expected;
  } cases[] = {
      {&allAnd, {{"a", int32_t(1)}}, true},
      {&allAnd, {{"a", int32_t(2)}}, false},
      {&mixed, {{"a", int32_t(1)}}, true},
      {&mixed, {{"b", int32_t(1)}}, false},
      {&mixed, {{"c", int32_t(1)}}, true},
  };
  ASSERT_TRUE(qel::test::runOnSmallStack([&] {
    for (const auto& c : cases) {
      std::set<std::string> names;
      // The condition is declared inside the loop so that it is also destroyed on the small stack.
      qel::StyleCondition cond = qel::compileStyleCondition(*c.text, names);
      ASSERT_TRUE(cond.hasExpression());
      // The message shows 40 characters only, since the full text runs to megabytes.
      EXPECT_EQ(cond.evaluate(&c.props), c.expected) << c.text->substr(0, 40);
    }
  }));
}

TEST(StyleCondition, MalformedTextsFailAndNeverMatch) {
  const char* bad[] = {"$a != 1", "($a == 1)", "a == 1",  "$a == 1 and", "$$a == 1", "$ == 1",
                       "$a",      "$a ==",     "$a == $$", "$a{1",       "$a ~ 1",   "$a == 1 or or"};
  // The property satisfies "$a == 1", so a parser that kept the valid beginning of "$a == 1 and"
  // would match and fail the test.
  PropertyMap props{{"a", int32_t(1)}};
  for (const char* text : bad) {
    qel::test::LogCapture cap;
    qel::StyleConditionParser parser;
    qel::StyleCondition cond = qel::parseStyleCondition(text, parser);
    EXPECT_FALSE(cond.hasExpression()) << text;
    // A failed condition has to stay distinct from an empty one, which would match every feature.
    EXPECT_FALSE(cond.evaluate(&props)) << text;
    EXPECT_TRUE(cap.containsTag("StyleCondition", std::string("parsing error: ") + text)) << text;
  }
}

TEST(StyleCondition, NamesAreCollectedAlsoOnFailureAndNullMapIsFalse) {
  std::set<std::string> names;
  qel::compileStyleCondition("$b == 1 and $a{x}", names);
  qel::compileStyleCondition("$c == 1 and", names);
  // The name c comes from a text that fails after its first comparison, and it is still collected.
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c"}));

  qel::StyleConditionParser parser;
  // With a null map a property comparison is false, but blank text needs no properties and still
  // matches.
  EXPECT_FALSE(qel::parseStyleCondition("$a == 1", parser).evaluate(nullptr));
  EXPECT_TRUE(qel::parseStyleCondition(" ", parser).evaluate(nullptr));
}

TEST(StyleCondition, ValueConversion) {
  EXPECT_EQ(qel::convertValueText("-12").index(), qel::kPropertyInt32);
  EXPECT_EQ(qel::convertValueText("1.5").index(), qel::kPropertyDouble);
  EXPECT_EQ(qel::convertValueText("1e3").index(), qel::kPropertyDouble);
  EXPECT_EQ(qel::convertValueText("2021-05-06").index(), qel::kPropertyTime);
  EXPECT_EQ(qel::convertValueText("2021-05-06T10:20:30+09:00").index(), qel::kPropertyTime);
  // A text shaped like a date but with month 13 is no error; it stays a string.
  EXPECT_EQ(qel::convertValueText("2021-13-06").index(), qel::kPropertyString);
  EXPECT_EQ(qel::convertValueText("Abc").index(), qel::kPropertyString);
  // The zone offset of a condition's date is applied.
  EXPECT_EQ(std::get<PropertyTime>(qel::convertValueText("2021-05-06T10:20:30+09:00")),
            PropertyTime(std::chrono::seconds(1620264030)));  // 01:20:30 UTC
}

// A rule and a feature carrying the same date text agree in every zone and
// season; so do two texts that name the same instant.
TEST(StyleCondition, DatesOfRulesAndFeaturesAgreeInEveryZone) {
  // Texts without an offset are read in the local zone, so both sides must apply the same daylight
  // saving rule. Texts with an offset name a fixed instant: 10:00 at +09:00 is 01:00 UTC, which
  // equals the row written with Z and comes before 10:00 UTC.
  const struct {
    const char* feature;
    const char* condition;
    bool expected;
  } cases[] = {
      {"2024-07-01", "$start_date == 2024-07-01", true},
      {"2024-01-15", "$start_date == 2024-01-15", true},
      {"2024-07-01T10:00:00", "$start_date == 2024-07-01T10:00:00", true},
      {"2024-01-15T10:00:00", "$start_date == 2024-01-15T10:00:00", true},
      {"2024-07-01T10:00:00+09:00", "$start_date == 2024-07-01T10:00:00+09:00", true},
      {"2024-01-15T10:00:00+0900", "$start_date == 2024-01-15T10:00:00+0900", true},
      {"2024-07-01T10:00:00Z", "$start_date == 2024-07-01T10:00:00Z", true},
      {"2024-01-15T10:00:00Z", "$start_date == 2024-01-15T10:00:00Z", true},
      {"2024-07-01T10:00:00+09:00", "$start_date == 2024-07-01T01:00:00Z", true},
      {"2024-01-15T10:00:00+0900", "$start_date == 2024-01-15T01:00:00+00:00", true},
      {"2024-07-01T10:00:00+09:00", "$start_date == 2024-07-01T10:00:00Z", false},
      {"2024-07-01T10:00:00", "$start_date > 2024-07-01", true},
      {"2024-07-01T10:00:00+09:00", "$start_date < 2024-07-01T10:00:00Z", true},
  };
  for (const auto& zone : qel::test::kTestZones) {
    SCOPED_TRACE(zone.name);
    // The zone must be set before either text is converted, because conversion reads the local
    // zone.
    qel::test::ScopedTimeZone tz(zone.name);
    // 1719792000 is 2024-07-01 00:00 UTC, an instant in northern summer. If the zone data were
    // absent, the cases could run in another zone and pass without testing the intended one.
    ASSERT_EQ(qel::test::localOffsetAt(1719792000), zone.summerOffset) << "zone data missing";
    for (const auto& c : cases) {
      PropertyMap props;
      qel::getPropertyValue("start_date", c.feature, props);
      // A missing property would make each comparison false, and the row that expects false would
      // then pass for the wrong reason.
      ASSERT_EQ(props.count("start_date"), 1u) << c.feature;
      qel::StyleConditionParser parser;
      qel::StyleCondition cond = qel::parseStyleCondition(c.condition, parser);
      EXPECT_EQ(cond.evaluate(&props), c.expected) << c.feature << " against " << c.condition;
    }
  }
}

}  // namespace
