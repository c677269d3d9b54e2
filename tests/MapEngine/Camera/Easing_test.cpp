/*
 * Runs the curves made by makeEasing for types 1 to 22 at the start, middle and end of one
 * movement. value() takes elapsed time, start value, change and duration, so the end is start plus
 * change, here 110.
 */
#include "MapEngine/MapViewEngine/Easing.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(EasingTest, CurvesAtStartMiddleAndEnd) {
  // From 10 by 100 over 1000 ms.
  const struct {
    uint32_t type;
    // For type 3 the middle is 10 + 100 x (1 - 0.5 x 0.5) = 85.
    double start, middle, end;
  } cases[] = {
      {1, 10, 60, 110},
      {2, 10, 103.75, 110},
      {3, 10, 85, 110},
      {4, 10, 106.875, 110},
      {5, 10, 97.5, 110},
      {6, 10, 35, 110},
      {7, 10, 60, 110},
      {8, 10, 22.5, 110},
      {9, 10, 60, 110},
      {10, 10, 16.25, 110},
      {11, 10, 60, 110},
      {12, 10, 13.125, 110},
      {13, 10, 60, 110},
      {14, 10, 39.289321881345245, 110},
      {15, 10, 80.71067811865476, 110},
      {16, 10, 60, 110},
      {17, 10.09765625, 13.125, 110},          // no special case at t = 0
      {18, 10, 106.875, 109.90234375},         // nor at t = d
      {19, 10.048828125, 60, 109.951171875},
      {20, 10, 23.397459621556135, 110},
      {21, 10, 96.60254037844386, 110},
      {22, 10, 60, 110},
  };
  for (const auto& c : cases) {
    auto e = makeEasing(c.type, 1000.0);
    ASSERT_TRUE(e) << c.type;
    EXPECT_EQ(e->getDuration(), 1000.0);
    EXPECT_NEAR(e->value(0, 10, 100, 1000), c.start, 1e-9) << c.type;
    EXPECT_NEAR(e->value(500, 10, 100, 1000), c.middle, 1e-9) << c.type;
    EXPECT_NEAR(e->value(1000, 10, 100, 1000), c.end, 1e-9) << c.type;
  }
  EXPECT_NEAR(makeEasing(1, 1000)->value(250, 0, 100, 1000), 25.0, 1e-12);
  // Types outside 1 to 22 give a null result, so callers must check before use.
  EXPECT_FALSE(makeEasing(0, 1000));
  EXPECT_FALSE(makeEasing(23, 1000));
}

}  // namespace
}  // namespace qel
