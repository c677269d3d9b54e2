#include "MapEngine/Util/LineTessellator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "MapEngine/Util/ClosedLineStrip.h"
#include "MapEngine/Util/DirectionIndicatorGeometry.h"
#include "MapEngine/Util/RouteLineTessellator.h"

using namespace qel;
using V2 = Vector2<float>;

namespace {

struct Stroke {
  bool ok;
  std::vector<V2> pos, ext;
  std::vector<Vector2<double>> tex;
};

Stroke line(const std::vector<V2>& pts, int startCap, int endCap, int join) {
  Stroke r;
  r.ok = LineTessellator(pts, startCap, endCap, join, r.pos, r.ext, &r.tex);
  return r;
}

Stroke route(const std::vector<V2>& pts, int startCap, int endCap, std::vector<uint32_t>* table = nullptr) {
  Stroke r;
  RouteLineTessellator t;
  r.ok = t.tessellate(pts, startCap, endCap, 1, r.pos, r.ext, &r.tex, table);
  EXPECT_EQ(t.firstIndex, r.ok ? -1 : -1);
  return r;
}

}  // namespace

TEST(LineTessellator, VertexCounts) {
  struct Case {
    const char* name;
    std::vector<V2> pts;
    int startCap, endCap, join;
    size_t vertices;
  } cases[] = {
      {"square caps", {{0, 0}, {100, 0}}, 2, 2, 1, 24},
      {"round caps", {{0, 0}, {100, 0}}, 1, 1, 1, 28},
      {"butt caps", {{0, 0}, {100, 0}}, 0, 0, 1, 4},
      {"arrow end", {{0, 0}, {100, 0}}, 3, 3, 1, 6},
      {"unknown caps", {{0, 0}, {100, 0}}, 7, 7, 1, 0},
      {"straight middle: miter", {{0, 0}, {50, 0}, {100, 0}}, 0, 0, 1, 6},
      // right angle, long segments: 5 before, inner shift (2 pairs), 5 after
      {"right angle round", {{0, 0}, {100, 0}, {100, 100}}, 0, 0, 1, 4 + 2 + 4 + 2},
      {"right angle miter", {{0, 0}, {100, 0}, {100, 100}}, 0, 0, 0, 4 + 2 + 2 + 2},
      {"right angle short segments", {{0, 0}, {8, 0}, {8, 8}}, 0, 0, 1, 4 + 4},
      {"reversal", {{0, 0}, {100, 0}, {0, 0}}, 0, 0, 1, 4 + 2 + 4 + 2},
      {"repeated points", {{0, 0}, {0, 0}, {50, 0}, {50, 0}, {100, 0}, {100, 0}}, 0, 0, 1, 6},
  };
  for (const auto& c : cases) {
    Stroke r = line(c.pts, c.startCap, c.endCap, c.join);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.pos.size(), c.vertices) << c.name;
    EXPECT_EQ(r.ext.size(), c.vertices) << c.name;
  }
}

TEST(LineTessellator, DistancesAndJoins) {
  Stroke r = line({{0, 0}, {100, 0}}, 2, 2, 1);
  ASSERT_EQ(r.tex.size(), 24u);
  EXPECT_EQ(r.tex[0].y, 0);
  EXPECT_EQ(r.tex[23].y, 100);
  EXPECT_EQ(r.tex[10].x, 0);   // the start pair
  EXPECT_EQ(r.tex[11].x, 1);
  EXPECT_EQ(r.ext[10], V2(0, 1));
  EXPECT_EQ(r.ext[11], V2(0, -1));

  // Sharp corner: v at every cross-section still equals the length along the line.
  Stroke s = line({{0, 0}, {100, 0}, {100, 100}}, 0, 0, 1);
  ASSERT_EQ(s.tex.size(), 12u);
  EXPECT_EQ(s.pos[2], V2(95, 0));
  EXPECT_NEAR(s.tex[2].y, 95, 1e-9);
  EXPECT_NEAR(s.tex[4].y, 100, 1e-9);
  EXPECT_EQ(s.pos[8], V2(100, 5));
  EXPECT_NEAR(s.tex[8].y, 105, 1e-9);
  EXPECT_NEAR(s.tex[11].y, 200, 1e-9);
  // Inner shift on a left turn: the inner (left) vertices meet at the miter point.
  V2 innerA = s.ext[4], innerB = s.ext[6];
  EXPECT_NEAR(innerA.x, -1, 1e-5);
  EXPECT_NEAR(innerA.y, 1, 1e-5);
  EXPECT_NEAR(innerB.x, -1, 1e-5);
  EXPECT_NEAR(innerB.y, 1, 1e-5);

  // A reversal takes the crossed join's F > 100 branch: pairs with -n_cur and n_cur.
  Stroke rev = line({{0, 0}, {100, 0}, {0, 0}}, 0, 0, 1);
  ASSERT_EQ(rev.pos.size(), 12u);
  EXPECT_EQ(rev.pos[4], V2(100, 0));
  EXPECT_EQ(rev.ext[4], V2(0, 1));  // -n_cur, n_cur = (0, -1)

  std::vector<V2> out, ext;
  EXPECT_FALSE(LineTessellator(std::vector<V2>{{3, 3}, {3, 3}, {3, 3}}, 2, 2, 1, out, ext, nullptr));
  EXPECT_FALSE(LineTessellator({}, 2, 2, 1, out, ext, nullptr));
  EXPECT_TRUE(out.empty());
}

// Lines that turn back almost onto themselves, in tile-range coordinates: rounding
// must not turn a reversal into a miter. With the joins every caller uses (round)
// and the miter join no extrusion is longer than two half-widths.
TEST(LineTessellator, NearReversalsStayWithinTwoHalfWidths) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / float(1u << 24);
  };
  int tooLong = 0;
  for (int i = 0; i < 4000; ++i) {
    V2 a(next() * 16383, next() * 16383), b(next() * 16383, next() * 16383);
    // Back towards a, landing a tiny bit off the first segment.
    const float t = 0.2f + next() * 0.6f;
    V2 c(b.x + (a.x - b.x) * t + (next() - 0.5f) * 1e-3f, b.y + (a.y - b.y) * t + (next() - 0.5f) * 1e-3f);
    for (int join : {0, 1}) {
      Stroke r = line({a, b, c}, 2, 2, join);
      ASSERT_TRUE(r.ok);
      for (const V2& e : r.ext) {
        const float len = std::sqrt(e.x * e.x + e.y * e.y);
        if (!(len <= 2.001f)) ++tooLong;
      }
    }
  }
  EXPECT_EQ(tooLong, 0);
}

// The bevel join at a point where the line goes straight on has no crossing to
// build: plain cross-sections, never a division by zero.
TEST(LineTessellator, BevelAtAStraightPointIsFinite) {
  Stroke r = line({{0, 0}, {50, 0}, {100, 0}}, 0, 0, 2);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.ext.size(), 8u);
  for (const V2& e : r.ext) {
    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y));
    EXPECT_NEAR(std::fabs(e.y), 1.0f, 1e-6);
  }
}

TEST(RouteLineTessellator, CountsAndTable) {
  Stroke straight = route({{0, 0}, {100, 0}}, 1, 1);
  ASSERT_TRUE(straight.ok);
  ASSERT_EQ(straight.pos.size(), 24u);
  EXPECT_EQ(straight.tex[12].y, 100);
  EXPECT_EQ(straight.tex[13].y, 100);
  EXPECT_EQ(straight.tex[0], Vector2<double>(1, 0));    // rim
  EXPECT_EQ(straight.tex[3], Vector2<double>(0.5, 0));  // centre

  // Right angle: pair, three pie slices, pair at the corner.
  Stroke corner = route({{0, 0}, {100, 0}, {100, 100}}, 0, 0);
  EXPECT_EQ(corner.pos.size(), 2u + 2 + 6 + 2 + 2);
  // 150 degree turn: pair, round fan, one vertex, pair.
  Stroke sharp = route({{0, 0}, {100, 0}, {100 - 86.6f, 50}}, 0, 0);
  EXPECT_EQ(sharp.pos.size(), 2u + 2 + 10 + 1 + 2 + 2);

  std::vector<uint32_t> table;
  Stroke t = route({{0, 0}, {0, 0}, {50, 0}, {100, 0}, {100, 0}}, 1, 1, &table);
  ASSERT_TRUE(t.ok);
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0], 0u);   // the skipped leading point
  EXPECT_EQ(table[1], 0u);   // the first kept point
  EXPECT_EQ(table[2], 12u);  // after the start fan and pair
  EXPECT_EQ(table[4], t.pos.size());  // the trailing duplicate: no vertices of its own
  EXPECT_EQ(table.back(), t.pos.size());  // closed by the vertex count

  std::vector<uint32_t> plain;
  route({{0, 0}, {50, 0}, {100, 0}}, 1, 1, &plain);
  EXPECT_EQ(plain.size(), 4u);

  std::vector<V2> out, ext;
  RouteLineTessellator rt;
  EXPECT_FALSE(rt.tessellate({{1, 1}, {1, 1}}, 1, 1, 1, out, ext, nullptr, nullptr));
}

TEST(RouteLineTessellator, SliceFractionsAreCorrected) {
  // On a right angle the slices at 1/4 and 3/4 are pulled toward the middle.
  Stroke corner = route({{0, 0}, {100, 0}, {100, 100}}, 0, 0);
  ASSERT_EQ(corner.pos.size(), 14u);
  // Left turn: each slice is a copy of the left vertex, then P with -s; s turns from
  // (0, 1) at 90 degrees to (-1, 0) at 180.
  auto offset = [&](int i) {
    V2 s = -corner.ext[i];
    EXPECT_NEAR(std::hypot(s.x, s.y), 1, 1e-5);
    return std::atan2(s.y, s.x) * 180 / M_PI - 90;
  };
  double a1 = offset(5), a2 = offset(7), a3 = offset(9);
  EXPECT_NEAR(a2, 45, 1e-4);  // the half-way slice keeps f = 0.5
  EXPECT_NEAR(a1 + a3, 90, 1e-3);
  // The plain blend at f = 1/4 would sit at 18.43 degrees; the corrected one is near 22.5.
  EXPECT_GT(a1, 19.5);
  EXPECT_NEAR(a1, 22.5, 1.0);
}

TEST(DirectionIndicatorGeometry, IconsOnWholeIntervals) {
  DirectionIndicatorGeometry g;
  std::vector<V2> pts = {{0, 0}, {200, 0}, {200, 300}};
  std::vector<double> dist = {250, 450, 750};
  g.build(pts, dist, 0, 2, 10, 100);
  ASSERT_FALSE(g.icons.empty());
  EXPECT_EQ(g.icons[0].segment, 0);
  EXPECT_DOUBLE_EQ(g.icons[0].distance, 300 - 5);
  // 300, 400 on the first segment; 500, 600, 700 on the second.
  ASSERT_EQ(g.icons.size(), 5u);
  EXPECT_EQ(g.icons[2].segment, 1);
  EXPECT_DOUBLE_EQ(g.icons[2].distance, 500 - 5);
  ASSERT_EQ(g.positions.size(), 20u);
  EXPECT_EQ(g.positions[0], V2(45, -5));
  EXPECT_EQ(g.positions[3], V2(55, 5));
  EXPECT_EQ(g.texCoords[0], V2(0, 1));
  EXPECT_EQ(g.texCoords[3], V2(1, 0));

  g.build(pts, dist, 2, 2, 10, 100);
  EXPECT_TRUE(g.icons.empty());
  g.build(pts, dist, 0, 9, 10, 0);  // no interval: nothing, and no endless loop
  EXPECT_TRUE(g.positions.empty());
  g.build(pts, dist, 0, 9, 10, 100);  // an end past the points is clipped
  EXPECT_EQ(g.icons.size(), 5u);
  g.build(pts, dist, 0, 2, 10, 1e-4f);  // a tiny interval stops at the icon limit
  EXPECT_EQ(g.icons.size(), DirectionIndicatorGeometry::kMaxIcons);
  EXPECT_EQ(g.positions.size(), 4 * DirectionIndicatorGeometry::kMaxIcons);
  EXPECT_EQ(g.icons.back().segment, 0);
}

TEST(DirectionIndicatorGeometry, SizesAndIntervalsThatAreNotFiniteGiveNoIcons) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float size, interval;
    bool icons;
  } cases[] = {
      {"plain", 10, 100, true},
      {"NaN size", nan, 100, false},
      {"infinite size", inf, 100, false},
      {"negative infinite size", -inf, 100, false},
      {"infinite interval", 10, inf, false},
      {"NaN interval", 10, nan, false},
      {"size at the float limit", std::numeric_limits<float>::max(), 100, true},
  };
  const std::vector<V2> pts = {{0, 0}, {200, 0}, {200, 300}};
  const std::vector<double> dist = {250, 450, 750};
  for (const Case& c : cases) {
    DirectionIndicatorGeometry g;
    g.build(pts, dist, 0, 2, c.size, c.interval);
    EXPECT_EQ(!g.icons.empty(), c.icons) << c.name;
    EXPECT_EQ(g.positions.size(), 4 * g.icons.size()) << c.name;
    for (const V2& p : g.positions) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
  }
}

TEST(RouteLineTessellator, TinySegmentsKeepUnitNormals) {
  // A right angle of two segments of length s near the origin: every pair vertex is
  // pushed out by a unit normal whatever the scale (the squares of the components
  // underflow from about 1e-19 down).
  const float scales[] = {1.0f, 1e-19f, 1e-21f, 1e-22f, 3e-23f, 1e-30f, 1e-40f};
  for (float s : scales) {
    Stroke r = route({{0, 0}, {s, 0}, {s, s}}, 0, 0);
    ASSERT_TRUE(r.ok) << s;
    ASSERT_EQ(r.pos.size(), 14u) << s;  // pair, pair, three pie slices, pair, pair
    for (size_t i = 0; i < r.ext.size(); ++i) {
      ASSERT_TRUE(std::isfinite(r.ext[i].x) && std::isfinite(r.ext[i].y)) << s << " vertex " << i;
    }
    for (size_t i : {0, 1, 12, 13}) EXPECT_NEAR(r.ext[i].length(), 1.0f, 1e-5f) << s << " vertex " << i;
    EXPECT_EQ(r.ext[0], V2(0, 1)) << s;
    EXPECT_EQ(r.ext[13], V2(1, 0)) << s;
  }
}

TEST(ClosedLineStrip, SquareRing) {
  std::vector<V2> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  struct Case { int join; size_t pairs; } cases[] = {{1, 17}, {0, 13}, {2, 18}};
  for (const auto& c : cases) {
    std::vector<V2> pos;
    std::vector<Vector3<float>> ext;
    ASSERT_TRUE(buildClosedLineStrip(c.join, square, pos, ext)) << c.join;
    EXPECT_EQ(pos.size(), 2 * c.pairs) << c.join;
    ASSERT_EQ(ext.size(), pos.size());
    for (size_t i = 0; i < ext.size(); ++i) EXPECT_EQ(ext[i].z, float(i % 2)) << c.join;
  }
  std::vector<V2> pos;
  std::vector<Vector3<float>> ext;
  EXPECT_FALSE(buildClosedLineStrip(1, {{0, 0}, {10, 0}, {0, 0}}, pos, ext));
  EXPECT_FALSE(buildClosedLineStrip(1, {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}}, pos, ext));
  EXPECT_TRUE(pos.empty());

  addLineStripVertexPair({1, 2}, {0, 1}, pos, ext, 0.5f, -0.5f);
  EXPECT_EQ(ext[0], Vector3<float>(0.5f, 1, 0));
  EXPECT_EQ(ext[1], Vector3<float>(-0.5f, -1, 1));
}

// A ring that turns back on itself at (0, 0): the two sides leave it a hair apart, and
// rounding makes the join's cosine just below zero, down to a negative subnormal. Every
// join kind draws it as the reversal it is: finite extrusions of a few half-widths.
TEST(ClosedLineStrip, NearReversalsGiveFiniteExtrusions) {
  for (float off : {0.0f, 1e-39f, 1e-30f, 1e-20f, 1e-12f, 1e-9f, 1e-6f})
    for (int join : {0, 1, 2}) {
      std::vector<V2> ring = {{10, 10 * off}, {0, 0}, {10, off}, {20, 30}, {10, 10 * off}};
      std::vector<V2> pos;
      std::vector<Vector3<float>> ext;
      ASSERT_TRUE(buildClosedLineStrip(join, ring, pos, ext));
      float longest = 0;
      for (const auto& e : ext) longest = std::max(longest, std::sqrt(e.x * e.x + e.y * e.y));
      EXPECT_LE(longest, 5.0f) << "offset " << off << " join " << join;
    }
}
