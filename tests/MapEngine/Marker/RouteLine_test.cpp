// The route line without GL: its render data (congestion runs and the point
// to vertex table), the marker's dirty bits, the style textures and the turn
// arrow paths and meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Util/Box2.h"
#include "MapEngine/Util/RouteLineTessellator.h"
#include "MarkerTestSupport.h"
#include "base/Surface.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

using V2 = Vector2<float>;

// Sets just the points and the links; a test that needs maneuvers, an opposite point or progress
// adds them to the result itself. In the braced links the order is start, end, link id, congestion
// code.
RouteData routeOf(std::vector<Vector2<double>> points, std::vector<RouteLink> links) {
  RouteData r;
  r.points = std::move(points);
  r.links = std::move(links);
  return r;
}

// A zig-zag of n points 100 m apart, based far from the world origin.
std::vector<Vector2<double>> zigzag(int n) {
  // At x near 14 million neighbouring floats are a whole unit apart, so the render data can keep
  // exact shapes in float only relative to an origin. Odd points are 40 higher: every step is
  // (100, 40) or (100, -40) long, and no two neighbours coincide.
  std::vector<Vector2<double>> p;
  for (int i = 0; i < n; ++i) p.emplace_back(14135678.0 + 100.0 * i, 4518253.0 + (i % 2 ? 40.0 : 0.0));
  return p;
}

// What the tessellator gives for a route before any congestion cut: `table` holds the first vertex
// of each point plus a last entry for the vertex count, and `along` carries the texture x of each
// vertex.
struct Tessellation {
  std::vector<V2> positions, normals;
  std::vector<Vector2<double>> along;
  std::vector<uint32_t> table;
};

// Runs the tessellator again on the local points that the render data already holds, so expected
// and actual strips come from the same float input and can be compared for exact equality.
Tessellation tessellate(const RouteLineRenderData& d) {
  Tessellation t;
  RouteLineTessellator tessellator;
  EXPECT_TRUE(tessellator.tessellate(d.points, 1, 1, 1, t.positions, t.normals, &t.along, &t.table));
  return t;
}

float row(int congestion) { return (2.0f * (congestion + 3) + 1.0f) / 16.0f; }

// Checks the strip against hand-written run boundaries. Neighbouring links with equal codes form
// one run: codes 2, 2, 4, 1 over links starting at 0, 1, 3, 4 give boundaries at points 3 and 4
// and runs 2, 4, 1.
TEST(RouteLineRenderData, CongestionRunsAndPointVertexTable) {
  struct Case {
    const char* name;
    std::vector<RouteLink> links;
    bool gradient;
    std::vector<int> boundaries;  // first point of each run after the first
    std::vector<int> congestion;  // of each run
  };
  const Case cases[] = {
      {"sharp change repeats the boundary", {{0, 2, 11, 1}, {2, 5, 12, 3}}, false, {2}, {1, 3}},
      {"gradient shares the boundary", {{0, 2, 11, 1}, {2, 5, 12, 3}}, true, {2}, {1, 3}},
      {"three runs", {{0, 1, 1, 2}, {1, 3, 2, 2}, {3, 4, 3, 4}, {4, 5, 4, 1}}, false, {3, 4}, {2, 4, 1}},
      {"unknown codes join the code-0 run", {{0, 2, 1, 0}, {2, 5, 2, 9}}, false, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = buildRouteLineRenderData(routeOf(zigzag(6), c.links), c.gradient);
    ASSERT_TRUE(data);
    const Tessellation t = tessellate(*data);
    // A sharp change ends the old run with the next point's first two vertices and starts the new
    // run with the same two, so no triangle blends two colours. A gradient adds none, and the
    // colour runs across the segment between the runs.
    const uint32_t extra = c.gradient ? 0 : 2;
    // Six points give seven entries: the last one is the end of the strip, so the vertices of
    // point k are always the range from entry k up to entry k + 1.
    ASSERT_EQ(data->pointVertexIndex.size(), 7u);
    ASSERT_EQ(data->vertexPositions.size(), t.positions.size() + extra * c.boundaries.size());
    ASSERT_EQ(data->vertexTexCoords.size(), data->vertexPositions.size());
    // Each point maps to its own tessellated vertex, shifted by the repeats before it.
    for (size_t k = 0; k < data->pointVertexIndex.size(); ++k) {
      uint32_t runsBefore = 0;
      // A boundary point counts its own repeat: with a sharp change at point 2, entry 1 is
      // unshifted while entry 2 moves by 2, onto the copy that has the new run's colour.
      for (int b : c.boundaries) runsBefore += k >= static_cast<size_t>(b) ? 1 : 0;
      const uint32_t v = data->pointVertexIndex[k];
      EXPECT_EQ(v, t.table[k] + extra * runsBefore) << "point " << k;
      // Entry 6 is one past the last vertex, so it can't be used to read a position.
      if (k < 6) {
        EXPECT_EQ(data->vertexPositions[v], t.positions[t.table[k]]) << "point " << k;
      }
    }
    // Rows per vertex: a run ends `extra` vertices after the next run's first point.
    size_t out = 0;
    for (size_t r = 0; r < c.congestion.size(); ++r) {
      // The last run has no successor and takes all that is left of the tessellation. The next run
      // begins again at the unshifted table entry, which is how the two boundary vertices get
      // counted twice in `out`.
      const uint32_t end = r < c.boundaries.size() ? t.table[c.boundaries[r]] + extra : t.positions.size();
      const uint32_t begin = r == 0 ? 0 : t.table[c.boundaries[r - 1]];
      for (uint32_t v = begin; v < end; ++v, ++out) {
        ASSERT_FLOAT_EQ(data->vertexTexCoords[out].y, row(c.congestion[r])) << "run " << r << " vertex " << out;
        ASSERT_EQ(data->vertexPositions[out], t.positions[v]);
        ASSERT_FLOAT_EQ(data->vertexTexCoords[out].x, static_cast<float>(t.along[v].x));
      }
    }
    // Together with the size check above, this shows that the runs fill the strip with no vertex
    // left over after the last one.
    EXPECT_EQ(out, data->vertexPositions.size());
  }
}

// The strip as plain copies out of the bare tessellation: from the first link's first
// vertex, each congestion run's vertices up to the next run's first point plus `extra`
// more, in the run's row; each point's entry moves with its run.
struct ExpectedStrip {
  std::vector<V2> positions, normals, texCoords;
  std::vector<uint32_t> table;
};

// Rebuilds the strip by slow, direct copying so that whole arrays can be compared. It works in
// three steps: tessellate, find the links where the code changes, then copy one vertex range per
// run. The links must be in order and in range, since nothing is checked here.
ExpectedStrip expectedStrip(const RouteLineRenderData& d, const std::vector<RouteLink>& links, bool gradient) {
  const Tessellation t = tessellate(d);
  const uint32_t extra = gradient ? 0 : 2;
  const uint32_t count = static_cast<uint32_t>(t.positions.size());
  // Codes without a palette row count as unknown (0).
  auto code = [&](size_t l) { return links[l].congestion > 4 ? 0 : links[l].congestion; };
  // Link 0 always opens the first run. Codes are compared after unknown ones have become 0, so a
  // link with code 7 followed by one with code 0 does not start a new run.
  std::vector<size_t> firstLinks = {0};
  for (size_t l = 1; l < links.size(); ++l) {
    if (code(l) != code(l - 1)) firstLinks.push_back(l);
  }
  ExpectedStrip e;
  // Points before the first link belong to no run and keep entry 0, the start of the strip.
  e.table.assign(t.table.size(), 0u);
  for (size_t r = 0; r < firstLinks.size(); ++r) {
    const bool lastRun = r + 1 == firstLinks.size();
    const size_t firstPoint = links[firstLinks[r]].start;
    // For the last run the end is the table size, one more than the point count, so the closing
    // entry is shifted too and ends up as the size of the finished strip.
    const size_t endPoint = lastRun ? t.table.size() : links[firstLinks[r + 1]].start;
    const uint32_t from = t.table[firstPoint];
    // Trailing repeated points have no vertices of their own, so a run that ends at one already
    // reaches `count`; without the limit the two extra vertices would be read past the end of the
    // tessellation.
    const uint32_t to = lastRun ? count : std::min(t.table[endPoint] + extra, count);
    // This has to come before the vertices are appended: the size of `e.positions` at this moment
    // is the place where the run starts in the strip. A run from vertex 8 that starts at strip
    // vertex 10 moves each of its entries by 2.
    for (size_t k = firstPoint; k < endPoint; ++k)
      e.table[k] = t.table[k] - from + static_cast<uint32_t>(e.positions.size());
    for (uint32_t v = from; v < to; ++v) {
      e.positions.push_back(t.positions[v]);
      e.normals.push_back(t.normals[v]);
      e.texCoords.emplace_back(static_cast<float>(t.along[v].x), row(code(firstLinks[r])));
    }
  }
  return e;
}

// Compares complete strips for the shapes where cutting is delicate: runs that start on repeated
// points, links of a single point, a late first link and unknown codes, each with sharp and
// gradient changes.
TEST(RouteLineRenderData, StripIsTheTessellationCutIntoCongestionRuns) {
  struct Case {
    const char* name;
    std::vector<Vector2<double>> points;
    std::vector<RouteLink> links;
  };
  std::vector<Vector2<double>> doubled = zigzag(7);
  // The inserted copy pushes the later points up by one, so the links of the two cases that use it
  // run to point 7, not 6.
  doubled.insert(doubled.begin() + 3, doubled[3]);  // points 3 and 4 coincide
  std::vector<Vector2<double>> leading = zigzag(6);
  leading.insert(leading.begin(), 2, leading.front());  // points 0 to 2 coincide
  std::vector<Vector2<double>> trailing = zigzag(5);
  trailing.insert(trailing.end(), 2, trailing.back());  // points 4 to 6 coincide
  // A link from 2 to 2 covers no segment. As a run of its own it adds just the repeated pair of
  // vertices with sharp changes, and nothing at all with a gradient.
  const Case cases[] = {
      {"runs at kept points", zigzag(7), {{0, 2, 1, 1}, {2, 4, 2, 3}, {4, 6, 3, 2}}},
      {"a run starting on a repeated point", doubled, {{0, 3, 1, 1}, {3, 7, 2, 4}}},
      {"a run starting after a repeated point", doubled, {{0, 4, 1, 1}, {4, 7, 2, 4}}},
      {"a one-point link between two runs", zigzag(6), {{0, 2, 1, 1}, {2, 2, 2, 3}, {2, 5, 3, 0}}},
      {"runs among leading repeated points", leading, {{0, 1, 1, 2}, {1, 2, 2, 3}, {2, 7, 3, 1}}},
      {"a late first link with a run at its start", zigzag(6), {{2, 2, 1, 1}, {2, 5, 2, 3}}},
      {"a late first link", zigzag(6), {{1, 3, 1, 1}, {3, 5, 2, 2}}},
      {"runs at the last point and after it", trailing, {{0, 4, 1, 1}, {4, 5, 2, 2}, {5, 6, 3, 3}}},
      {"unknown codes", zigzag(6), {{0, 2, 1, 7}, {2, 4, 2, 0}, {4, 5, 3, 4}}},
  };
  for (const Case& c : cases) {
    for (bool gradient : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gradient ? ", gradient" : ", sharp"));
      auto data = buildRouteLineRenderData(routeOf(c.points, c.links), gradient);
      ASSERT_TRUE(data);
      const ExpectedStrip e = expectedStrip(*data, c.links, gradient);
      EXPECT_EQ(data->vertexPositions, e.positions);
      EXPECT_EQ(data->vertexNormals, e.normals);
      EXPECT_EQ(data->vertexTexCoords, e.texCoords);
      EXPECT_EQ(data->pointVertexIndex, e.table);
    }
  }
}

// Checks what drawing part of a route relies on: the table never decreases, the vertices between
// two entries sit on the point they belong to, and the table spans the strip from 0 to its end.
// Width is not in the positions, which lie on the centre line; the normals carry it.
TEST(RouteLineRenderData, EachPointsVerticesLieOnItAndTheWholeStripIsCovered) {
  struct Case {
    const char* name;
    std::vector<Vector2<double>> points;
    std::vector<RouteLink> links;
    bool gradient;
    // In the trailing case points 4 and 5 coincide: point 4 holds the end cap and point 5 gets an
    // empty range, so the cap has to be looked for at 4.
    size_t lastKept;  // the last point that has vertices of its own
  };
  std::vector<Vector2<double>> corner = {{0, 0}, {100, 0}, {100, 100}, {-30, 120}};
  std::vector<Vector2<double>> trailing = zigzag(5);
  trailing.push_back(trailing.back());
  const Case cases[] = {
      {"one link", zigzag(6), {{0, 5, 1, 0}}, false, 5},
      {"sharp congestion changes", zigzag(6), {{0, 2, 11, 1}, {2, 4, 12, 3}, {4, 5, 13, 2}}, false, 5},
      {"gradient congestion changes", zigzag(6), {{0, 2, 11, 1}, {2, 4, 12, 3}, {4, 5, 13, 2}}, true, 5},
      {"a late first link", zigzag(6), {{2, 5, 7, 1}}, false, 5},
      {"pie slices and a sharp turn", corner, {{0, 1, 1, 0}, {1, 3, 2, 4}}, false, 3},
      {"a trailing repeated point", trailing, {{0, 3, 1, 0}, {3, 5, 2, 1}}, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = buildRouteLineRenderData(routeOf(c.points, c.links), c.gradient);
    ASSERT_TRUE(data);
    const auto& V = data->pointVertexIndex;
    const size_t n = data->points.size();
    ASSERT_EQ(V.size(), n + 1);
    // The whole route, drawn as V(first) up to but excluding V(n), is the whole strip.
    EXPECT_EQ(V[c.links.front().start], 0u);
    // The closing entry must equal the vertex count, or a draw of the whole route would lose the
    // end cap or run past the buffer.
    EXPECT_EQ(V[n], data->vertexPositions.size());
    // Starts at the first link, because the points before it have no vertices in the strip.
    for (size_t k = c.links.front().start; k < n; ++k) {
      ASSERT_LE(V[k], V[k + 1]) << "point " << k;
      for (uint32_t v = V[k]; v < V[k + 1]; ++v) {
        // A sharp colour change repeats the next point's first cross-section.
        const bool onPoint = data->vertexPositions[v] == data->points[k];
        // The guard on k + 1 keeps the last point from looking up a point that does not exist; its
        // own vertices must all lie on it.
        const bool repeat = k + 1 < n && data->vertexPositions[v] == data->points[k + 1];
        EXPECT_TRUE(onPoint || repeat) << "point " << k << " vertex " << v;
      }
    }
    // The last point has its pair and the ten vertices of the round end cap.
    EXPECT_EQ(V[c.lastKept + 1] - V[c.lastKept], 12u);
  }
}

// Refilling reuses the object's vectors, so anything left from a longer route or from the other
// colour mode would show as a difference from a fresh build. The cases shrink, grow and switch
// from sharp to gradient.
TEST(RouteLineRenderData, RebuildIntoEarlierDataMatchesAFreshBuild) {
  struct Case {
    const char* name;
    RouteData before, after;
    bool gradientBefore, gradientAfter;
  };
  const Case cases[] = {
      {"longer to shorter", routeOf(zigzag(9), {{0, 4, 1, 1}, {4, 8, 2, 3}}), routeOf(zigzag(4), {{0, 3, 1, 2}}),
       false, false},
      {"shorter to longer", routeOf(zigzag(3), {{0, 2, 1, 0}}),
       routeOf(zigzag(8), {{0, 2, 1, 1}, {2, 5, 2, 3}, {5, 7, 3, 1}}), true, false},
      {"sharp to gradient", routeOf(zigzag(6), {{0, 2, 1, 1}, {2, 5, 2, 3}}),
       routeOf(zigzag(6), {{1, 3, 1, 4}, {3, 5, 2, 0}}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reused = buildRouteLineRenderData(c.before, c.gradientBefore);
    ASSERT_TRUE(reused);
    // On success every array is replaced. On failure, as the check at the end of the loop shows,
    // the earlier content must stay usable, because a render object may still be drawing it.
    ASSERT_TRUE(fillRouteLineRenderData(c.after, c.gradientAfter, *reused));
    auto fresh = buildRouteLineRenderData(c.after, c.gradientAfter);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(reused->points, fresh->points);
    EXPECT_EQ(reused->pointDistances, fresh->pointDistances);
    EXPECT_EQ(reused->worldPoints, fresh->worldPoints);
    EXPECT_EQ(reused->worldDistances, fresh->worldDistances);
    EXPECT_EQ(reused->links.size(), fresh->links.size());
    EXPECT_EQ(reused->vertexPositions, fresh->vertexPositions);
    EXPECT_EQ(reused->vertexNormals, fresh->vertexNormals);
    EXPECT_EQ(reused->vertexTexCoords, fresh->vertexTexCoords);
    EXPECT_EQ(reused->pointVertexIndex, fresh->pointVertexIndex);
    // A route that yields nothing leaves the data as it was.
    EXPECT_FALSE(fillRouteLineRenderData(routeOf({{5.0, 5.0}, {5.0, 5.0}}, {{0, 1, 1, 0}}), false, *reused));
    EXPECT_EQ(reused->vertexPositions, fresh->vertexPositions);
    EXPECT_EQ(reused->pointVertexIndex, fresh->pointVertexIndex);
  }
}

// Five steps of hypot(100, 40) give the full length of the route, including the two steps before
// the first link: distances belong to the points, not to the drawn strip.
TEST(RouteLineRenderData, DistancesBoxesAndALateFirstLink) {
  // The first link starts at point 2: the strip starts at its first vertex.
  auto data = buildRouteLineRenderData(routeOf(zigzag(6), {{2, 5, 7, 1}}), false);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->origin, zigzag(1)[0]);
  EXPECT_EQ(data->points[0], V2(0, 0));
  // Point 3 is odd, hence 3 * 100 along and 40 up, measured from point 0, which is the origin even
  // though the first link starts later.
  EXPECT_EQ(data->points[3], V2(300, 40));
  EXPECT_NEAR(data->worldDistances.back(), 5 * std::hypot(100.0, 40.0), 1e-6);
  EXPECT_NEAR(data->pointDistances.back(), data->worldDistances.back(), 1e-3);
  const RouteLinkRecord& link = data->links[0];
  EXPECT_EQ(link.krvLinkId, 7u);
  // The box covers points 2 to 5, both ends included: x from 200 to 500 and y from 0 to 40. The
  // order is min x, max x, max y, min y.
  EXPECT_EQ((std::array<float, 4>{link.minX, link.maxX, link.maxY, link.minY}),
            (std::array<float, 4>{200, 500, 40, 0}));
  // Drawing starts at point 2, so its entry is 0, and the closing entry is still the size of the
  // shortened strip.
  EXPECT_EQ(data->pointVertexIndex[2], 0u);
  EXPECT_EQ(data->pointVertexIndex.back(), data->vertexPositions.size());
}

// A long route far from the world origin: steps of a few metres with repeated points,
// steps below a float's resolution there and long jumps, and a link every few points
// whose congestion changes often.
RouteData longRoute(int n, int firstLinkStart) {
  // A fixed seed makes the route repeatable, so a failing point or link can be found again by its
  // index. The lambda drops the low eight bits and divides the other 24 by 2^24, which gives
  // values from 0 up to but not including 1.
  uint32_t state = 77;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
  };
  RouteData r;
  r.points.emplace_back(14135678.25, 4518253.5);
  while (static_cast<int>(r.points.size()) < n) {
    // One draw picks the kind of step: below 0.05 a repeated point, up to 0.1 a move of at most
    // 0.00005 per axis, up to 0.12 a jump of at most 15,000 per axis, else a step of at most 20
    // per axis.
    const double kind = next();
    const Vector2<double> q = r.points.back();
    if (kind < 0.05) {
      r.points.push_back(q);
    } else if (kind < 0.1) {
      r.points.emplace_back(q.x + (next() - 0.5) * 1e-4, q.y + (next() - 0.5) * 1e-4);
    } else if (kind < 0.12) {
      r.points.emplace_back(q.x + (next() - 0.5) * 3e4, q.y + (next() - 0.5) * 3e4);
    } else {
      r.points.emplace_back(q.x + (next() - 0.5) * 40.0, q.y + (next() - 0.5) * 40.0);
    }
  }
  for (int start = firstLinkStart; start + 1 < n;) {
    // A link spans 1 to 7 segments, cut short at the last point. The next one starts where this
    // one ends, so the links leave no gap and the last one ends at n - 1.
    const int end = std::min(start + 1 + static_cast<int>(next() * 7), n - 1);
    // The code is 0 to 5, and 5 has to be treated as unknown. The start index doubles as the link
    // id, which makes each id unique.
    r.links.push_back(RouteLink{start, end, static_cast<uint32_t>(start), static_cast<uint16_t>(next() * 6)});
    start = end;
  }
  return r;
}

// Recomputes every point, distance and box with plain loops and compares exactly. Results that are
// merely close fail, so the fill code has to keep the order and the precision of these sums.
TEST(RouteLineRenderData, LongRoutesGivePlainSumsBoxesAndTheCutTessellation) {
  struct Case {
    const char* name;
    RouteData route;
  };
  const Case cases[] = {
      {"10k points", longRoute(10000, 0)},
      {"10k points, the first link late", longRoute(10000, 37)},
      {"an odd count", longRoute(1001, 0)},
  };
  for (const Case& c : cases) {
    for (bool gradient : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gradient ? ", gradient" : ", sharp"));
      RouteLineRenderData data;
      ASSERT_TRUE(fillRouteLineRenderData(c.route, gradient, data));
      const std::vector<Vector2<double>>& w = c.route.points;
      const size_t n = w.size();
      ASSERT_EQ(data.points.size(), n);
      ASSERT_EQ(data.pointDistances.size(), n);
      ASSERT_EQ(data.worldDistances.size(), n);
      EXPECT_EQ(data.worldPoints, w);
      EXPECT_EQ(data.origin, w[0]);
      // Each distance is the sum of the plain step lengths before it, in point order.
      double along = 0.0, metres = 0.0;
      for (size_t i = 0; i < n; ++i) {
        // The subtraction is done in double and only the small difference becomes a float.
        // Converting first would round x to whole units and lose the .25 of the first point.
        const V2 p(static_cast<float>(w[i].x - w[0].x), static_cast<float>(w[i].y - w[0].y));
        if (i > 0) {
          const V2 step = p - data.points[i - 1];
          const Vector2<double> world = w[i] - w[i - 1];
          // Local steps take their square root in float and are summed in double, while world
          // steps are double throughout. The two totals may therefore differ slightly, and each is
          // compared with its own kind.
          along += std::sqrt(step.x * step.x + step.y * step.y);
          metres += std::sqrt(world.x * world.x + world.y * world.y);
        }
        ASSERT_EQ(data.points[i], p) << "point " << i;
        ASSERT_EQ(data.pointDistances[i], along) << "point " << i;
        ASSERT_EQ(data.worldDistances[i], metres) << "point " << i;
      }
      ASSERT_EQ(data.links.size(), c.route.links.size());
      for (size_t l = 0; l < data.links.size(); ++l) {
        const RouteLink& link = c.route.links[l];
        Box2<float> box;
        // Both end points count, so a point shared by two links widens the boxes of both.
        for (int32_t k = link.start; k <= link.end; ++k) box.extend(data.points[k].x, data.points[k].y);
        const RouteLinkRecord& r = data.links[l];
        ASSERT_EQ((std::array<float, 4>{r.minX, r.maxX, r.maxY, r.minY}),
                  (std::array<float, 4>{box.minX, box.maxX, box.maxY, box.minY}))
            << "link " << l;
        ASSERT_EQ(r.start, link.start);
        ASSERT_EQ(r.end, link.end);
        ASSERT_EQ(r.krvLinkId, link.krvLinkId);
        // The record stores the code after unknown ones have become 0, not the code that came in.
        ASSERT_EQ(r.congestion, link.congestion > 4 ? 0 : link.congestion);
      }
      const ExpectedStrip e = expectedStrip(data, c.route.links, gradient);
      EXPECT_EQ(data.vertexPositions, e.positions);
      EXPECT_EQ(data.vertexNormals, e.normals);
      EXPECT_EQ(data.vertexTexCoords, e.texCoords);
      EXPECT_EQ(data.pointVertexIndex, e.table);
    }
  }
}

// A refused route gives a null result. Too few points, no links or no length are quiet; a link
// whose indices are negative, reversed, out of order or past the points is also logged.
TEST(RouteLineRenderData, RefusesRoutesItCannotIndex) {
  struct Case {
    const char* name;
    RouteData route;
    bool logged;
  };
  // With 4 points the highest index is 3, so a link ending at 4 is already too far. In the
  // middle-link case the last link is in range, so a check of the last link alone would let the 9
  // through.
  const Case cases[] = {
      {"one point", routeOf(zigzag(1), {{0, 0, 1, 0}}), false},
      {"no links", routeOf(zigzag(4), {}), false},
      {"a middle link past the points", routeOf(zigzag(4), {{0, 1, 1, 0}, {1, 9, 2, 1}, {3, 3, 3, 2}}), true},
      {"the last link past the points", routeOf(zigzag(4), {{0, 1, 1, 0}, {1, 4, 2, 1}}), true},
      {"a negative start", routeOf(zigzag(4), {{-1, 1, 1, 0}, {1, 3, 2, 1}}), true},
      {"start after end", routeOf(zigzag(4), {{0, 2, 1, 0}, {3, 1, 2, 1}}), true},
      {"links out of order", routeOf(zigzag(4), {{2, 3, 1, 0}, {0, 2, 2, 1}}), true},
      {"all points equal", routeOf({{5.0, 5.0}, {5.0, 5.0}}, {{0, 1, 1, 0}}), false},
  };
  for (const Case& c : cases) {
    LogCapture log(true);
    EXPECT_FALSE(buildRouteLineRenderData(c.route, false)) << c.name;
    // The match is on the exact text of the log tag, so a changed tag fails this test even if the
    // refusal still works.
    EXPECT_EQ(log.contains("src/MapEngine/Marker/MarkerRouteLine:277"), c.logged) << c.name;
  }
}

// Each setter marks what the render object has to rebuild at its next synchronize. A missing bit
// would leave old graphics on screen, an extra one costs needless work, so the bits are compared
// for equality.
TEST(MarkerRouteLine, SettersRaiseTheirBits) {
  MarkerEngineContext context;
  MarkerRouteLine route(context.manager.get(), nullptr);
  // Reads and clears the bits, so every check sees just what was raised since the one before it.
  auto take = [&] {
    const uint32_t bits = route.dirtyBits;
    route.dirtyBits = 0;
    return bits;
  };
  // The stored value is limited to 0 to 100, but the new value is compared before the limit is
  // applied. That is why 150 raises the bit a second time although 100 is stored both times.
  route.setProgressPos(150.0f);
  EXPECT_EQ(route.routeOptions().progress, 100.0f);
  EXPECT_EQ(take(), MarkerRouteLine::kDirtyProgress);
  route.setProgressPos(150.0f);  // 150 differs from the stored 100
  EXPECT_EQ(take(), MarkerRouteLine::kDirtyProgress);
  route.setProgressPos(-5.0f);
  EXPECT_EQ(route.routeOptions().progress, 0.0f);
  route.setProgressPos(NAN);
  EXPECT_EQ(route.routeOptions().progress, 0.0f);
  // Throws away the bits of the negative and the NaN call, so that the next check shows that
  // setting the stored value 0 again raises nothing.
  take();
  route.setProgressPos(0.0f);
  EXPECT_EQ(take(), 0u);

  MarkerRouteLineStyle style;
  style.shadowColor = RouteColor{1, 2, 3, 4};
  // A new shadow colour also marks the turn arrow style. The second style keeps that colour, so
  // the arrow bit stays down there.
  route.setLineStyle(style);
  EXPECT_EQ(take(), MarkerRouteLine::kDirtyLineStyle | MarkerRouteLine::kDirtyTurnArrowStyle);
  // Switching the gradient marks the route data as well: sharp changes repeat two vertices and
  // gradients do not, so the strip itself has to be built again.
  style.gradientEffect = true;
  route.setLineStyle(style);
  EXPECT_EQ(take(), MarkerRouteLine::kDirtyLineStyle | MarkerRouteLine::kDirtyRouteData);

  route.showTraffic(false);
  route.showTurnArrow(true);
  EXPECT_EQ(take(), MarkerRouteLine::kDirtyShowTurnArrow);

  route.setRouteData(routeOf(zigzag(3), {{0, 2, 1, 0}}));
  EXPECT_EQ(take(), MarkerRouteLine::kDirtyRouteData);
  const MarkerBounds b = route.getBounds();
  // Three zig-zag points span 2 * 100 in x.
  EXPECT_EQ(b.maxX - b.minX, 200.0);
  route.setRouteData(RouteData{});  // no points: the bounds stay
  EXPECT_EQ(route.getBounds().maxX, b.maxX);
}

// Goes through the render object, which takes its data from the marker in synchronize. A later
// route that can't be built must leave the previous line in place instead of blanking it.
TEST(MarkerRouteLine, RenderObjectKeepsThePreviousRouteWhenNewDataYieldsNone) {
  MarkerEngineContext context;
  auto options = std::make_unique<MarkerRouteLineOptions>();
  options->routeData = routeOf(zigzag(4), {{0, 3, 1, 2}});
  options->routeData.maneuvers = {{1, 2}, {2, 14}};
  options->routeData.oppositePointIndex = 2;
  options->progress = 40.0f;
  MarkerRouteLine route(context.manager.get(), std::move(options));
  std::unique_ptr<MarkerRenderObjectData> ro(route.createRenderObject(nullptr));
  ro->synchronize(route);
  RouteLineObjectData* line = static_cast<MarkerRouteLineRenderObject*>(ro.get())->getRouteLine();
  ASSERT_TRUE(line && line->getRenderData());
  EXPECT_EQ(line->oppositePointIndex, 2);
  EXPECT_EQ(line->progress, 40.0f);
  ASSERT_EQ(line->getTurnArrows().size(), 2u);
  EXPECT_EQ(line->getTurnArrows()[1]->code, TurnArrowData::kUTurn);
  // The pointer and a copy of the vertices are both kept: an equal pointer alone would not show a
  // refill in place.
  const auto kept = line->getRenderData();
  const auto keptVertices = kept->vertexPositions;
  route.setRouteData(routeOf(zigzag(1), {}));
  ro->synchronize(route);
  EXPECT_EQ(line->getRenderData(), kept);
  EXPECT_EQ(line->getRenderData()->vertexPositions, keptVertices);
}

// Follows the reference counts of the image cache through synchronize: one reference per held
// identifier, the old one given back when the identifier changes, and the last one when the render
// object is destroyed.
TEST(MarkerRouteLine, IndicatorIdentifierIsHeldOnceAndGivenBack) {
  MarkerEngineContext context;
  MarkerRouteLine route(context.manager.get(), nullptr);
  std::unique_ptr<MarkerRenderObjectData> ro(route.createRenderObject(nullptr));
  MarkerDirectionIndicatorStyle style;
  style.image = solidImage(4, 4);
  style.reuseIdentifier = "arrow";
  route.setDirectionIndicatorStyle(style);
  ro->synchronize(route);
  EXPECT_EQ(context.imageCache.getRefCount("arrow"), 1);
  route.setDirectionIndicatorStyle(style);  // the same identifier: the cache is not touched
  ro->synchronize(route);
  EXPECT_EQ(context.imageCache.getRefCount("arrow"), 1);
  RouteLineObjectData* line = static_cast<MarkerRouteLineRenderObject*>(ro.get())->getRouteLine();
  ASSERT_TRUE(line->getIndicatorSurface());
  EXPECT_EQ(line->getIndicatorSurface()->format, 0x1908);  // GL_RGBA
  // An image of another depth keeps the previous surface.
  style.image = solidImage(4, 4, 16);
  // The identifier still moves to the new name although the 16-bit image is not turned into a
  // surface, so the counts go to 0 for the old name and 1 for the new one while the old surface
  // stays in use.
  style.reuseIdentifier = "arrow16";
  route.setDirectionIndicatorStyle(style);
  const auto surface = line->getIndicatorSurface();
  ro->synchronize(route);
  EXPECT_EQ(line->getIndicatorSurface(), surface);
  EXPECT_EQ(context.imageCache.getRefCount("arrow"), 0);
  EXPECT_EQ(context.imageCache.getRefCount("arrow16"), 1);
  // The render object must go before the context, because giving back its reference reaches the
  // image cache.
  ro.reset();
  EXPECT_EQ(context.imageCache.getRefCount("arrow16"), 0);
}

// Texel (x, y) of a surface as r, g, b, a.
std::array<int, 4> texel(const Surface& s, int x, int y) {
  // Assumes four bytes per texel and does no range check, so the tests assert the size first. The
  // pitch counts bytes, not texels. Returning int lets a failed comparison print numbers instead
  // of characters.
  const uint8_t* p = s.pixels + y * s.pitch + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// At scale 1 the palette is 10 + 2 * 2 = 14 texels wide: columns 0, 1, 12 and 13 are outline and 2
// to 11 are fill.
TEST(RouteLineStyleTextures, LinePalette) {
  MarkerRouteLineStyle style;
  style.width = 10.0f;
  style.outlineWidth = 2.0f;
  style.basicColor = RouteColor{200, 100, 50, 255};
  style.basicOutlineColor = RouteColor{10, 20, 30, 255};
  style.passedColor = RouteColor{255, 255, 255, 0};  // fully transparent
  style.congestionColors[3] = RouteColor{0, 255, 0, 128};
  style.shadowColor = RouteColor{0, 0, 0, 255};
  auto s = buildLineStyleSurface(style, 1.0f);
  ASSERT_EQ(s->width, 14);
  ASSERT_EQ(s->height, 8);
  for (int x : {0, 1, 12, 13}) EXPECT_EQ(texel(*s, x, 0), (std::array<int, 4>{10, 20, 30, 255})) << x;
  for (int x : {2, 7, 11}) EXPECT_EQ(texel(*s, x, 0), (std::array<int, 4>{200, 100, 50, 255})) << x;
  EXPECT_EQ(texel(*s, 5, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(texel(*s, 5, 6), (std::array<int, 4>{0, 128, 0, 128}));  // premultiplied
  // Shadow: fades over 3 texels at each edge.
  EXPECT_EQ(texel(*s, 0, 7)[3], 0);
  // One texel into a fade of three gives 255 / 3 = 85. The two edges are not mirror images: column
  // 0 is 0, while column 13, one step from the width of 14, is 85.
  EXPECT_EQ(texel(*s, 1, 7)[3], 85);
  EXPECT_EQ(texel(*s, 7, 7)[3], 255);
  EXPECT_EQ(texel(*s, 13, 7)[3], 85);

  style.glowEffect = true;
  s = buildLineStyleSurface(style, 1.0f);
  // Glow darkens the four outer texels on both sides, whichever colour they hold. The red values
  // are 5 and 6 on the outline (6.25 truncated), then 150 and 175 on the fill; from column 4 on
  // the fill is unchanged.
  const float shade[4] = {0.5f, 0.625f, 0.75f, 0.875f};
  for (int k = 0; k < 4; ++k) {
    const int expect = static_cast<int>(shade[k] * (k < 2 ? 10 : 200));
    EXPECT_EQ(texel(*s, k, 0)[0], expect) << k;
    EXPECT_EQ(texel(*s, 13 - k, 0)[0], expect) << k;
  }
  EXPECT_EQ(texel(*s, 4, 0)[0], 200);

  // Below a third of a texel per dp the shadow has no soft edge (and no division by zero).
  style.width = 40.0f;
  // Parts are cut to whole texels one by one: 40 * 0.25 = 10, while an outline of 2 * 0.25 = 0.5
  // gives 0 on each side, so the width is 10 and not 11. The fade, 3 * 0.25, also falls to 0.
  s = buildLineStyleSurface(style, 0.25f);
  ASSERT_EQ(s->width, 10);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(texel(*s, x, 7)[3], 255) << x;
  // Sizes that truncate to no texel: an empty palette.
  style.width = 0.5f;
  style.outlineWidth = 0.0f;
  EXPECT_TRUE(buildLineStyleSurface(style, 1.0f)->empty());
}

// The image holds the head above a single body row. It is 2 * (10 + 2) = 24 wide and 10 + 2 + 1 =
// 13 high.
TEST(RouteLineStyleTextures, TurnArrowAndItsShadow) {
  MarkerTurnArrowStyle style;
  style.width = 10.0f;
  style.outlineWidth = 2.0f;
  style.headSize = 10.0f;
  style.color = RouteColor{255, 0, 0, 255};
  style.outlineColor = RouteColor{255, 255, 255, 255};
  style.shadowColor = RouteColor{0, 0, 0, 200};
  TurnArrowTexRects rects;
  auto s = buildTurnArrowSurface(style, 1.0f, rects);
  ASSERT_EQ(s->width, 24);
  ASSERT_EQ(s->height, 13);
  // Body row: columns 5 .. 19, outline, blend, fill, blend, outline.
  EXPECT_EQ(texel(*s, 4, 12)[3], 0);
  EXPECT_EQ(texel(*s, 5, 12), (std::array<int, 4>{255, 255, 255, 255}));
  // The texel between outline and fill is the mean of both: white and red give (255, 127, 127).
  EXPECT_EQ(texel(*s, 7, 12), (std::array<int, 4>{255, 127, 127, 255}));
  EXPECT_EQ(texel(*s, 12, 12), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(texel(*s, 19, 12), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texel(*s, 20, 12)[3], 0);
  // Head: the tip at the centre of row 0, mirrored.
  EXPECT_EQ(texel(*s, 10, 0)[3], 0);
  EXPECT_EQ(texel(*s, 11, 0)[3], 127);
  EXPECT_EQ(texel(*s, 12, 0)[3], 127);
  EXPECT_EQ(texel(*s, 12, 8), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_FLOAT_EQ(rects.rect[0][2], 1.0f);
  EXPECT_FLOAT_EQ(rects.rect[1][1], 11.5f / 13.0f);
  // The body is 10 + 2 * 2 = 14 wide and centred in 24 texels, which leaves 5 on each side, so its
  // rectangle starts at 5 / 24.
  EXPECT_FLOAT_EQ(rects.rect[2][0], (1.0f - 14.0f / 24.0f) * 0.5f);

  auto shadow = buildTurnArrowShadowSurface(style, 1.0f);
  ASSERT_EQ(shadow->width, 24);
  ASSERT_EQ(shadow->height, 13);
  EXPECT_EQ(texel(*shadow, 12, 12)[3], 200);
  EXPECT_EQ(texel(*shadow, 5, 12)[3], 0);
  // A density below a third: no soft edge, every shadow texel stays a plain value.
  shadow = buildTurnArrowShadowSurface(style, 0.3f);
  // At scale 0.3 the fade of 3 * 0.3 = 0.9 texels falls to 0; no alpha may exceed the 200 of the
  // style.
  for (int x = 0; x < shadow->width; ++x) EXPECT_LE(texel(*shadow, x, shadow->height - 1)[3], 200);

  // A body wider than the head base: the whole body row fits the image and
  // its rectangle runs from the first body texel's centre to the last one's.
  style.width = 40.0f;
  style.headSize = 4.0f;
  s = buildTurnArrowSurface(style, 1.0f, rects);
  // Here the body sets the width: 40 + 2 * 2 = 44, plus one texel, so that the columns from 22 -
  // 22 = 0 to 22 + 22 = 44 all fit.
  ASSERT_EQ(s->width, 45);
  const int last = s->height - 1;
  EXPECT_EQ(texel(*s, 0, last), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texel(*s, 22, last), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(texel(*s, 44, last), (std::array<int, 4>{255, 255, 255, 255}));
  // Centring 44 in 45 leaves 0.5 at each side, hence 0.5 and 44.5. The head needs just 2 * (4 + 2)
  // = 12 texels, so its rectangle ends at 12 and not at the image's edge.
  EXPECT_FLOAT_EQ(rects.rect[2][0] * 45.0f, 0.5f);
  EXPECT_FLOAT_EQ(rects.rect[2][2] * 45.0f, 44.5f);
  EXPECT_FLOAT_EQ(rects.rect[0][2] * 45.0f, 12.0f);
}

// Sizes come from the application: absurd ones give bounded textures that still
// show the style (a head 10^6 dp tall once meant 10^12 loop steps on the GL
// thread, and widths past 2^31 texels overflowed the size arithmetic).
TEST(RouteLineStyleTextures, AbsurdSizesGiveBoundedTextures) {
  MarkerRouteLineStyle line;
  line.width = 5e9f;
  line.outlineWidth = 5e9f;
  line.basicColor = RouteColor{0, 0, 255, 255};
  // 5e9 dp at scale 2 is 1e10 texels, more than a 32-bit int can hold, so the size has to be
  // limited before it is converted.
  auto s = buildLineStyleSurface(line, 2.0f);
  ASSERT_FALSE(s->empty());
  EXPECT_LE(s->width, 4096);

  MarkerTurnArrowStyle arrow;
  arrow.width = 1e6f;
  arrow.outlineWidth = 1e6f;
  arrow.headSize = 1e6f;
  arrow.color = RouteColor{255, 0, 0, 255};
  arrow.shadowColor = RouteColor{0, 0, 0, 200};
  TurnArrowTexRects rects;
  s = buildTurnArrowSurface(arrow, 3.0f, rects);
  ASSERT_FALSE(s->empty());
  EXPECT_LE(s->width, 4096);
  EXPECT_LE(s->height, 4096);
  // Looks at the middle of the body row: the fill must survive the limit even though the outline
  // was asked to be just as large.
  EXPECT_EQ(texel(*s, s->width / 2, s->height - 1)[0], 255);
  s = buildTurnArrowShadowSurface(arrow, 3.0f);
  ASSERT_FALSE(s->empty());
  EXPECT_LE(s->width, 4096);
}

// Route data over the given local points (origin 0, 0), one link.
RouteLineRenderData localRoute(std::vector<V2> points) {
  // Render data is relative to the first point, so the local points come back unchanged only when
  // the first one is (0, 0), as in all the callers.
  std::vector<Vector2<double>> world;
  for (const V2& p : points) world.emplace_back(p.x, p.y);
  auto data = buildRouteLineRenderData(routeOf(world, {{0, static_cast<int32_t>(world.size()) - 1, 0, 0}}), true);
  EXPECT_TRUE(data);
  // A failed build is reported above and gives empty data here, so the caller does not go through
  // a null pointer.
  return data ? *data : RouteLineRenderData{};
}

// An arrow of length 40 takes 20 of the route before the maneuver and 20 after it. What is missing
// on one side is not made up on the other: with 10 before the point the path runs from 0 to 30 and
// is 30 long.
TEST(TurnArrows, PathsFollowTheRouteAroundTheManeuver) {
  struct Case {
    const char* name;
    std::vector<V2> points;
    int p;
    V2 first, last;
  };
  const Case cases[] = {
      {"left turn", {{0, 0}, {100, 0}, {100, 100}}, 1, {80, 0}, {100, 20}},
      {"right turn", {{0, 0}, {100, 0}, {100, -100}}, 1, {80, 0}, {100, -20}},
      {"first point", {{0, 0}, {100, 0}, {100, 100}}, 0, {0, 0}, {20, 0}},
      {"last point", {{0, 0}, {100, 0}, {100, 100}}, 2, {100, 80}, {100, 100}},
      {"start nearer than half", {{0, 0}, {10, 0}, {100, 0}}, 1, {0, 0}, {30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RouteLineRenderData d = localRoute(c.points);
    const std::vector<V2> path = buildArrowPath(d, c.p, 40.0f);
    ASSERT_GE(path.size(), 2u);
    EXPECT_NEAR(path.front().x, c.first.x, 1e-3);
    EXPECT_NEAR(path.front().y, c.first.y, 1e-3);
    EXPECT_NEAR(path.back().x, c.last.x, 1e-3);
    EXPECT_NEAR(path.back().y, c.last.y, 1e-3);
    EXPECT_TRUE(isUTurnLinkSeperated(c.p, d));  // ends and plain turns: the regular arrow
  }
  // Point 5 of a route with two points gives an empty path.
  EXPECT_TRUE(buildArrowPath(localRoute({{0, 0}, {1, 0}}), 5, 40.0f).empty());
}

TEST(TurnArrows, MeshEndsInAHeadPointingAlongTheLastLeg) {
  TurnArrowTexRects rects;
  for (const V2 out : {V2(0, 1), V2(0, -1)}) {
    // The route turns left or right by 90 degrees, and the path ends 20 along the new leg, so a
    // head that pointed along the first leg would fail.
    const RouteLineRenderData d = localRoute({{0, 0}, {100, 0}, V2(100, 0) + out * 100.0f});
    TurnArrowData arrow;
    arrow.buildMesh(buildArrowPath(d, 1, 40.0f), 8.0f, 40.0f, 6.0f, rects);
    ASSERT_TRUE(arrow.meshValid);
    const size_t n = arrow.positions.size();
    ASSERT_EQ(arrow.normals.size(), n);
    ASSERT_EQ(arrow.texCoords.size(), n);
    // The head's tip edge lies 1.25 head sizes beyond the path's end, and is 2 H wide.
    const V2 end = V2(100, 0) + out * 20.0f;
    // 1.25 * 6 = 7.5 beyond the end of the path, measured along the outgoing direction.
    EXPECT_NEAR((arrow.positions[n - 1] - end).dot(out), 7.5f, 1e-3);
    // A vertex is drawn at its position plus the normal times half the width, here 8 / 2 = 4. The
    // head's normals are therefore longer than 1: 1.5 * 4 = 6 on each side, 12 across.
    EXPECT_NEAR((arrow.normals[n - 1] * 4.0f - arrow.normals[n - 2] * 4.0f).length(), 12.0f, 1e-3);
    EXPECT_EQ(arrow.builtWidth, 8.0f);
  }
  TurnArrowData flat;
  flat.buildMesh({{0, 0}, {10, 0}}, 0.0f, 40.0f, 6.0f, rects);  // no width: no mesh, no NaN
  EXPECT_FALSE(flat.meshValid);
}

TEST(TurnArrows, UTurnTest) {
  // Comes in along +x to (100, 0) and leaves at the given angle to that direction: 0 would go
  // straight on and 180 straight back.
  auto legs = [](double degrees) {
    const double a = degrees * M_PI / 180.0;
    return localRoute({{0, 0}, {100, 0}, V2(100, 0) + V2(float(std::cos(a)), float(std::sin(a))) * 100.0f});
  };
  // False means the arrow is drawn as a U. The limit lies between 150 and 170 degrees, and an
  // exact reversal counts as a U-turn.
  EXPECT_FALSE(isUTurnLinkSeperated(1, legs(170)));
  EXPECT_TRUE(isUTurnLinkSeperated(1, legs(150)));
  EXPECT_FALSE(isUTurnLinkSeperated(1, localRoute({{0, 0}, {100, 0}, {0, 0}})));
  LogCapture log(true);
  // The point after the maneuver coincides with it, so the outgoing leg has no direction. The
  // answer falls back to the regular arrow, with a log entry.
  EXPECT_TRUE(isUTurnLinkSeperated(1, localRoute({{0, 0}, {100, 0}, {100, 0}, {0, 10}})));
  EXPECT_TRUE(log.contains("isUTurnLinkSeperated:808"));
  // The U: up the right side of travel, across, back on the left.
  const std::vector<V2> u = buildUTurnPath(legs(170), 1, 50.0f, 10.0f);
  // Four corners: with length 50 and width 10 the legs are 20 long and lie 8 to either side of the
  // incoming leg. Travel is along +x, so its right side is at negative y.
  ASSERT_EQ(u.size(), 4u);
  EXPECT_EQ(u[0], V2(80, -8));
  EXPECT_EQ(u[1], V2(100, -8));
  EXPECT_EQ(u[2], V2(100, 8));
  EXPECT_EQ(u[3], V2(80, 8));
  // The U strokes into a mesh whose head points back against the travel direction.
  TurnArrowData arrow;
  arrow.buildMesh(u, 10.0f, 50.0f, 6.0f, TurnArrowTexRects{});
  ASSERT_TRUE(arrow.meshValid);
  // The path ends at x = 80 heading back towards smaller x, so the head's tip has to lie below 80.
  EXPECT_LT(arrow.positions.back().x, 80.0f);
  for (const V2& p : arrow.positions) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_TRUE(buildUTurnPath(legs(170), 1, 0.0f, 10.0f).empty());
  // Point 0 has no incoming leg; the U is still placed as for travel along +x, the direction of
  // the first leg.
  EXPECT_EQ(buildUTurnPath(legs(170), 0, 50.0f, 10.0f)[1], V2(0, -8));
}

}  // namespace
}  // namespace qel::test
