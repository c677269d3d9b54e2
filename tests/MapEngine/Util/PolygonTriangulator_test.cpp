#include "MapEngine/Util/PolygonTriangulator.h"

#include <array>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "support/LogCapture.h"
#include "platform/earcut/earcut.hpp"

using qel::Vector2;
using Ring = std::vector<Vector2<float>>;
using Rings = std::vector<Ring>;

namespace {

double ringArea(const Ring& r) {
  double a = 0;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += (double(r[j].x) * r[i].y - double(r[i].x) * r[j].y);
  return a / 2;
}

// Even-odd over all rings.
bool inside(const Rings& rings, double x, double y) {
  bool in = false;
  for (const Ring& r : rings) {
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      if ((r[i].y > y) != (r[j].y > y) &&
          x < (r[j].x - r[i].x) * (y - r[i].y) / (double(r[j].y) - r[i].y) + r[i].x) {
        in = !in;
      }
    }
  }
  return in;
}

Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

// n corners, the first at angle `start`.
Ring circle(int n, float radius, float cx = 0, float cy = 0, bool clockwise = false, double start = 0) {
  Ring r;
  for (int i = 0; i < n; ++i) {
    double a = start + 2 * M_PI * i / n * (clockwise ? -1 : 1);
    r.push_back({cx + radius * float(std::cos(a)), cy + radius * float(std::sin(a))});
  }
  return r;
}

// The first vertex used by a triangle that lies strictly inside another triangle's
// edge (a T-junction: a crack on screen even when the areas add up), as text; empty
// when there is none. Used positions sit in a grid; each edge reads the cells along it.
std::string firstTJunction(const std::vector<Vector2<float>>& pts, const std::vector<uint16_t>& idx) {
  std::vector<Vector2<float>> used;
  for (uint16_t i : idx) used.push_back(pts.at(i));
  std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  used.erase(std::unique(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.x == b.x && a.y == b.y; }),
             used.end());
  if (used.empty()) return {};
  double minX = used[0].x, maxX = minX, minY = used[0].y, maxY = minY;
  for (const auto& p : used) {
    minX = std::min(minX, double(p.x)), maxX = std::max(maxX, double(p.x));
    minY = std::min(minY, double(p.y)), maxY = std::max(maxY, double(p.y));
  }
  const int side = std::max(1, int(std::sqrt(double(used.size()))));
  const double cell = std::max({(maxX - minX) / side, (maxY - minY) / side, 1e-30});
  auto cellOf = [&](double v, double lo) { return std::min(side - 1, std::max(0, int((v - lo) / cell))); };
  std::vector<std::vector<uint32_t>> grid(size_t(side) * side);
  for (uint32_t k = 0; k < used.size(); ++k) grid[size_t(cellOf(used[k].y, minY)) * side + cellOf(used[k].x, minX)].push_back(k);
  std::vector<uint32_t> stamp(grid.size(), 0);
  uint32_t edgeNo = 0;
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    for (int e = 0; e < 3; ++e) {
      const auto& a = pts[idx[t + e]];
      const auto& b = pts[idx[t + (e + 1) % 3]];
      ++edgeNo;
      const double len = std::max(std::fabs(double(b.x) - a.x), std::fabs(double(b.y) - a.y));
      const int steps = int(2 * len / cell) + 1;
      for (int s = 0; s <= steps; ++s) {
        const double x = a.x + (double(b.x) - a.x) * s / steps, y = a.y + (double(b.y) - a.y) * s / steps;
        const int cx = cellOf(x, minX), cy = cellOf(y, minY);
        for (int gy = std::max(0, cy - 1); gy <= std::min(side - 1, cy + 1); ++gy) {
          for (int gx = std::max(0, cx - 1); gx <= std::min(side - 1, cx + 1); ++gx) {
            const size_t g = size_t(gy) * side + gx;
            if (stamp[g] == edgeNo) continue;
            stamp[g] = edgeNo;
            for (uint32_t k : grid[g]) {
              const auto& p = used[k];
              if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y)) continue;
              if ((double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x) != 0) continue;
              if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) ||
                  p.y > std::max(a.y, b.y)) {
                continue;
              }
              return "vertex (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") inside edge of triangle " +
                     std::to_string(t / 3);
            }
          }
        }
      }
    }
  }
  return {};
}

// Index count, range, winding, triangles inside, no T-junction, and areas summing to
// the filled area.
void checkInvariants(const Rings& rings, const std::vector<uint16_t>& idx, const std::string& name) {
  size_t total = 0;
  for (const Ring& r : rings) total += r.size();
  std::vector<Vector2<float>> pts;
  for (const Ring& r : rings) pts.insert(pts.end(), r.begin(), r.end());
  ASSERT_EQ(idx.size() % 3, 0u) << name;
  ASSERT_FALSE(idx.empty()) << name;
  double expected = std::fabs(ringArea(rings[0]));
  for (size_t k = 1; k < rings.size(); ++k) expected -= std::fabs(ringArea(rings[k]));
  double sum = 0;
  for (size_t t = 0; t < idx.size(); t += 3) {
    ASSERT_LT(idx[t], total) << name;
    ASSERT_LT(idx[t + 1], total) << name;
    ASSERT_LT(idx[t + 2], total) << name;
    const auto &a = pts[idx[t]], &b = pts[idx[t + 1]], &c = pts[idx[t + 2]];
    double area = ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
    EXPECT_GT(area, 0) << name << " triangle " << t / 3;
    sum += area;
    double cx = (double(a.x) + b.x + c.x) / 3, cy = (double(a.y) + b.y + c.y) / 3;
    EXPECT_TRUE(inside(rings, cx, cy)) << name << " triangle " << t / 3 << " at " << cx << "," << cy;
  }
  EXPECT_NEAR(sum, expected, 1e-6 * std::max(1.0, expected)) << name;
  EXPECT_EQ(firstTJunction(pts, idx), "") << name;
}

}  // namespace

TEST(PolygonTriangulator, CasesKeepInvariants) {
  Ring square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Ring squareCw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  Ring closed = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  Ring collinear = {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}};
  Ring repeated = {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}};
  Ring lshape = {{0, 0}, {20, 0}, {20, 5}, {5, 5}, {5, 20}, {0, 20}};
  Ring comb = {{0, 0}, {30, 0}, {30, 10}, {25, 10}, {25, 2}, {20, 2}, {20, 10}, {15, 10},
               {15, 2}, {10, 2}, {10, 10}, {5, 10}, {5, 2}, {0, 2}};
  Ring spike = {{0, 0}, {10, 0}, {10, 5}, {15, 5}, {10, 5}, {10, 10}, {0, 10}};
  Ring hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
  Ring holeCw = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  Ring big = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
  Ring holeA = {{5, 5}, {10, 5}, {10, 15}, {5, 15}};
  Ring holeB = {{25, 5}, {35, 5}, {35, 10}, {25, 10}};
  Ring holeC = {{15, 12}, {20, 12}, {20, 17}};
  Ring touching = {{0, 0}, {5, 3}, {8, 8}, {3, 6}};  // touches the outline corner
  Ring holeOnEdge = {{4, 0}, {6, 2}, {4, 2}};         // touches the bottom edge of square
  struct Case { const char* name; Rings rings; } cases[] = {
      {"triangle", {{{0, 0}, {1, 0}, {0, 1}}}},
      {"square", {square}},
      {"clockwise", {squareCw}},
      {"closing point", {closed}},
      {"collinear", {collinear}},
      {"repeated", {repeated}},
      {"L shape", {lshape}},
      {"comb", {comb}},
      {"spike", {spike}},
      {"hole", {square, hole}},
      {"hole either winding", {squareCw, holeCw}},
      {"three holes", {big, holeA, holeB, holeC}},
      {"hole touching corner", {square, touching}},
      {"hole touching edge", {square, holeOnEdge}},
      {"circle", {circle(1000, 100)}},
      {"circle with holes", {circle(500, 100), circle(40, 10, -40, 0, true), circle(40, 10, 40, 0)}},
      {"tile units", {{{0, 0}, {16383, 0}, {16383, 16383}, {8000, 9000}, {0, 16383}}}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> idx = qel::triangulatePolygon(c.rings);
    checkInvariants(c.rings, idx, c.name);
  }
}

TEST(PolygonTriangulator, SimpleCountsAndNoNewVertices) {
  EXPECT_EQ(qel::triangulatePolygon({{{0, 0}, {1, 0}, {0, 1}}}).size(), 3u);
  EXPECT_EQ(qel::triangulatePolygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}).size(), 6u);
  std::vector<uint16_t> withHole =
      qel::triangulatePolygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}});
  EXPECT_EQ(withHole.size(), 8u * 3u);  // n + 2h - 2 triangles
  for (uint16_t i : withHole) EXPECT_LT(i, 8);
}

TEST(PolygonTriangulator, BadInputGivesEmptyOrSafeResult) {
  EXPECT_TRUE(qel::triangulatePolygon({}).empty());
  EXPECT_TRUE(qel::triangulatePolygon({{}}).empty());
  EXPECT_TRUE(qel::triangulatePolygon({{{1, 1}}}).empty());
  EXPECT_TRUE(qel::triangulatePolygon({{{1, 1}, {2, 2}}}).empty());
  EXPECT_TRUE(qel::triangulatePolygon({{{0, 0}, {1, 1}, {2, 2}}}).empty());  // flat
  EXPECT_TRUE(qel::triangulatePolygon({{{0, 0}, {NAN, 0}, {0, 1}}}).empty());
  EXPECT_TRUE(qel::triangulatePolygon({{{0, 0}, {INFINITY, 0}, {0, 1}}}).empty());
  Ring huge = circle(70000, 1000);
  EXPECT_TRUE(qel::triangulatePolygon({huge}).empty());
  // Self-intersecting rings terminate with indices in range.
  Rings bowtie = {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
  for (uint16_t i : qel::triangulatePolygon(bowtie)) EXPECT_LT(i, 4);
  Rings star = {{{0, 0}, {10, 5}, {0, 10}, {10, 0}, {5, 10}, {5, -3}}};
  for (uint16_t i : qel::triangulatePolygon(star)) EXPECT_LT(i, 6);
  // A hole outside the outline does not break the outline's triangles.
  Rings outside = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{20, 20}, {25, 20}, {25, 25}}};
  for (uint16_t i : qel::triangulatePolygon(outside)) EXPECT_LT(i, 7);
}

TEST(PolygonTriangulator, RandomStarPolygonsWithHoles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> radius(60, 100);
  for (int round = 0; round < 60; ++round) {
    int n = 5 + round * 3;
    Ring outer;
    for (int i = 0; i < n; ++i) {
      double a = 2 * M_PI * i / n;
      float r = radius(rng);
      // Snap to whole units so that collinear and touching cases come up.
      outer.push_back({std::round(r * float(std::cos(a))), std::round(r * float(std::sin(a)))});
    }
    Rings rings = {outer};
    int holes = round % 4;
    for (int h = 0; h < holes; ++h) {
      double a = 2 * M_PI * h / std::max(holes, 1);
      rings.push_back(circle(4 + h * 3, 10, float(25 * std::cos(a)), float(25 * std::sin(a)), h % 2 == 0));
    }
    checkInvariants(rings, qel::triangulatePolygon(rings), "round " + std::to_string(round));
  }
}

// Arbitrary point soups (self-intersecting, repeated, collinear) must end with indices
// in range.
TEST(PolygonTriangulator, RandomSoupsTerminate) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coord(0, 20);
  for (int round = 0; round < 300; ++round) {
    Rings rings;
    size_t total = 0;
    for (int r = 0; r < 1 + round % 4; ++r) {
      Ring ring;
      for (int i = 0; i < 3 + (round * 7 + r) % 15; ++i) ring.push_back({float(coord(rng)), float(coord(rng))});
      total += ring.size();
      rings.push_back(ring);
    }
    std::vector<uint16_t> idx = qel::triangulatePolygon(rings);
    ASSERT_EQ(idx.size() % 3, 0u);
    for (uint16_t i : idx) ASSERT_LT(i, total) << "round " << round;
  }
}

// ---- Generated hard polygons -------------------------------------------------------

namespace {

// Signed polygon area from the rings as given: the outline minus its holes.
double filledArea(const Rings& rings) {
  double expected = std::fabs(ringArea(rings[0]));
  for (size_t k = 1; k < rings.size(); ++k) expected -= std::fabs(ringArea(rings[k]));
  return expected;
}

// Every triangle counter-clockwise and non-degenerate, the areas adding up to the
// polygon's within 1e-9, (for an even sample of the triangles) the centroid inside, and
// no T-junction.
void checkMesh(const Rings& rings, const std::vector<uint16_t>& idx, const std::string& name) {
  std::vector<Vector2<float>> pts;
  for (const Ring& r : rings) pts.insert(pts.end(), r.begin(), r.end());
  ASSERT_EQ(idx.size() % 3, 0u) << name;
  ASSERT_FALSE(idx.empty()) << name;
  size_t triangles = idx.size() / 3;
  size_t step = std::max<size_t>(1, triangles * pts.size() / 4000000);
  double sum = 0;
  for (size_t t = 0; t < triangles; ++t) {
    ASSERT_LT(idx[3 * t], pts.size()) << name;
    ASSERT_LT(idx[3 * t + 1], pts.size()) << name;
    ASSERT_LT(idx[3 * t + 2], pts.size()) << name;
    const auto &a = pts[idx[3 * t]], &b = pts[idx[3 * t + 1]], &c = pts[idx[3 * t + 2]];
    double area = ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
    ASSERT_GT(area, 0) << name << " triangle " << t;
    sum += area;
    if (t % step == 0) {
      double cx = (double(a.x) + b.x + c.x) / 3, cy = (double(a.y) + b.y + c.y) / 3;
      ASSERT_TRUE(inside(rings, cx, cy)) << name << " triangle " << t << " at " << cx << "," << cy;
    }
  }
  double expected = filledArea(rings);
  EXPECT_NEAR(sum, expected, 1e-9 * expected) << name << " (" << triangles << " triangles)";
  EXPECT_EQ(firstTJunction(pts, idx), "") << name;
}

void checkCoverage(const Rings& rings, const std::string& name) {
  checkMesh(rings, qel::triangulatePolygon(rings), name);
}

// The same check for the sweep alone.
void checkSweepCoverage(const Rings& rings, const std::string& name) {
  const std::vector<uint16_t> tri = qel::triangulatePolygonBySweep(rings);
  EXPECT_FALSE(qel::earcut_detail::lastTriangulationStats().stopped) << name;
  checkMesh(rings, tri, name + " (sweep)");
}

// Star-shaped about the origin, radii on whole units so that collinear and repeated
// points come up.
Ring starRing(int n, double r0, double r1, std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(r0, r1);
  Ring r;
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n, d = radius(rng);
    r.push_back({float(std::round(d * std::cos(a))), float(std::round(d * std::sin(a)))});
  }
  return r;
}

// Teeth one unit wide and `height` tall on a one-unit base, 4 * teeth points.
Ring combRing(int teeth, float height) {
  Ring r = {{0, 0}, {float(2 * teeth - 1), 0}};
  for (int k = teeth - 1; k >= 0; --k) {
    r.push_back({float(2 * k + 1), height});
    r.push_back({float(2 * k), height});
    if (k > 0) {
      r.push_back({float(2 * k), 1});
      r.push_back({float(2 * k - 1), 1});
    }
  }
  return r;
}

// Adds collinear runs (exact midpoints), repeated points and zero-width spikes pointing
// away from `centre` (outside for a star about it) to every `every`-th edge.
Ring decorate(const Ring& in, int every, Vector2<float> centre, float spike, std::mt19937& rng) {
  Ring out;
  for (size_t i = 0; i < in.size(); ++i) {
    Vector2<float> p = in[i], q = in[(i + 1) % in.size()];
    out.push_back(p);
    if (i % every != 0) continue;
    switch (rng() % 3) {
      case 0: {  // collinear run
        Vector2<float> m{(p.x + q.x) / 2, (p.y + q.y) / 2};
        out.push_back({(p.x + m.x) / 2, (p.y + m.y) / 2});
        out.push_back(m);
        break;
      }
      case 1:  // repeated point
        out.push_back(p);
        break;
      default: {  // spike out and back
        double dx = p.x - centre.x, dy = p.y - centre.y, len = std::hypot(dx, dy);
        if (len == 0) break;
        out.push_back({float(p.x + spike * dx / len), float(p.y + spike * dy / len)});
        out.push_back(p);
      }
    }
  }
  return out;
}

// A coastline meeting a tile edge, in tile units: it climbs the line x = 12000 with
// straight runs (points on the line) between bulges to either side, turns right along
// the top, and comes back down the tile edge x = 16383 through points on that edge.
// Rotated by quarter turns so that every direction of run comes up.
Ring tileEdgeRing(int steps, int quarterTurns, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 2), width(1, 3000), rise(1, 40);
  Ring r;
  int y = 100;
  r.push_back({12000, float(y)});
  for (int i = 0; i < steps; ++i) {
    const int k = kind(rng), w = width(rng), y1 = y + rise(rng), y2 = y1 + rise(rng);
    if (k == 1) {  // bulge to the left (out of the tile edge's side)
      r.push_back({float(12000 - w), float(y1)});
    } else if (k == 2) {  // bulge to the right, short of the tile edge
      r.push_back({float(12000 + std::min(w, 4000)), float(y1)});
    }
    y = y2;
    r.push_back({12000, float(y)});
  }
  r.push_back({16383, float(y + 1)});
  for (int yy = y + 1; yy > 100; yy -= rise(rng) * 7) r.push_back({16383, float(yy)});
  r.push_back({16383, 100});
  r.push_back(r.front());
  for (int q = 0; q < quarterTurns; ++q) {
    for (auto& p : r) p = {16383 - p.y, p.x};
  }
  return r;
}

Ring diamond(float cx, float cy, float r) { return {{cx + r, cy}, {cx, cy + r}, {cx - r, cy}, {cx, cy - r}}; }

// A 2w x 2h rectangle full of unit diamonds in a random half of its cells: neighbouring
// diamonds touch at their corners, the outer ones touch the outline, on a vertex of it
// where the outline has one there (every other boundary unit) and inside an edge
// elsewhere.
Rings touchingDiamonds(int w, int h, std::mt19937& rng) {
  Ring outer;
  for (int x = 0; x < 2 * w; ++x) outer.push_back({float(x), 0});
  for (int y = 0; y < 2 * h; y += 2) outer.push_back({float(2 * w), float(y)});
  for (int x = 2 * w; x > 0; --x) outer.push_back({float(x), float(2 * h)});
  for (int y = 2 * h; y > 0; y -= 2) outer.push_back({0, float(y)});
  Rings rings = {outer};
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      if (rng() % 2) rings.push_back(diamond(2 * i + 1.f, 2 * j + 1.f, 1));
    }
  }
  return rings;
}

// Unit squares on the black cells of a checkerboard inside the outline: they touch each
// other at corners only.
Rings checkerHoles(const Ring& outer, int from, int to) {
  Rings rings = {outer};
  for (int i = from; i < to; ++i) {
    for (int j = from; j < to; ++j) {
      if ((i + j) % 2) continue;
      float x = float(i), y = float(j);
      rings.push_back({{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}});
    }
  }
  return rings;
}

}  // namespace

TEST(PolygonTriangulator, GeneratedStarsAndCombsAreCovered) {
  std::mt19937 rng(11);
  for (int n : {10, 37, 81, 200, 1000, 5000, 20000}) {
    Ring star = starRing(n, 0.5 * n + 20, n + 40.0, rng);
    checkCoverage({star}, "star " + std::to_string(n));
    checkSweepCoverage({star}, "star " + std::to_string(n));
    checkCoverage({decorate(star, 7, {0, 0}, 30, rng)}, "decorated star " + std::to_string(n));
    Ring comb = combRing(std::max(3, n / 4), float(n));
    checkCoverage({comb}, "comb " + std::to_string(n));
    checkSweepCoverage({comb}, "comb " + std::to_string(n));
    checkCoverage({decorate(comb, 5, {float(n) / 4, float(n)}, 0.5f, rng)}, "decorated comb " + std::to_string(n));
  }
}

TEST(PolygonTriangulator, GeneratedHolesTouchingRingAndEachOtherAreCovered) {
  std::mt19937 rng(5);
  for (int size : {2, 3, 5, 8, 13, 21}) {
    for (int round = 0; round < 3; ++round) {
      checkCoverage(touchingDiamonds(size, size + round, rng), "diamonds " + std::to_string(size));
    }
  }
  // Stars holding checkerboards of holes that touch at corners, one of them decorated.
  for (int n : {40, 400, 4000}) {
    double r0 = 0.5 * n + 20;
    int half = int(r0 * 0.6);
    Ring star = starRing(n, r0, n + 40.0, rng);
    int cells = std::min(half, 30);
    checkCoverage(checkerHoles(star, -cells, cells), "checker star " + std::to_string(n));
    checkCoverage(checkerHoles(decorate(star, 5, {0, 0}, 10, rng), -cells, cells),
                  "checker decorated star " + std::to_string(n));
  }
  // Holes sharing one vertex with the outline, with each other, and a zero-area hole.
  Ring square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Ring withMid = {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}};
  struct Case {
    const char* name;
    Rings rings;
  } cases[] = {
      {"hole on outline vertex", {withMid, {{5, 0}, {7, 3}, {3, 3}}}},
      {"hole's rightmost point on outline vertex", {withMid, {{10, 5}, {7, 7}, {7, 3}}}},
      {"hole's rightmost point inside outline edge", {square, {{10, 5}, {7, 7}, {7, 3}}}},
      {"holes sharing a vertex", {square, {{2, 2}, {5, 4}, {2, 6}}, {{5, 4}, {8, 2}, {8, 6}}}},
      {"holes sharing a vertex and touching the outline", {square, {{0, 5}, {5, 2}, {5, 8}}, {{5, 2}, {10, 5}, {5, 8}}}},
      {"zero-area hole", {square, {{2, 2}, {4, 4}, {6, 6}}}},
  };
  for (const auto& c : cases) checkCoverage(c.rings, c.name);
}

// Rings with straight runs along tile edges, the polygons in which an edge left by
// dropping a point on a run passed through a point an earlier triangle used.
TEST(PolygonTriangulator, StraightRunsAlongTileEdgesLeaveNoTJunction) {
  const Ring coast = {{15537, 7442}, {14866, 8207}, {14866, 9355}, {15537, 10120}, {15537, 11650},
                      {16208, 12416}, {16383, 12416}, {16383, 7442}, {15537, 7442}};
  checkCoverage({coast}, "coast at a tile edge");
  checkCoverage({reversed(coast)}, "coast at a tile edge, clockwise");
  std::mt19937 rng(17);
  for (int steps : {2, 5, 20, 100, 1000, 8000}) {
    for (int turns = 0; turns < 4; ++turns) {
      const std::string name = "tile edge " + std::to_string(steps) + " turned " + std::to_string(turns);
      const Ring ring = tileEdgeRing(steps, turns, rng);
      checkCoverage({ring}, name);
      checkCoverage({reversed(ring)}, name + " clockwise");
    }
  }
}

// Bands 30 units wide that neither cross nor touch themselves, as rivers, coastlines and
// forest edges are in a detailed tile: past the budget of the ear search (which is
// quadratic on them) they are finished by the sweep, and covered whole. The sweep alone
// covers them too.
TEST(PolygonTriangulator, LongValidBandsAreCoveredWhole) {
  // A band along the curve (x(t), y(t)), t in [0, 1], its two sides offset by `half`
  // along the vector (nx, ny) of the curve at t.
  auto band = [](int points, auto curve) {
    Ring r(points);
    const int side = points / 2;
    for (int i = 0; i < side; ++i) {
      const double t = double(i) / (side - 1);
      double x, y, nx, ny;
      curve(t, x, y, nx, ny);
      r[i] = {float(x - 15 * nx), float(y - 15 * ny)};
      r[points - 1 - i] = {float(x + 15 * nx), float(y + 15 * ny)};
    }
    return r;
  };
  // Two sine waves across the tile, offset vertically.
  auto river = [](double t, double& x, double& y, double& nx, double& ny) {
    x = 200 + 16000 * t;
    y = 8192 + 3000 * std::sin(t * 8 * M_PI);
    nx = 0, ny = 1;
  };
  // Steep narrow loops: the band is a few units wide across.
  auto meander = [](double t, double& x, double& y, double& nx, double& ny) {
    x = 200 + 16000 * t;
    y = 8192 + 6000 * std::sin(t * 160 * M_PI);
    nx = 0, ny = 1;
  };
  // A spiral whose radius grows 40 units a turn, offset along the radius.
  auto spiral = [](double turns) {
    return [turns](double t, double& x, double& y, double& nx, double& ny) {
      const double a = 2 * M_PI * turns * t, r = 60 + 40 * turns * t;
      nx = std::cos(a), ny = std::sin(a);
      x = 8192 + r * nx;
      y = 8192 + r * ny;
    };
  };
  for (int points : {16000, 32000, 65000}) {
    struct Case {
      const char* name;
      Ring ring;
    } cases[] = {
        {"river", band(points, river)},
        {"meander", band(points, meander)},
        {"spiral", band(points, spiral(points / 400.0))},
    };
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + " of " + std::to_string(points);
      qel::test::LogCapture log;
      checkCoverage({c.ring}, name);
      EXPECT_FALSE(qel::earcut_detail::lastTriangulationStats().stopped) << name;
      checkCoverage({reversed(c.ring)}, name + ", clockwise");
      checkSweepCoverage({c.ring}, name);
      EXPECT_FALSE(log.contains("left out")) << name;
    }
  }
}

// Outlines that cross themselves thousands of times take the fall-back paths, which
// once took minutes at 32,000 points. The work they do, counted in steps (the walks
// over the point index among them), stays within n log n on every path: past a budget
// the search stops with a log line, keeping what it found; a simple ring of that size
// is triangulated whole.
TEST(PolygonTriangulator, SelfCrossingStarsTakeBoundedWork) {
  constexpr int n = 30000;
  const double ceiling = 56.0 * n * std::log2(double(n));
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0, 1);
  auto star = [&](double jitter, bool randomAngles) {
    Ring r;
    for (int i = 0; i < n; ++i) {
      const double a = randomAngles ? 2 * M_PI * unit(rng) : 2 * M_PI * (i + jitter * (unit(rng) - 0.5)) / n;
      const double d = 10 + 8000 * unit(rng);
      r.push_back({float(std::round(8192 + d * std::cos(a))), float(std::round(8192 + d * std::sin(a)))});
    }
    return r;
  };
  // The regular star polygon {n/(n/2 - 1)} on whole units: every edge crosses nearly
  // every other one, and the ear search finds no fall-back to take for long.
  auto regularStar = [&] {
    Ring r;
    for (long long i = 0; i < n; ++i) {
      const double a = 2 * M_PI * double(i * (n / 2 - 1) % n) / n;
      r.push_back({float(std::round(8192 + 8000 * std::cos(a))), float(std::round(8192 + 8000 * std::sin(a)))});
    }
    return r;
  };
  struct Case {
    const char* name;
    Ring ring;
  } cases[] = {
      {"angles jittered past their neighbours'", star(4, false)},
      {"random angles", star(0, true)},
      {"regular star polygon", regularStar()},
  };
  for (const Case& c : cases) {
    qel::test::LogCapture log;
    const std::vector<uint16_t> idx = qel::triangulatePolygon({c.ring});
    const qel::earcut_detail::Stats stats = qel::earcut_detail::lastTriangulationStats();
    EXPECT_LT(double(stats.steps), ceiling) << c.name;
    for (uint16_t i : idx) ASSERT_LT(i, n) << c.name;
    EXPECT_EQ(stats.stopped, log.contains("triangulation stopped")) << c.name;
  }
  checkCoverage({starRing(n, 0.5 * n + 20, n + 40.0, rng)}, "simple star");
  EXPECT_FALSE(qel::earcut_detail::lastTriangulationStats().stopped);
  // A band that winds out in a spiral without touching itself needs more steps per
  // point than the budget gives a large ring; a ring of a few thousand points of it
  // is still triangulated whole.
  for (int points : {2000, 6000}) {
    Ring spiral;
    for (int i = 0; i < points / 2; ++i) {
      const double t = i * 0.01, r = 100 + 10 * t;
      spiral.push_back({float(8192 + r * std::cos(t)), float(8192 + r * std::sin(t))});
    }
    for (int i = points / 2 - 1; i >= 0; --i) {
      const double t = i * 0.01, r = 105 + 10 * t;
      spiral.push_back({float(8192 + r * std::cos(t)), float(8192 + r * std::sin(t))});
    }
    checkCoverage({spiral}, "spiral band");
    EXPECT_FALSE(qel::earcut_detail::lastTriangulationStats().stopped) << points;
  }
}

// Holes that overlap one another send every hole to the slow bridge search, which once
// tested most of the ring for each of them. Bridging and the ear search each have their
// budget; holes past the first are left out with the same log line.
TEST(PolygonTriangulator, OverlappingHolesTakeBoundedWork) {
  constexpr int holes = 1500;
  constexpr int n = 4 + 3 * holes;
  const double ceiling = 2 * 56.0 * n * std::log2(double(n));
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0, 1);
  Rings rings = {{{0, 0}, {16384, 0}, {16384, 16384}, {0, 16384}}};
  for (int h = 0; h < holes; ++h) {
    const double cx = 200 + 15984 * unit(rng), cy = 200 + 15984 * unit(rng), a = 2 * M_PI * unit(rng);
    Ring t;
    for (int k = 0; k < 3; ++k) {
      const double b = a - 2 * M_PI * k / 3;
      t.push_back({float(std::round(cx + 300 * std::cos(b))), float(std::round(cy + 300 * std::sin(b)))});
    }
    rings.push_back(t);
  }
  qel::test::LogCapture log;
  const std::vector<uint16_t> idx = qel::triangulatePolygon(rings);
  const qel::earcut_detail::Stats stats = qel::earcut_detail::lastTriangulationStats();
  EXPECT_LT(double(stats.steps), ceiling);
  EXPECT_FALSE(idx.empty());
  for (uint16_t i : idx) ASSERT_LT(i, n);
  EXPECT_EQ(stats.stopped, log.contains("triangulation stopped"));
}

TEST(PolygonTriangulator, ZeroAreaInputGivesNoTriangle) {
  Rings cases[] = {
      {{{0, 0}, {5, 5}, {10, 10}, {5, 5}}},
      {{{0, 0}, {10, 0}, {20, 0}, {10, 0}}, {{1, 1}, {2, 1}, {2, 2}}},
      {{{3, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {{{0, 0}, {10, 0}, {0, 0}, {0, 10}, {0, 0}, {-7, -7}}},
  };
  for (const Rings& rings : cases) EXPECT_TRUE(qel::triangulatePolygon(rings).empty());
}


// Convex rings (regular, random and nearly flat) must be covered like any other; rings
// that turn left at every point but wind twice around (star polygons) are not convex
// and still give only counter-clockwise triangles.
TEST(PolygonTriangulator, ConvexRingsAreCoveredAndTwiceWoundRingsAreNotFanned) {
  std::mt19937 rng(7);
  for (int n : {3, 4, 5, 12, 13, 64, 200}) {
    checkCoverage({circle(n, 100)}, "regular " + std::to_string(n));
    checkCoverage({circle(n, 100, 5, 5, true)}, "regular clockwise " + std::to_string(n));
  }
  std::uniform_real_distribution<double> angle(0, 2 * M_PI);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<double> angles(3 + trial % 20);
    for (double& a : angles) a = angle(rng);
    std::sort(angles.begin(), angles.end());
    Ring r;
    for (double a : angles) r.push_back({float(std::round(1000 * std::cos(a))), float(std::round(1000 * std::sin(a)))});
    r.push_back(r.front());  // closing point, as tiles store it
    if (std::fabs(ringArea(r)) > 0) checkCoverage({r}, "random convex " + std::to_string(trial));
  }
  checkCoverage({{{0, 0}, {1000, 0}, {1000, 1}, {0, 1}}}, "thin strip");

  for (int step : {2, 3}) {
    const int n = 2 * step + 1;
    Ring star;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * (i * step % n) / n;
      star.push_back({float(100 * std::cos(a)), float(100 * std::sin(a))});
    }
    std::vector<uint16_t> idx = qel::triangulatePolygon({star});
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
      const auto &a = star[idx[t]], &b = star[idx[t + 1]], &c = star[idx[t + 2]];
      EXPECT_GT((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x), 0)
          << "star {" << n << "/" << step << "} triangle " << t / 3;
    }
  }
}

namespace {

// Area of the triangles; fails on any triangle that is not counter-clockwise.
double triangleArea(const Rings& rings, const std::vector<uint16_t>& idx, const std::string& name) {
  std::vector<Vector2<float>> pts;
  for (const Ring& r : rings) pts.insert(pts.end(), r.begin(), r.end());
  double sum = 0;
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    const auto &a = pts.at(idx[t]), &b = pts.at(idx[t + 1]), &c = pts.at(idx[t + 2]);
    const double area = ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
    EXPECT_GT(area, 0) << name << " triangle " << t / 3;
    sum += area;
  }
  return sum;
}

// The area the ear clipper alone covers, without the direct paths for small rings.
double generalArea(const Rings& rings, const std::string& name) {
  std::vector<std::vector<std::array<double, 2>>> copy;
  for (const Ring& r : rings) {
    copy.emplace_back();
    for (const auto& p : r) copy.back().push_back({double(p.x), double(p.y)});
  }
  return triangleArea(rings, qel::earcut<uint16_t>(copy), name + " (ear clipper)");
}

// Sorted random directions on an ellipse: a strictly convex ring (or one with fewer
// corners where rounding makes points repeat or line up).
Ring randomConvex(std::mt19937& rng, int n, float cx, float cy, float rx, float ry) {
  std::uniform_real_distribution<double> angle(0, 2 * M_PI);
  std::vector<double> angles(static_cast<size_t>(n));
  for (double& a : angles) a = angle(rng);
  std::sort(angles.begin(), angles.end());
  Ring r;
  for (double a : angles) r.push_back({float(std::round(cx + rx * std::cos(a))), float(std::round(cy + ry * std::sin(a)))});
  r.push_back(r.front());
  return r;
}

}  // namespace

// Rings on a 16 x 16 grid touch, cross and run back along themselves at nearly every
// point, which drives the ear search through all of its fall-backs (cutting along
// diagonals of rings that carry points left inside their edges among them). Every
// triangle must index the points and turn counter-clockwise; the first ring, found by
// fuzzing, once made the search read freed memory.
TEST(PolygonTriangulator, SelfTouchingGridRingsGiveCounterClockwiseTriangles) {
  std::vector<Rings> cases = {
      {{{4, 11}, {14, 15}, {10, 0}, {4, 11}, {1, 0}, {6, 0},  {9, 7}, {4, 0},   {11, 0},
        {15, 7}, {0, 0},   {11, 0}, {5, 2},  {4, 0}, {10, 0}, {5, 2}, {10, 15}, {4, 15},
        {5, 13}, {0, 11},  {0, 0},  {10, 0}, {5, 2}, {0, 0},  {10, 0}}},
  };
  std::mt19937 rng(29);
  for (int round = 0; round < 400; ++round) {
    Rings rings(1 + round % 3);
    for (Ring& r : rings) {
      for (int i = 0; i < 12 + round % 40; ++i) r.push_back({float(rng() % 16), float(rng() % 16)});
    }
    cases.push_back(rings);
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::string name = "case " + std::to_string(c);
    triangleArea(cases[c], qel::triangulatePolygon(cases[c]), name);
  }
}

// A far corner facing a small convex arc (coordinates from 1e-5 to 1e38, as mask
// polygons can bring): every corner turns left, but a fan from the far corner rounds
// to triangles of no area. Every triangle must keep an area, on the direct path (up to
// 64 points) and in the ear clipper.
TEST(PolygonTriangulator, ConvexRingsWithFarCornersGiveNoZeroAreaTriangle) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 3 + int(rng() % 100);
    const double far = std::pow(10.0, 5 + 33 * unit(rng)), r = std::pow(10.0, -5 + 10 * unit(rng));
    std::vector<double> angles(size_t(n - 1));
    for (double& a : angles) a = M_PI * (unit(rng) - 0.5);
    std::sort(angles.begin(), angles.end());
    const double turn = 2 * M_PI * unit(rng);
    Ring ring = {{float(-far), 0}};
    for (double a : angles) ring.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
    if (trial % 2) {
      for (auto& p : ring) {
        const double x = p.x, y = p.y;
        p = {float(x * std::cos(turn) - y * std::sin(turn)), float(x * std::sin(turn) + y * std::cos(turn))};
      }
    }
    const std::string name = "far corner " + std::to_string(trial) + " (" + std::to_string(n) + " points)";
    const std::vector<uint16_t> idx = qel::triangulatePolygon({ring});
    for (uint16_t i : idx) ASSERT_LT(i, ring.size()) << name;
    triangleArea({ring}, idx, name);
  }
}

// Small convex rings are fanned and a convex outline around one convex hole is cut
// into one strip of triangles, straight from the float points. Each case must cover
// what the ear clipper covers; those the direct paths cannot take (holes touching or
// leaving the outline, concave holes, more holes) must still come out right.
TEST(PolygonTriangulator, DirectPathsCoverWhatTheEarClipperCovers) {
  const Ring square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  const Ring inner = {{40, 40}, {40, 60}, {60, 60}, {60, 40}, {40, 40}};
  struct Case {
    std::string name;
    Rings rings;
    bool filled;  // the rings are a valid polygon: the outline minus its holes is covered
  };
  const Case cases[] = {
      {"square", {square}, true},
      {"square clockwise", {reversed(square)}, true},
      {"repeated and straight-on points", {{{0, 0}, {50, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}, true},
      {"spike on an edge", {{{0, 0}, {100, 0}, {100, 50}, {130, 50}, {100, 50}, {100, 100}, {0, 100}}}, true},
      {"triangle", {{{0, 0}, {10, 0}, {0, 10}}}, true},
      {"13-gon", {circle(13, 140, 150, 150)}, true},
      {"centred hole", {square, inner}, true},
      {"hole wound like the outline", {square, reversed(inner)}, true},
      {"both clockwise", {reversed(square), reversed(inner)}, true},
      {"hole near a corner", {square, {{1, 1}, {10, 1}, {1, 10}}}, true},
      {"thin hole", {square, {{10, 50}, {90, 50}, {90, 51}, {10, 51}}}, true},
      {"hole with straight-on points", {square, {{40, 40}, {50, 40}, {60, 40}, {60, 60}, {40, 60}}}, true},
      {"hole in a 12-gon", {circle(12, 140, 50, 50), inner}, true},
      {"12-gon hole in a triangle", {{{0, 0}, {300, 0}, {0, 300}}, circle(12, 20, 60, 60)}, true},
      // The strip starts at the hole's last corner and takes every hole edge before the
      // outline's last one.
      {"64-corner hole, outline starting before its first corner",
       {circle(8, 100, 0, 0, false, -M_PI / 64), circle(64, 30)},
       true},
      {"hole touching the outline at a point", {square, {{0, 50}, {20, 40}, {20, 60}}}, true},
      {"hole along an outline edge", {square, {{0, 40}, {20, 40}, {20, 60}, {0, 60}}}, true},
      {"hole corner on an outline corner", {square, {{0, 0}, {20, 10}, {10, 20}}}, true},
      {"concave hole", {square, {{30, 30}, {70, 30}, {50, 50}, {70, 70}, {30, 70}}}, true},
      {"two holes", {square, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{60, 60}, {70, 60}, {70, 70}, {60, 70}}}, true},
      {"concave outline, convex hole",
       {{{0, 0}, {100, 0}, {100, 100}, {50, 20}, {0, 100}}, {{40, 5}, {60, 5}, {50, 10}}},
       true},
      {"hole sticking out", {square, {{80, 40}, {120, 40}, {120, 60}, {80, 60}}}, false},
      {"hole outside", {square, {{140, 40}, {160, 40}, {160, 60}, {140, 60}}}, false},
      {"hole around the outline", {inner, square}, false},
  };
  for (const Case& c : cases) {
    if (c.filled) checkCoverage(c.rings, c.name);
    const double direct = triangleArea(c.rings, qel::triangulatePolygon(c.rings), c.name);
    EXPECT_NEAR(direct, generalArea(c.rings, c.name), 1e-9 * std::max(1.0, direct)) << c.name;
  }

  // Random convex outlines around random convex holes, in tile units, both windings.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 300; ++trial) {
    Ring outer = randomConvex(rng, 3 + trial % 14, 0, 0, 1000, float(200 + 800 * unit(rng)));
    // A hole well inside: its ellipse fits in the outline's inscribed box for most trials.
    Ring hole = randomConvex(rng, 3 + trial % 6, float(100 * unit(rng)), float(60 * unit(rng)), 150, 50);
    if (trial % 2) outer = reversed(outer);
    if (trial % 3) hole = reversed(hole);
    const Rings rings = {outer, hole};
    const std::string name = "random " + std::to_string(trial);
    const double direct = triangleArea(rings, qel::triangulatePolygon(rings), name);
    EXPECT_NEAR(direct, generalArea(rings, name), 1e-9 * std::max(1.0, direct)) << name;
  }
}

// The appending form used by the tile reader gives the same triangles as the rings
// form, after what the list already holds, also once a large polygon has grown and
// given back the kept working memory.
TEST(PolygonTriangulator, AppendingFormMatchesRingsForm) {
  Ring square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Ring hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
  std::mt19937 rng(3);
  const Rings inputs[] = {{square, hole}, {starRing(20000, 1000, 2000, rng)}, {square}, {circle(13, 50)}};
  for (const Rings& rings : inputs) {
    std::vector<Vector2<float>> pts;
    std::vector<uint32_t> ends;
    for (const Ring& r : rings) {
      pts.insert(pts.end(), r.begin(), r.end());
      ends.push_back(uint32_t(pts.size()));
    }
    std::vector<uint16_t> out = {9, 9, 9};
    const size_t added = qel::appendPolygonTriangles(pts.data(), ends, out);
    const std::vector<uint16_t> expected = qel::triangulatePolygon(rings);
    ASSERT_EQ(added, expected.size());
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + 3, out.end()), expected);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 3), (std::vector<uint16_t>{9, 9, 9}));
  }
  const Vector2<float> bad[] = {{0, 0}, {NAN, 0}, {0, 1}};
  std::vector<uint16_t> out;
  EXPECT_EQ(qel::appendPolygonTriangles(bad, {3}, out), 0u);
  EXPECT_TRUE(out.empty());
}

// Holes that overlap each other (as in water polygons with overlapping islands) leave
// parts of the polygon that no diagonal can reach; those are still triangles, and the
// water outside every island is covered exactly once.
TEST(PolygonTriangulator, OverlappingHolesLeaveNoGapOutsideThem) {
  Ring outline;  // a square with a point at every unit, as tile clipping leaves it
  for (int i = 0; i < 20; ++i) outline.push_back({float(i), 0});
  for (int i = 0; i < 20; ++i) outline.push_back({20, float(i)});
  for (int i = 20; i > 0; --i) outline.push_back({float(i), 20});
  for (int i = 20; i > 0; --i) outline.push_back({0, float(i)});
  auto box = [](float x0, float y0, float x1, float y1) { return Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
  const Rings rings = {outline,           box(1, 6, 4, 7),   box(1, 9, 6, 10),   box(7, 6, 12, 10),
                       box(13, 15, 15, 17), box(5, 16, 6, 18), box(7, 15, 11, 17), box(9, 10, 10, 14),
                       box(18, 3, 19, 4),   box(8, 8, 13, 9),  box(16, 14, 19, 16)};
  const std::vector<uint16_t> idx = qel::triangulatePolygon(rings);
  std::vector<Vector2<float>> pts;
  for (const Ring& r : rings) pts.insert(pts.end(), r.begin(), r.end());
  triangleArea(rings, idx, "overlapping holes");
  for (int gy = 0; gy < 80; ++gy) {
    for (int gx = 0; gx < 80; ++gx) {
      const double x = (gx + 0.5) / 4 + 1.2e-4, y = (gy + 0.5) / 4 + 7.7e-5;
      bool inHole = false;
      for (size_t k = 1; k < rings.size(); ++k) inHole |= inside({rings[k]}, x, y);
      if (inHole) continue;
      int covered = 0;
      for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const auto &a = pts[idx[t]], &b = pts[idx[t + 1]], &c = pts[idx[t + 2]];
        auto left = [&](const Vector2<float>& p, const Vector2<float>& q) {
          return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x) > 0;
        };
        covered += left(a, b) && left(b, c) && left(c, a);
      }
      ASSERT_EQ(covered, 1) << "at " << x << "," << y;
    }
  }
}

// Many small disjoint holes packed into a small part of a large outline: bridging each
// one reads only the edges near it, so the work stays within n log n, and every hole is
// kept.
TEST(PolygonTriangulator, PackedHolesTakeBoundedWorkAndAreAllKept) {
  Rings rings = {{{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}}};
  for (int i = 0; i < 127; ++i) {
    for (int j = 0; j < 127; ++j) {
      const float x = float(3 * i), y = float(3 * j);
      rings.push_back({{x, y}, {x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
    }
  }
  const int n = 4 + 4 * 127 * 127;
  qel::test::LogCapture log;
  const std::vector<uint16_t> idx = qel::triangulatePolygon(rings);
  const qel::earcut_detail::Stats stats = qel::earcut_detail::lastTriangulationStats();
  EXPECT_LT(double(stats.steps), 56.0 * n * std::log2(double(n)));
  EXPECT_FALSE(stats.stopped);
  EXPECT_FALSE(log.contains("left out"));
  EXPECT_NEAR(triangleArea(rings, idx, "packed holes"), filledArea(rings), 1e-9 * filledArea(rings));
}

// The polygons of one tile share one budget: many self-crossing rings take no more
// work together than the tile's size allows (beyond it each gets only the sweep, which
// finds its crossing), and valid polygons after them are still covered whole.
TEST(PolygonTriangulator, PolygonsOfATileShareOneBudget) {
  constexpr int rings = 64, n = 2000;
  constexpr std::size_t tileBytes = 257 * 1024;
  qel::TriangulationBudget budget = qel::TriangulationBudget::forBytes(tileBytes);
  const long long initial = budget.steps;
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> unit(0, 1);
  qel::test::LogCapture log;
  long long total = 0;
  for (int k = 0; k < rings; ++k) {
    Ring r;
    for (int i = 0; i < n; ++i) r.push_back({float(std::round(4096 * unit(rng))), float(std::round(4096 * unit(rng)))});
    std::vector<uint16_t> out;
    qel::appendPolygonTriangles(r.data(), {uint32_t(n)}, out, &budget);
    total += qel::earcut_detail::lastTriangulationStats().steps;
  }
  EXPECT_LT(double(total), double(initial) + rings * 8.0 * n * std::log2(double(n)));
  EXPECT_TRUE(log.contains("crosses itself"));
  // Valid polygons on the spent budget: a star with disjoint holes (bridged by the
  // sweep) and a spiral band.
  EXPECT_LE(budget.steps, 0);
  Rings star = {starRing(4000, 2020, 4040, rng)};
  for (int i = -3; i < 3; ++i) {
    for (int j = -3; j < 3; ++j) star.push_back(reversed(circle(5 + (i + j + 6) % 5, 40, i * 200.f, j * 200.f)));
  }
  Ring spiral;
  for (int i = 0; i < 8000; ++i) {
    const double t = i * 0.01, r = 100 + 10 * t;
    spiral.push_back({float(8192 + r * std::cos(t)), float(8192 + r * std::sin(t))});
  }
  for (int i = 7999; i >= 0; --i) {
    const double t = i * 0.01, r = 105 + 10 * t;
    spiral.push_back({float(8192 + r * std::cos(t)), float(8192 + r * std::sin(t))});
  }
  for (const Rings& valid : {star, Rings{spiral}}) {
    std::vector<Vector2<float>> pts;
    std::vector<uint32_t> ends;
    for (const Ring& r : valid) {
      pts.insert(pts.end(), r.begin(), r.end());
      ends.push_back(uint32_t(pts.size()));
    }
    std::vector<uint16_t> out;
    qel::appendPolygonTriangles(pts.data(), ends, out, &budget);
    EXPECT_FALSE(qel::earcut_detail::lastTriangulationStats().stopped);
    checkMesh(valid, out, "valid polygon on a spent budget");
  }
}

// The two ends of a bridge share a position; the sweep orders them as if each lay a
// little way into its own cone (a fixed order put one inside the other's and found a
// crossing that is not there).
TEST(PolygonTriangulator, SweepSeparatesTheEndsOfABridge) {
  const Rings rings = {
      Ring{{14780, 8192}, {15010, 10407}, {11542, 11316}, {11447, 14314}, {7993, 13898}, {6435, 12541}, {3972, 14218},
           {4302, 12667}, {1913, 12115},  {3916, 10761},  {3730, 8661},   {4015, 6835},  {4951, 5274},  {4214, 3279},
           {5315, 3927},  {4672, 2772},   {7856, 3388},   {8557, 1221},   {9951, 4048},  {10489, 3033}, {12861, 2426},
           {14116, 3221}, {14792, 6174},  {14031, 6844},  {14047, 7160}},
      Ring{{10680, 8192}, {10645, 8149}, {10810, 6971},  {9686, 7431}, {10050, 6939}, {10160, 6292},
           {10109, 6063}, {8551, 7303},  {9091, 5250},   {8137, 7412}, {7670, 7210},  {6375, 6920},
           {6295, 7576},  {5069, 8137},  {6581, 8505},   {5360, 9394}, {5907, 9977},  {7601, 8977},
           {7625, 11108}, {8422, 9495},  {10249, 10921}, {9319, 8766}}};
  checkSweepCoverage(rings, "star with a star-shaped hole");
}
