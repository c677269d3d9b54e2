/*
 * Checks a growable buffer, the builders that turn polylines and polygon rings into meshes with
 * 16-bit indices, and the thinning of polylines by a tolerance. The builders hand back vertex and
 * index blocks through output pointers, and the tests own those blocks: they read or copy them,
 * then release them with free. Strip meshes are compared index by index, while polygon fills are
 * judged by properties that hold for different triangulations: index range, winding, signed area
 * and even-odd coverage.
 */
#include "MapEngine/Util/MeshBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdlib>
#include <vector>

#include "MapEngine/Util/SimpleBuffer.h"

using namespace qel;
using V2 = Vector2<float>;

namespace {

// Copies of one strip mesh, so a test can look at it after the builder's blocks are freed. Both
// vectors stay empty when ok is false.
struct Strip {
  bool ok = false;
  std::vector<V2> v;
  std::vector<uint16_t> i;
};

// Copies the output on success and frees both blocks either way; they start as null, which free
// accepts. The point count is narrowed to 16 bits, so pts must hold at most 65,535 points.
Strip strip(const std::vector<V2>& pts, float width, float minDistance) {
  Strip s;
  V2* v = nullptr;
  uint16_t* idx = nullptr;
  uint16_t vc = 0, ic = 0;
  s.ok = buildPolylineStripMesh(pts.data(), static_cast<uint16_t>(pts.size()), &v, &vc, &idx, &ic, width, minDistance);
  if (s.ok) {
    s.v.assign(v, v + vc);
    s.i.assign(idx, idx + ic);
  }
  std::free(v);
  std::free(idx);
  return s;
}

// Signed area, positive for counter-clockwise corners: (0,0), (10,0), (0,10) gives 100 / 2 = 50.
// Going to double before subtracting keeps float rounding out of the sums.
double triangleArea(const V2& a, const V2& b, const V2& c) {
  return ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
}

// Flips the answer for each edge crossed by a ray running from the point towards larger x.
// Comparing with > on both ends counts a shared corner once and skips horizontal edges, so the
// division never sees a zero height. Starting j at the last point closes the ring.
bool insideEvenOdd(const std::vector<std::vector<V2>>& rings, double x, double y) {
  bool in = false;
  for (const auto& r : rings)
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
      if ((r[i].y > y) != (r[j].y > y) && x < (r[j].x - r[i].x) * (y - r[i].y) / (double(r[j].y) - r[i].y) + r[i].x)
        in = !in;
  return in;
}

}  // namespace

TEST(SimpleBuffer, GrowthAndHandOver) {
  SimpleBuffer<int> b(2, 3);
  int v[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(b.append(v, 2), 0);
  EXPECT_EQ(b.capacity, 2);
  EXPECT_EQ(b.append(v, 1), 2);  // grows by the step
  EXPECT_EQ(b.capacity, 5);
  EXPECT_EQ(b.append(v, 5), 3);  // n above the step grows by n
  EXPECT_EQ(b.capacity, 10);
  EXPECT_EQ(b.count, 8);
  EXPECT_EQ(b.data[7], 5);
  // The block now belongs to the caller, and the buffer is left empty.
  int* block = b.release();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.capacity, 0);
  std::free(block);
}

TEST(MeshBuilder, StripJoinKinds) {
  struct Case {
    const char* name;
    std::vector<V2> pts;
    // Strip order, where a repeated index makes triangles of no area that steer the strip. In the
    // right turn, 2 3 4 3 5 3 6 yields the real triangles (2,3,4), (4,3,5) and (5,3,6), a fan
    // around inner vertex 3. The left turn fans around vertex 2 instead.
    std::vector<uint16_t> indices;
  } cases[] = {
      {"two points", {{0, 0}, {100, 0}}, {0, 1, 2, 3}},
      {"straight", {{0, 0}, {50, 0}, {100, 0}}, {0, 1, 2, 3, 4, 5}},
      {"right turn (a)", {{0, 0}, {100, 0}, {100, -100}}, {0, 1, 2, 3, 4, 3, 5, 3, 6, 7}},
      {"left turn (b)", {{0, 0}, {100, 0}, {100, 100}}, {0, 1, 2, 3, 2, 4, 2, 5, 6, 7}},
      {"reversal (c)", {{0, 0}, {100, 0}, {50, 0}}, {0, 1, 2, 3, 3, 4, 4, 5, 6, 5, 7, 8}},
  };
  for (const auto& c : cases) {
    Strip s = strip(c.pts, 10, 0);
    ASSERT_TRUE(s.ok) << c.name;
    EXPECT_EQ(s.i, c.indices) << c.name;
  }
  // The rectangle of two points runs half a width beyond both ends.
  Strip s = strip({{0, 0}, {100, 0}}, 10, 0);
  ASSERT_EQ(s.v.size(), 4u);
  // Vertices come in pairs, left of the direction of travel first, which is why a right turn has
  // its inner corner at an odd index.
  EXPECT_EQ(s.v[0], V2(-5, 5));
  EXPECT_EQ(s.v[1], V2(-5, -5));
  EXPECT_EQ(s.v[2], V2(105, 5));
  EXPECT_EQ(s.v[3], V2(105, -5));
  // Right turn: the inner (right) offsets meet at (95, -5).
  Strip a = strip({{0, 0}, {100, 0}, {100, -100}}, 10, 0);
  ASSERT_EQ(a.v.size(), 8u);
  EXPECT_NEAR(a.v[3].x, 95, 1e-4);
  EXPECT_NEAR(a.v[3].y, -5, 1e-4);
  // Reversal: the back point lies half a width behind the corner along the new direction.
  Strip r = strip({{0, 0}, {100, 0}, {50, 0}}, 10, 0);
  ASSERT_EQ(r.v.size(), 9u);
  EXPECT_EQ(r.v[4], V2(105, 0));
}

TEST(MeshBuilder, StripMinimumDistanceAndFailures) {
  // (1,0) and (2,0) lie within 5 of the first point and are skipped.
  Strip s = strip({{0, 0}, {1, 0}, {2, 0}, {50, 0}}, 4, 5);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.v.size(), 4u);
  // No point beyond the minimum distance: the farthest of them is used.
  Strip f = strip({{0, 0}, {1, 0}, {3, 0}}, 4, 5);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.v.size(), 4u);
  EXPECT_EQ(f.v[2].x, 5);  // 3 + half width

  // A single point, or points that all coincide, give no direction to offset from.
  EXPECT_FALSE(strip({{0, 0}}, 4, 0).ok);
  EXPECT_FALSE(strip({{1, 1}, {1, 1}, {1, 1}}, 4, 2).ok);
  // Null outputs are allowed.
  std::vector<V2> pts = {{0, 0}, {10, 0}};
  uint16_t vc = 0;
  EXPECT_TRUE(buildPolylineStripMesh(pts.data(), 2, nullptr, &vc, nullptr, nullptr, 2, 0));
  EXPECT_EQ(vc, 4);
  // A line with more vertices than 16-bit indices allow is refused.
  std::vector<V2> zigzag;
  // 30,000 points still fit the 16-bit input count, so it is the output that is too large: with
  // four more vertices per right-angle join, as in the turns above, it would need about 120,000.
  for (int i = 0; i < 30000; ++i) zigzag.push_back({float(i * 100), float((i % 2) * 100)});
  EXPECT_FALSE(strip(zigzag, 10, 0).ok);
}

TEST(MeshBuilder, TriangleListCoversTheStroke) {
  std::vector<Vector3<float>> pts = {{0, 0, 7}, {100, 0, 7}};
  Vector3<float>* v = nullptr;
  uint16_t* idx = nullptr;
  uint16_t vc = 0, ic = 0;
  ASSERT_TRUE(buildPolylineTriangleMesh(pts.data(), 2, &v, &vc, &idx, &ic, 10, 0));
  EXPECT_EQ(vc, 4);
  EXPECT_EQ(ic, 6);
  double area = 0;
  for (int t = 0; t < ic; t += 3) {
    V2 a(v[idx[t]].x, v[idx[t]].y), b(v[idx[t + 1]].x, v[idx[t + 1]].y), c(v[idx[t + 2]].x, v[idx[t + 2]].y);
    area += std::fabs(triangleArea(a, b, c));
  }
  // Length 100 plus half a width at both ends, times the width.
  EXPECT_NEAR(area, 110 * 10, 1e-3);
  // The input height of 7 is not carried into the mesh.
  EXPECT_EQ(v[0].z, 0);
  // Freed here because the next call overwrites both pointers.
  std::free(v);
  std::free(idx);

  std::vector<Vector3<float>> turn = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  ASSERT_TRUE(buildPolylineTriangleMesh(turn.data(), 4, &v, &vc, &idx, &ic, 10, 0));
  EXPECT_EQ(ic % 3, 0);
  for (int i = 0; i < ic; ++i) EXPECT_LT(idx[i], vc);
  std::free(v);
  std::free(idx);
}

TEST(MeshBuilder, PolygonFillEvenOdd) {
  struct Case {
    const char* name;
    std::vector<std::vector<V2>> rings;
    // Area under the even-odd rule, so doubly covered parts count as empty: the overlapping
    // squares give 100 + 100 - 2 * 25 = 150, and the bowtie is two triangles of 25 meeting at
    // (5,5).
    double area;
  } cases[] = {
      {"triangle", {{{0, 0}, {10, 0}, {0, 10}}}, 50},
      {"square with hole", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}}, 84},
      {"overlapping squares", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}}, 150},
      {"bowtie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, 50},
      {"concave", {{{0, 0}, {20, 0}, {20, 20}, {10, 5}, {0, 20}}}, 250},
      {"nested islands",
       {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{5, 5}, {25, 5}, {25, 25}, {5, 25}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
       900 - 400 + 100},
  };
  for (const auto& c : cases) {
    std::vector<V2> pts;
    std::vector<uint16_t> sizes;
    // The builder takes the rings as one run of points plus a size for each ring.
    for (const auto& r : c.rings) {
      pts.insert(pts.end(), r.begin(), r.end());
      sizes.push_back(static_cast<uint16_t>(r.size()));
    }
    V2* v = nullptr;
    uint16_t* idx = nullptr;
    uint16_t vc = 0, ic = 0;
    ASSERT_TRUE(buildPolygonFillMesh(pts.data(), int(sizes.size()), sizes.data(), &v, &vc, &idx, &ic)) << c.name;
    ASSERT_EQ(ic % 3, 0) << c.name;
    double area = 0;
    for (int t = 0; t < ic; t += 3) {
      // Range checks must stop the test here, before the indices are used to read v.
      ASSERT_LT(idx[t], vc);
      ASSERT_LT(idx[t + 1], vc);
      ASSERT_LT(idx[t + 2], vc);
      double a = triangleArea(v[idx[t]], v[idx[t + 1]], v[idx[t + 2]]);
      EXPECT_GE(a, 0) << c.name;  // the strips' winding is kept: counter-clockwise
      area += a;
      // Slivers are left out because rounding could put their centroid on the wrong side of an
      // edge.
      if (a > 1e-9) {
        double gx = (double(v[idx[t]].x) + v[idx[t + 1]].x + v[idx[t + 2]].x) / 3;
        double gy = (double(v[idx[t]].y) + v[idx[t + 1]].y + v[idx[t + 2]].y) / 3;
        EXPECT_TRUE(insideEvenOdd(c.rings, gx, gy)) << c.name;
      }
    }
    EXPECT_NEAR(area, c.area, 1e-6) << c.name;
    if (std::string(c.name) == "triangle") {
      EXPECT_EQ(vc, 3);
      EXPECT_EQ(ic, 3);
    }
    std::free(v);
    std::free(idx);
  }
}

TEST(MeshBuilder, PolygonFillBadInput) {
  // Junk starting values show that the call really writes its outputs. These pointers must never
  // be dereferenced or freed.
  V2* v = reinterpret_cast<V2*>(1);
  uint16_t* idx = reinterpret_cast<uint16_t*>(1);
  uint16_t vc = 9, ic = 9;
  std::vector<V2> empty;
  EXPECT_TRUE(buildPolygonFillMesh(empty.data(), 0, nullptr, &v, &vc, &idx, &ic));
  EXPECT_EQ(vc, 0);
  EXPECT_EQ(ic, 0);
  EXPECT_EQ(v, nullptr);

  // Unusable rings, here one with a NaN and then one with two points, count as success with an
  // empty mesh; false is kept for a mesh that cannot be indexed.
  std::vector<V2> bad = {{0, 0}, {NAN, 0}, {0, 1}};
  uint16_t size = 3;
  EXPECT_TRUE(buildPolygonFillMesh(bad.data(), 1, &size, &v, &vc, &idx, &ic));
  EXPECT_EQ(vc, 0);
  std::vector<V2> line = {{0, 0}, {5, 5}};
  size = 2;
  EXPECT_TRUE(buildPolygonFillMesh(line.data(), 1, &size, &v, &vc, &idx, &ic));
  EXPECT_EQ(ic, 0);

  // A fill whose vertex total passes 65,535 is refused instead of wrapping.
  std::vector<V2> saw;
  for (int i = 0; i < 60000; ++i) saw.push_back({float(i), float(i % 2 ? 10 : 0)});
  saw.push_back({60000, -10});
  saw.push_back({0, -10});
  // 60,002 points fit the 16-bit ring size, so the refusal comes from the vertices the fill would
  // create.
  uint16_t sawSize = static_cast<uint16_t>(saw.size());
  EXPECT_FALSE(buildPolygonFillMesh(saw.data(), 1, &sawSize, &v, &vc, &idx, &ic));
  EXPECT_EQ(vc, 0);
  EXPECT_EQ(ic, 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(idx, nullptr);
}

TEST(MeshBuilder, SubdividePolyline) {
  struct Case {
    std::vector<V2> pts;
    float tolerance;
    std::set<short> expected;
  } cases[] = {
      {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.1f, {0, 3}},
      {{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}}, 0.5f, {0, 2, 4}},
      {{{0, 0}, {5, 0.2f}, {10, 0}}, 0.5f, {0, 2}},
      {{{0, 0}, {5, 1}, {10, 0}, {15, -1}, {20, 0}}, 0.5f, {0, 1, 3, 4}},
      {{{0, 0}, {5, 5}, {0, 0}}, 0.5f, {0, 2}},  // equal ends stop at once
  };
  for (const auto& c : cases) {
    // Both ends are put in beforehand, leaving the inner indices to the call. In the fourth case
    // points 1 and 3 stick out and are kept, while point 2 lies on the line between them and is
    // dropped.
    std::set<short> kept = {0, static_cast<short>(c.pts.size() - 1)};
    EXPECT_TRUE(subdividePolyline(c.pts, 0, static_cast<short>(c.pts.size() - 1), kept, c.tolerance));
    EXPECT_EQ(kept, c.expected);
  }
  std::set<short> kept;
  EXPECT_TRUE(subdividePolyline({{0, 0}}, 0, 5, kept, 1));  // out of range: nothing added
  EXPECT_TRUE(kept.empty());
}

// Random self-intersecting rings: the fill covers the even-odd area, measured by
// integrating the covered length of many horizontal lines.
TEST(MeshBuilder, PolygonFillRandomRingsMatchEvenOddArea) {
  // The fixed seed repeats the same rings on each run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(0, 100);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::vector<V2>> rings;
    int ringCount = 1 + round % 3;
    for (int r = 0; r < ringCount; ++r) {
      std::vector<V2> ring;
      for (int i = 0; i < 4 + (round + r) % 12; ++i) ring.push_back({coord(rng), coord(rng)});
      rings.push_back(ring);
    }
    std::vector<V2> pts;
    std::vector<uint16_t> sizes;
    for (const auto& r : rings) {
      pts.insert(pts.end(), r.begin(), r.end());
      sizes.push_back(static_cast<uint16_t>(r.size()));
    }
    V2* v = nullptr;
    uint16_t* idx = nullptr;
    uint16_t vc = 0, ic = 0;
    ASSERT_TRUE(buildPolygonFillMesh(pts.data(), int(sizes.size()), sizes.data(), &v, &vc, &idx, &ic));
    double area = 0;
    // Areas are summed with their sign, so a clockwise triangle would lower the total and show up.
    for (int t = 0; t < ic; t += 3) area += triangleArea(v[idx[t]], v[idx[t + 1]], v[idx[t + 2]]);
    std::free(v);
    std::free(idx);

    double expected = 0;
    const int lines = 4000;
    for (int k = 0; k < lines; ++k) {
      // Lines run through the middle of bands 0.025 high, the first at y = 0.0125.
      double y = (k + 0.5) * 100.0 / lines;
      std::vector<double> xs;
      for (const auto& r : rings)
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
          if ((r[i].y > y) != (r[j].y > y))
            xs.push_back(r[i].x + (y - r[i].y) * (double(r[j].x) - r[i].x) / (double(r[j].y) - r[i].y));
      // A closed ring crosses a line an even number of times, so once sorted the crossings pair
      // up: filled from the first to the second, empty to the third, and so on.
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) expected += (xs[i + 1] - xs[i]) * 100.0 / lines;
    }
    // The allowance covers the sampling error of the lines: an expected area of 2,000 may be off
    // by 21.
    EXPECT_NEAR(area, expected, 0.01 * expected + 1.0) << "round " << round;
  }
}
