/*
 * Checks parseDateText against instants given as UTC seconds. The table of texts is parsed under
 * each zone in kTestZones, with the local zone switched for one pass of the loop: a text with an
 * offset must give the same instant everywhere, one without must move with the zone. Two further
 * tests cover texts that give no value and the second whose count is -1.
 */
#include "base/TimeUtil.h"

#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

namespace {

using qel::test::kTestZones;
using qel::test::ScopedTimeZone;

constexpr int64_t kJan15 = 1705276800;  // 2024-01-15T00:00:00Z
constexpr int64_t kJul01 = 1719792000;  // 2024-07-01T00:00:00Z

// Keeps a failed parse apart from every number, so that -1 stays usable as a real second.
std::optional<int64_t> secondsOf(const char* text) {
  auto t = qel::parseDateText(text);
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}

TEST(DateText, OffsetsAreAppliedAndLocalTimesKeepTheirTimeOfDay) {
  for (const auto& zone : kTestZones) {
    SCOPED_TRACE(zone.name);
    ScopedTimeZone tz(zone.name);
    // The expected values below are built from these offsets, so a zone that cannot be loaded
    // stops the test here instead of failing every local case.
    ASSERT_EQ(qel::test::localOffsetAt(kJan15), zone.winterOffset) << "zone data missing";
    ASSERT_EQ(qel::test::localOffsetAt(kJul01), zone.summerOffset) << "zone data missing";
    // Offsets count seconds east of UTC and are therefore subtracted: at +32400, 10:00 local is
    // 36000 - 32400 = 3600 seconds after midnight UTC.
    const struct {
      const char* text;
      int64_t utc;
    } cases[] = {
        // An offset names one instant whatever the local zone.
        {"2024-07-01T10:00:00+09:00", kJul01 + 1 * 3600},
        {"2024-07-01T10:00:00+0900", kJul01 + 1 * 3600},
        {"2024-07-01T10:00:00+09", kJul01 + 1 * 3600},
        {"2024-07-01T10:00:00Z", kJul01 + 10 * 3600},
        {"2024-01-15T10:00:00-05:30", kJan15 + 15 * 3600 + 30 * 60},
        {"2024-01-15T10:00:00+09:00 and more", kJan15 + 1 * 3600},
        // Without one, local wall-clock time with the season's daylight saving.
        {"2024-07-01T10:00:00", kJul01 + 10 * 3600 - zone.summerOffset},
        {"2024-01-15T10:00:00", kJan15 + 10 * 3600 - zone.winterOffset},
        {"2024-07-01", kJul01 - zone.summerOffset},
        {"2024-01-15", kJan15 - zone.winterOffset},
        {"2024-1-15", kJan15 - zone.winterOffset},
        // White space before the date's numbers is skipped.
        {" 2024-01-15", kJan15 - zone.winterOffset},
        {"\t\n 2024-07-01T10:00:00Z", kJul01 + 10 * 3600},
        {"2024- 1- 15", kJan15 - zone.winterOffset},
        // An incomplete time or offset leaves what was read before it.
        {"2024-07-01T10:00", kJul01 - zone.summerOffset},
        {"2024-07-01T10:00:00+9", kJul01 + 10 * 3600 - zone.summerOffset},
        {"2024-07-01Z", kJul01 - zone.summerOffset},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(secondsOf(c.text), std::optional<int64_t>(c.utc)) << c.text;
    }
  }
}

TEST(DateText, RejectsTextsThatDoNotStartWithADate) {
  // White space may precede a number but not a separator, hence the refusal of "2024 -07-01".
  for (const char* text : {"", "2024", "24-07-01", "2024-13-01", "2024-00-10", "2024-07-32", "2024-07-00",
                           "x2024-07-01", "2024/07/01", " ", " x2024-07-01", "2024 -07-01"}) {
    EXPECT_FALSE(qel::parseDateText(text).has_value()) << text;
  }
}

TEST(DateText, TheSecondBeforeTheEpochIsADate) {
  // mktime's error value is also this valid second.
  ScopedTimeZone tz("UTC");
  EXPECT_EQ(secondsOf("1969-12-31T23:59:59"), std::optional<int64_t>(-1));
  EXPECT_EQ(secondsOf("1969-12-31T23:59:59Z"), std::optional<int64_t>(-1));
}

}  // namespace
