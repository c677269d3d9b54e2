// The sample map's per-level simplification: dropped points stay within the
// tolerance of what is kept, and neighbouring areas keep their shared edge
// identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "samplemap/Simplify.h"

namespace qel::tools {
namespace {

double distanceToLine(Pt p, const std::vector<Pt>& line) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const Pt a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::min(1.0, std::max(0.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2)) : 0.0;
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

bool same(Pt a, Pt b) { return a.x == b.x && a.y == b.y; }

TEST(Simplify, DroppedPointsStayWithinTheTolerance) {
  std::vector<Pt> wavy, bump, closed;
  for (int i = 0; i <= 1000; ++i) wavy.push_back({i * 1.0, 30 * std::sin(i / 50.0) + 0.4 * std::sin(i * 1.7)});
  for (int i = 0; i <= 20; ++i) bump.push_back({i * 10.0, i == 10 ? 5.0 : 0.3 * (i % 2)});
  for (int i = 0; i < 40; ++i) closed.push_back({100 * std::cos(i * 0.157), 100 * std::sin(i * 0.157)});
  closed.push_back(closed.front());
  const struct {
    const char* what;
    std::vector<Pt> line;
    double tolerance;
    size_t most;  // at most this many points are kept
  } cases[] = {
      {"a straight line with small wiggles", {{0, 0}, {10, 0.5}, {20, -0.5}, {30, 0.2}, {40, 0}}, 1.0, 2},
      {"a bump above the tolerance", bump, 1.0, 5},
      {"a long wave", wavy, 1.0, 120},
      {"a closed line", closed, 2.0, 25},
  };
  for (const auto& c : cases) {
    const std::vector<Pt> kept = simplifyLine(c.line, c.tolerance);
    EXPECT_LE(kept.size(), c.most) << c.what;
    ASSERT_GE(kept.size(), 2u) << c.what;
    EXPECT_TRUE(same(kept.front(), c.line.front()) && same(kept.back(), c.line.back())) << c.what;
    for (const Pt& p : c.line) EXPECT_LE(distanceToLine(p, kept), c.tolerance + 1e-9) << c.what << " at " << p.x;
  }
  // The bump's top is more than the tolerance off the line: it stays.
  const std::vector<Pt> kept = simplifyLine(bump, 1.0);
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](Pt p) { return p.y == 5.0; }));
}

TEST(Simplify, NeighbouringAreasKeepTheirSharedEdge) {
  // Two blocks side by side whose common border wiggles below the tolerance:
  // each ring runs it in its own direction.
  std::vector<Pt> border;
  for (int i = 0; i <= 50; ++i) border.push_back({100 + 0.3 * std::sin(i * 0.9), i * 4.0});
  Ring west = {{0, 200}, {0, 0}}, east = {{200, 0}, {200, 200}};
  west.insert(west.end(), border.begin(), border.end());                // south to north
  east.insert(east.end(), border.rbegin(), border.rend());              // north to south
  Ring pond;  // a hole in the west block whose outline is its own area too
  for (int i = 0; i < 60; ++i) pond.push_back({50 + 20 * std::cos(-i * 0.1047), 100 + 20 * std::sin(-i * 0.1047)});
  Ring water(pond.rbegin(), pond.rend());
  SampleCity city;
  city.areas.resize(3);
  city.areas[0].rings = {west, pond};
  city.areas[1].rings = {east};
  city.areas[2].rings = {water};
  const SampleCity out = simplifyCity(city, 2.0);
  const Ring& w = out.areas[0].rings[0];
  const Ring& e = out.areas[1].rings[0];
  // The border points each ring keeps, in the border's order.
  auto onBorder = [&](const Ring& r, bool reverse) {
    std::vector<Pt> kept;
    for (const Pt& p : r) {
      if (std::fabs(p.x - 100) < 1 && p.y >= 0 && p.y <= 200) kept.push_back(p);
    }
    if (reverse) std::reverse(kept.begin(), kept.end());
    return kept;
  };
  const std::vector<Pt> fromWest = onBorder(w, false), fromEast = onBorder(e, true);
  ASSERT_EQ(fromWest.size(), fromEast.size());
  for (size_t i = 0; i < fromWest.size(); ++i) EXPECT_TRUE(same(fromWest[i], fromEast[i])) << i;
  // The hole and the area that fills it stay the same ring.
  const Ring& hole = out.areas[0].rings[1];
  const Ring& fill = out.areas[2].rings[0];
  ASSERT_EQ(hole.size(), fill.size());
  // The same points in the opposite order, from wherever each ring starts.
  const size_t n = hole.size();
  size_t at = 0;
  while (at < n && !same(fill[at], hole[0])) ++at;
  ASSERT_LT(at, n);
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(same(hole[i], fill[(at + n - i) % n])) << i;
  for (const Area& a : out.areas) {
    for (const Ring& r : a.rings) EXPECT_GE(r.size(), 4u);
  }
  // The shared border and the pond lose what the tolerance allows.
  EXPECT_LT(e.size(), 10u);
  EXPECT_LT(hole.size(), pond.size());
}

}  // namespace
}  // namespace qel::tools
