/*
 * Checks ViewQuad on one 10 by 10 square with a corner at the origin: which points it holds, which
 * boxes and rectangles it overlaps, and where it cuts a segment. Points on the border count as
 * inside, and a box that shares only an edge counts as overlapping.
 */
#include "MapEngine/ServiceLayer/ViewQuad.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

ViewQuad square() {
  ViewQuad q;
  // The corners follow the border round; swapping two neighbours would give a crossed shape
  // instead of a square.
  const Vector2<double> c[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  q.set(c);
  return q;
}

TEST(ViewQuadTest, ContainsPoint) {
  const ViewQuad q = square();
  const struct {
    Vector2<double> p;
    bool inside;
  } cases[] = {{{5, 5}, true}, {{15, 5}, false}, {{10, 5}, true}, {{0, 0}, true}, {{5, -0.1}, false}, {{-1, 11}, false}};
  for (const auto& c : cases) EXPECT_EQ(q.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_TRUE(q.containsPoint(5.0f, 5.0f));
}

TEST(ViewQuadTest, NeverSetQuad) {
  // With no corners set the two queries differ: even a huge box does not overlap, yet the point is
  // contained.
  ViewQuad q;
  EXPECT_FALSE(q.intersectsBox(-1e9, 1e9, 1e9, -1e9));
  EXPECT_TRUE(q.containsPoint(Vector2<double>(123.0, -4.0)));
}

TEST(ViewQuadTest, BoxAndRectOverlap) {
  const ViewQuad q = square();
  const struct {
    double minX, maxX, maxY, minY;
    bool overlaps;
  } boxes[] = {
      {2, 3, 3, 2, true},        // inside
      {-5, 15, 15, -5, true},    // holds the whole quad, no corner inside, no edge crossing
      {8, 20, 20, 8, true},      // corner overlap
      {-5, 15, 6, 4, true},      // band through the middle: edges cross
      {11, 20, 20, 11, false},   // outside
      {10, 20, 5, 0, true},      // touching along an edge
  };
  for (const auto& b : boxes) {
    EXPECT_EQ(q.intersectsBox(b.minX, b.maxX, b.maxY, b.minY), b.overlaps) << b.minX << "," << b.minY;
    // The table holds whole numbers only, so the casts lose nothing and both calls must agree.
    EXPECT_EQ(q.intersectsIntRect(int32_t(b.minX), int32_t(b.maxX), int32_t(b.maxY), int32_t(b.minY)), b.overlaps);
  }
  // Start 12 with size -4 covers 8 to 12 on both axes, which reaches the square's corner at 10.
  EXPECT_TRUE(q.intersectsRect(12, 12, -4, -4));  // negative sizes are normalised
  EXPECT_TRUE(q.overlapsRect(2, 2, 3, 3));        // rectangle inside: corner test
  EXPECT_TRUE(q.overlapsRect(-5, -5, 20, 20));    // quad corner inside the rectangle
  EXPECT_FALSE(q.overlapsRect(20, 20, 5, 5));
}

TEST(ViewQuadTest, SegmentsAndClipping) {
  Vector2<float> hit;
  EXPECT_FALSE(segmentIntersection({0, 0}, {10, 0}, {0, 1}, {10, 1}, &hit));   // parallel
  EXPECT_FALSE(segmentIntersection({0, 0}, {10, 0}, {5, 0}, {15, 0}, &hit));   // collinear
  EXPECT_TRUE(segmentIntersection({0, 0}, {10, 0}, {10, 0}, {10, 5}, &hit));   // meeting at an end
  EXPECT_FLOAT_EQ(hit.x, 10.0f);
  EXPECT_FLOAT_EQ(hit.y, 0.0f);

  const ViewQuad q = square();
  Vector2<float> nearHit{-1, -1}, farHit{-1, -1};
  ASSERT_TRUE(q.clipSegment({-5, 5}, {15, 5}, &nearHit, &farHit));
  EXPECT_FLOAT_EQ(nearHit.x, 0.0f);
  EXPECT_FLOAT_EQ(farHit.x, 10.0f);
  // Near and far follow the segment's direction, so the reversed segment meets x = 10 first.
  ASSERT_TRUE(q.clipSegment({15, 5}, {-5, 5}, &nearHit, &farHit));
  EXPECT_FLOAT_EQ(nearHit.x, 10.0f);
  EXPECT_FALSE(q.clipSegment({20, 20}, {30, 30}, &nearHit, nullptr));
  EXPECT_TRUE(q.segmentCrosses({-5, 5}, {5, 5}));
  // A segment wholly inside meets no edge, so it does not cross.
  EXPECT_FALSE(q.segmentCrosses({2, 2}, {3, 3}));
}

}  // namespace
}  // namespace qel
