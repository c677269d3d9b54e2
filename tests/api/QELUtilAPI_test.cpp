/*
 * Checks the coordinate helpers of the public header against known values: Mercator metres, tile
 * centres, world units, distances, bearings and address lookup. No test starts an engine, so these
 * functions have to work, or refuse, without one. Outputs are often preset to odd values to show
 * whether a failing call wrote to them. The diagonal bearings are the exception to fixed inputs:
 * their target points are searched for with the library's own scale tables.
 */
#include "qel/QELUtilAPI.h"

#include <gtest/gtest.h>

#include <cmath>

#include "api/CoordMath.h"
#include "base/math/qel_degmath.h"

namespace qel {
namespace {

// Half the width of the Web Mercator square in metres, pi x 6378137: the x of 180 degrees east.
constexpr double kHalfExtent = 20037508.342789244;

TEST(QELUtilAPI, MercatorEdgesAndRoundTrip) {
  double x = 1, y = 1;
  ASSERT_TRUE(QELMap_Util_LonLatToMeters(0, 0, x, y));
  EXPECT_DOUBLE_EQ(x, 0.0);
  EXPECT_NEAR(y, 0.0, 1e-9);
  // The Mercator formula goes to infinity at the poles, so latitude 90 has to be limited to the
  // edge of the square.
  QELMap_Util_LonLatToMeters(180, 90, x, y);
  EXPECT_DOUBLE_EQ(x, kHalfExtent);
  EXPECT_DOUBLE_EQ(y, kHalfExtent);
  QELMap_Util_LonLatToMeters(0, -90, x, y);
  EXPECT_DOUBLE_EQ(y, -kHalfExtent);

  double lon = 0, lat = 0;
  QELMap_Util_LonLatToMeters(126.978, 37.566, x, y);
  ASSERT_TRUE(QELMap_Util_MetersToLonLat(x, y, lon, lat));
  EXPECT_NEAR(lon, 126.978, 1e-9);
  EXPECT_NEAR(lat, 37.566, 1e-9);

  auto corners = QELMap_Util_LonLatBoundsToMeterBounds(127.0, 37.0, 126.0, 38.0);  // not reordered
  double ex, ey;
  QELMap_Util_LonLatToMeters(127.0, 37.0, ex, ey);
  EXPECT_DOUBLE_EQ(corners[0].x, ex);
  EXPECT_DOUBLE_EQ(corners[0].y, ey);
  QELMap_Util_LonLatToMeters(126.0, 38.0, ex, ey);
  EXPECT_DOUBLE_EQ(corners[1].x, ex);
  EXPECT_DOUBLE_EQ(corners[1].y, ey);
}

TEST(QELUtilAPI, TileCenters) {
  double lon = 1, lat = 1;
  // At level 0 a single tile covers the world, so its centre is the origin.
  ASSERT_TRUE(QELMap_Util_TileCenter(0, 0, 0, lon, lat));
  EXPECT_NEAR(lon, 0.0, 1e-12);
  EXPECT_NEAR(lat, 0.0, 1e-12);
  // The north-east quarter at level 1 is centred at 90 E and the latitude of y = half extent / 2.
  ASSERT_TRUE(QELMap_Util_TileCenter(1, 1, 0, lon, lat));
  EXPECT_NEAR(lon, 90.0, 1e-9);
  EXPECT_NEAR(lat, 66.51326044311186, 1e-9);
  // The tile that holds the point at level 13 has it near its centre.
  ASSERT_TRUE(QELMap_Util_TileCenter(13, 6985, 3172, lon, lat));
  // A level 13 tile is 360 / 8192, about 0.044 degrees wide, so the tolerance is roughly one tile.
  // Longitude 126.978 falls at column 6985.46, close to the middle of tile 6985.
  EXPECT_NEAR(lon, 126.978, 0.05);
  EXPECT_NEAR(lat, 37.566, 0.05);
  EXPECT_FALSE(QELMap_Util_TileCenter(24, 0, 0, lon, lat));
}

TEST(QELUtilAPI, TileIdWithoutEngineIsRefused) {
  unsigned char level = 0;
  unsigned int x = 7, y = 9;
  EXPECT_FALSE(QELMap_Util_TileId(13, 126.978, 37.566, level, x, y));
  // A refusal still writes the level, as 255, while x and y keep their old values. Callers can
  // tell a failed lookup by the level alone.
  EXPECT_EQ(level, 255);
  EXPECT_EQ(x, 7u);
  EXPECT_EQ(y, 9u);
}

TEST(QELUtilAPI, ConversionsBetweenSystems) {
  const Point2d seoul{126.978, 37.566};
  Point2d world, back;
  ASSERT_TRUE(QELMap_Util_ConvertToWorld(seoul, COORDINATE_WGS84, world));
  // Bessel degrees x 2^19: the datum shift moves Seoul by a few arc seconds.
  EXPECT_NEAR(world.x / 524288.0, 126.978, 0.01);
  EXPECT_NEAR(world.y / 524288.0, 37.566, 0.01);
  ASSERT_TRUE(QELMap_Util_ConvertWorldTo(world, COORDINATE_WGS84, back));
  // Going through the other datum and back is not exact; 1e-5 degrees is about one metre on the
  // ground.
  EXPECT_NEAR(back.x, seoul.x, 1e-5);
  EXPECT_NEAR(back.y, seoul.y, 1e-5);

  // Every other value than 1 and 2 is WGS84 on the way out: 3 is not a copy.
  Point2d viaWorldKind;
  ASSERT_TRUE(QELMap_Util_ConvertWorldTo(world, COORDINATE_WORLD, viaWorldKind));
  EXPECT_NEAR(viaWorldKind.x, seoul.x, 1e-5);
  ASSERT_TRUE(QELMap_Util_ConvertWorldTo(world, static_cast<Coordinate>(-4), viaWorldKind));
  EXPECT_NEAR(viaWorldKind.y, seoul.y, 1e-5);
  // ... and on the way in, 3 and unknown values copy.
  Point2d copy;
  ASSERT_TRUE(QELMap_Util_ConvertToWorld({123.0, 456.0}, COORDINATE_WORLD, copy));
  EXPECT_EQ(copy.x, 123.0);
  EXPECT_EQ(copy.y, 456.0);
  ASSERT_TRUE(QELMap_Util_ConvertToWorld({5.0, 6.0}, static_cast<Coordinate>(9), copy));
  EXPECT_EQ(copy.x, 5.0);

  Point2d bessel{127.5, 37.25}, hx, w2;
  ASSERT_TRUE(QELMap_Util_ConvertToWorld(bessel, COORDINATE_BESSEL, w2));
  // Bessel input needs no datum shift, only the scale: 127.5 degrees becomes 66846720 world units.
  EXPECT_DOUBLE_EQ(w2.x, 127.5 * 524288.0);
  ASSERT_TRUE(QELMap_Util_ConvertWorldTo(w2, COORDINATE_HX, hx));
  // Output uses 36000 units per degree, so 127.5 becomes 4590000. That is below 10^7, which is how
  // the input side tells it from the finer unit, where the same longitude is 45900000.
  EXPECT_DOUBLE_EQ(hx.x, 127.5 * 36000.0);
  EXPECT_DOUBLE_EQ(hx.y, 37.25 * 36000.0);
  // HX in: x of 10^7 or more is read in units of 1/360000 degree.
  ASSERT_TRUE(QELMap_Util_ConvertToWorld({127.5 * 360000.0, 37.25 * 360000.0}, COORDINATE_HX, w2));
  EXPECT_DOUBLE_EQ(w2.x, 127.5 * 524288.0);
  EXPECT_DOUBLE_EQ(w2.y, 37.25 * 524288.0);

  Point2d untouched{42.0, 43.0};
  // A negative coordinate on either axis is refused, in both directions, and the output point is
  // left alone.
  EXPECT_FALSE(QELMap_Util_ConvertToWorld({-1.0, 37.0}, COORDINATE_BESSEL, untouched));
  EXPECT_FALSE(QELMap_Util_ConvertToWorld({127.0, -37.0}, COORDINATE_WGS84, untouched));
  EXPECT_FALSE(QELMap_Util_ConvertWorldTo({-5.0, 100.0}, COORDINATE_BESSEL, untouched));
  EXPECT_EQ(untouched.x, 42.0);
  EXPECT_EQ(untouched.y, 43.0);
}

TEST(QELUtilAPI, RoughDistance) {
  // The method is approximate but has to be exact for these cases, whatever the signs. The result
  // is a whole number: 1,1 gives 1, not 1.41.
  const struct { int64_t dx, dy, expected; } cases[] = {
      {3, 4, 5}, {-4, 3, 5}, {0, 7, 7}, {-7, 0, 7}, {0, 0, 0}, {300, 400, 500},
      {1, 1, 1}, {100000, 0, 100000}, {30000, 40000, 50000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api::roughDistance(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
  }
}

TEST(QELUtilAPI, DistanceInEachSystem) {
  // 0.1 degree of latitude on the zone's central meridian: the meridian arc x 0.9996.
  double d = 0;
  ASSERT_TRUE(QELMap_Util_Distance({129.0, 37.5}, {129.0, 37.6}, COORDINATE_WGS84, d));
  EXPECT_NEAR(d, 11095.0, 15.0);

  // The same stretch in world units gives whole metres close to it.
  const Point2d a{129.0 * 524288.0, 37.5 * 524288.0}, b{129.0 * 524288.0, 37.6 * 524288.0};
  ASSERT_TRUE(QELMap_Util_Distance(a, b, COORDINATE_WORLD, d));
  // World units are measured in whole metres, unlike the WGS84 result above, which is why the next
  // tolerance is about one percent.
  EXPECT_EQ(d, std::floor(d));
  EXPECT_NEAR(d, 11100.0, 120.0);
  double viaBessel = 0;
  ASSERT_TRUE(QELMap_Util_Distance({129.0, 37.5}, {129.0, 37.6}, COORDINATE_BESSEL, viaBessel));
  // Compared without tolerance: Bessel degrees must give the very distance of the matching world
  // points.
  EXPECT_EQ(viaBessel, d);

  double untouched = -1;
  EXPECT_FALSE(QELMap_Util_Distance({-129.0, 37.5}, {129.0, 37.6}, COORDINATE_BESSEL, untouched));
  EXPECT_EQ(untouched, -1);
}

// World points whose scaled offsets are equal in x and y, found with the same
// scale tables the distance uses.
Point2d diagonalFrom(const Point2d& a, int sx, int sy) {
  const int32_t x1 = static_cast<int32_t>(a.x), y1 = static_cast<int32_t>(a.y);
  // The scales depend only on the two y values, so y is fixed 2000 units away and the search moves
  // x alone.
  const int32_t y2 = y1 + sy * 2000;
  float ly = static_cast<float>(getLatitudeScale(y1, y2)) / 10000.0f;
  float lx = static_cast<float>(getLongitudeScale(y1, y2)) / 10000.0f;
  // Each end is scaled in float and cut to a whole number before subtracting. Near 66 million a
  // float moves in steps of 4, so subtracting first would give other offsets and miss the exact
  // diagonal.
  int64_t dy = std::llabs(static_cast<int64_t>(ly * static_cast<float>(y2)) -
                          static_cast<int64_t>(ly * static_cast<float>(y1)));
  for (int32_t step = 1; step < 100000; ++step) {
    int32_t x2 = x1 + sx * step;
    int64_t dx = std::llabs(static_cast<int64_t>(lx * static_cast<float>(x2)) -
                            static_cast<int64_t>(lx * static_cast<float>(x1)));
    if (dx == dy) return {static_cast<double>(x2), static_cast<double>(y2)};
  }
  // The start point is returned as well, for which the bearing call fails, so the caller's test
  // reports it too.
  ADD_FAILURE() << "no diagonal point";
  return a;
}

TEST(QELUtilAPI, BearingsInWorldUnits) {
  const Point2d o{66000000.0, 19660800.0};
  // Bearings run clockwise from north, but not over a plain 0 to 360 range: west is -90 and
  // north-west -45, while south-west is 225, not -135.
  const struct { Point2d to; double expected; } cases[] = {
      {{o.x + 5000, o.y}, 90.0},
      {{o.x - 5000, o.y}, -90.0},
      {{o.x, o.y + 5000}, 0.0},
      {{o.x, o.y - 5000}, 180.0},
      {diagonalFrom(o, 1, 1), 45.0},
      {diagonalFrom(o, 1, -1), 135.0},
      {diagonalFrom(o, -1, -1), 225.0},
      {diagonalFrom(o, -1, 1), -45.0},
  };
  for (const auto& c : cases) {
    double deg = 999;
    EXPECT_TRUE(QELMap_Util_Angle(o, c.to, COORDINATE_WORLD, deg)) << c.expected;
    EXPECT_EQ(deg, c.expected);
  }
  double deg = 999;
  // Two equal points have no direction: the call returns false, yet it does set the output to 0.
  EXPECT_FALSE(QELMap_Util_Angle(o, o, COORDINATE_WORLD, deg));
  EXPECT_EQ(deg, 0.0);
}

TEST(QELUtilAPI, BearingsInWgs84) {
  const Point2d o{129.0, 37.5};
  double deg = 999;
  ASSERT_TRUE(QELMap_Util_Angle(o, {129.0, 37.6}, COORDINATE_WGS84, deg));
  EXPECT_EQ(deg, 0.0);
  ASSERT_TRUE(QELMap_Util_Angle(o, {129.0, 37.4}, COORDINATE_WGS84, deg));
  EXPECT_NEAR(deg, 180.0, 1e-9);
  ASSERT_TRUE(QELMap_Util_Angle(o, {129.1, 37.5}, COORDINATE_WGS84, deg));
  // A parallel is slightly curved on the projected plane, so due east is only close to 90 degrees.
  EXPECT_NEAR(deg, 90.0, 0.1);
  ASSERT_TRUE(QELMap_Util_Angle(o, {128.9, 37.6}, COORDINATE_WGS84, deg));
  // North-west comes out between -90 and 0, not as a value near 315, in line with the world-unit
  // bearings.
  EXPECT_LT(deg, 0.0);
  EXPECT_GT(deg, -90.0);
  EXPECT_FALSE(QELMap_Util_Angle(o, o, COORDINATE_WGS84, deg));
  EXPECT_EQ(deg, 0.0);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(QELUtilAPI, ReverseGeocodingFailures) {
  char buffer[16] = "unchanged";
  // A missing buffer, or one of size 0 with no room even for a terminator, is refused.
  EXPECT_FALSE(QELMap_Util_ConvertGpsToAddressAt(126.978, 37.566, true, nullptr, 16));
  EXPECT_FALSE(QELMap_Util_ConvertGpsToAddressAt(126.978, 37.566, true, buffer, 0));
  // No reverse-geocoding service is set: the request fails and writes nothing.
  EXPECT_FALSE(QELMap_Util_ConvertGpsToAddressAt(126.978, 37.566, false, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "unchanged");
}

}  // namespace
}  // namespace qel
