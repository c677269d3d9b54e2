// The sample map's clipping of areas to tiles: what is left of a polygon in a
// tile covers exactly the polygon's part of the tile, whatever shape the cut
// leaves (a corner cut off, a hole cut by the tile edge).
#include <gtest/gtest.h>

#include <cmath>

#include "samplemap/TileClip.h"

namespace qel::tools {
namespace {

constexpr double kTile = kTileEdge;

TEST(TileClip, WhatIsLeftCoversThePolygonsPartOfTheTile) {
  const TileFrame f = frameOf(18, 223500, 101500);
  // A point given in tile units, in map metres.
  auto at = [&](double u, double v) { return Pt{f.originX + u * f.unit, f.originY + v * f.unit}; };
  auto square = [&](double u0, double v0, double u1, double v1) {
    return Ring{at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
  };
  // A diamond around a point south-west of the tile: inside the tile it is
  // the triangle u + v <= 4000 at the tile's corner, of area 8e6.
  const Ring corner = {at(8000, -4000), at(-4000, 8000), at(-16000, -4000), at(-4000, -16000)};
  const Ring cover = square(-1000, -1000, kTile + 1000, kTile + 1000);
  const double whole = kTile * kTile;
  const struct {
    const char* what;
    std::vector<Ring> rings;
    double area;  // in square tile units
  } cases[] = {
      {"block inside the tile", {square(1000, 1000, 3000, 3000)}, 4e6},
      {"tile corner cut off a slanted block", {corner}, 8e6},
      {"hole inside", {cover, square(5000, 5000, 6000, 6000)}, whole - 1e6},
      {"hole across the west edge", {cover, square(-1000, 5000, 3000, 9000)}, whole - 12e6},
      {"hole leaving a triangle at the tile corner", {cover, corner}, whole - 8e6},
      {"hole in a block cut by the east edge",
       {square(10000, 1000, kTile + 5000, 9000), square(12000, 3000, 14000, 5000)}, (kTile - 10000) * 8000 - 4e6},
  };
  for (const auto& c : cases) {
    Area a;
    a.rings = c.rings;
    double area = 0;
    for (const test::TileWriter::Feature& feature : clipArea(f, a)) {
      ASSERT_FALSE(feature.parts.empty()) << c.what;
      for (size_t i = 0; i < feature.parts.size(); ++i) {
        EXPECT_GE(feature.parts[i].size(), 4u) << c.what << ": ring " << i;
        area += (i == 0 ? 1 : -1) * std::fabs(signedArea(feature.parts[i]));
      }
    }
    EXPECT_NEAR(area, c.area, 2e4) << c.what;
  }
}

}  // namespace
}  // namespace qel::tools
