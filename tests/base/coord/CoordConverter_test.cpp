/*
 * Checks conversions between ellipsoids, projections, mesh codes and integer units, along with the
 * bounds test and distances on a sphere. Expected values are either known points, such as a
 * projection's origin, or the input itself after a trip there and back. A converter gets its
 * source and target from setSystems, which has to come before convert.
 */
#include "base/coord/CoordConverter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/coord/ConvertCoordinate.h"
#include "base/coord/GreatCircle.h"
#include "base/coord/MapBounds.h"
#include "base/coord/MeshCode.h"

using namespace qel;

TEST(CoordConverter, TransverseMercatorPoints) {
  // The fields are source ellipsoid and type, then target ellipsoid and type. Three of the rows
  // are projection origins, which must return the false easting and northing almost exactly; the
  // point at 130, 37 is held to a metre.
  struct Case { uint32_t se, st, te, tt; double x, y, ex, ey, tol; } cases[] = {
      {1, 0, 1, 5, 129, 0, 500000, 0, 1e-6},
      {1, 0, 1, 5, 130, 37, 588977, 4095340, 1.0},
      {0, 0, 0, 2, 127.00289027777778, 38, 200000, 500000, 1e-6},
      {0, 0, 0, 4, 128, 38, 400000, 600000, 1e-6},
  };
  for (const auto& c : cases) {
    CoordConverter cv;
    cv.setSystems(c.se, c.st, c.te, c.tt);
    // No expected value is -1, so an output that was not written shows up.
    double x = -1, y = -1;
    cv.convert(&x, &y, c.x, c.y);
    EXPECT_NEAR(x, c.ex, c.tol) << c.tt << " " << c.x;
    EXPECT_NEAR(y, c.ey, c.tol) << c.tt << " " << c.y;
  }
}

TEST(CoordConverter, RoundTripThroughEveryProjection) {
  for (uint32_t type = 1; type <= 9; ++type) {
    CoordConverter fwd, back;
    // Both sides stay on ellipsoid 1, so no datum shift enters the error; 1e-7 degree is about a
    // centimetre.
    fwd.setSystems(1, 0, 1, type);
    back.setSystems(1, type, 1, 0);
    double x = 0, y = 0, lon = 0, lat = 0;
    fwd.convert(&x, &y, 127.3, 37.2);
    back.convert(&lon, &lat, x, y);
    EXPECT_NEAR(lon, 127.3, 1e-7) << type;
    EXPECT_NEAR(lat, 37.2, 1e-7) << type;
  }
}

TEST(CoordConverter, MolodenskyShiftBetweenDatums) {
  CoordConverter toBessel, toWgs;
  toBessel.setSystems(1, 0, 0, 0);
  toWgs.setSystems(0, 0, 1, 0);
  double lon = 0, lat = 0;
  toBessel.convert(&lon, &lat, 127.0, 37.5);
  // Differences are compared in arc seconds: the Bessel point lies about 7.6 to the east and 10.1
  // to the south.
  EXPECT_NEAR((lon - 127.0) * 3600, 7.6, 0.3);
  EXPECT_NEAR((lat - 37.5) * 3600, -10.1, 0.3);
  double blon = 0, blat = 0;
  toWgs.convert(&blon, &blat, lon, lat);
  // 0.1 m is about 1e-6 degree.
  EXPECT_NEAR(blon, 127.0, 1e-6);
  EXPECT_NEAR(blat, 37.5, 1e-6);
}

TEST(CoordConverter, MercatorClampsLatitude) {
  CoordConverter cv;
  cv.setSystems(1, 0, 1, 7);
  double x86 = 0, y86 = 0, x89 = 0, y89 = 0;
  cv.convert(&x86, &y86, 10, 86);
  cv.convert(&x89, &y89, 10, 89);
  // Equal results for 86 and 89 degrees mean that both lie beyond the latitude limit.
  EXPECT_EQ(x86, x89);
  EXPECT_EQ(y86, y89);
  cv.convert(&x86, &y86, 180, 0);
  // Half the equator: pi * 6378137.
  EXPECT_NEAR(x86, 20037508.342789244, 1e-6);
}

TEST(CoordConverter, UnknownSystemWritesNothing) {
  CoordConverter cv;
  cv.setSystems(1, 0, 1, 12);
  // The outputs keep their old values, so a caller has to initialise them to notice an unknown
  // type.
  double x = 5, y = 6;
  cv.convert(&x, &y, 127, 37);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
}

TEST(MapBounds, InsideEdgesIncluded) {
  setWorldBounds(13691844, 3838361, 14921864, 5376274);
  EXPECT_TRUE(isInsideMapBounds(13691844, 3838361));
  EXPECT_FALSE(isInsideMapBounds(13691843, 3838361));
  EXPECT_TRUE(isInsideMapBounds(Vector2<int32_t>(14921864, 5376274)));
  // Fractions count: half a unit past the edge is outside, not cut back onto it.
  EXPECT_FALSE(isInsideMapBounds(Point2d{14921864.5, 5376274}));
  // NaN fails every comparison, and must come out as outside.
  EXPECT_FALSE(isInsideMapBounds(Point2d{NAN, 4000000}));
}

TEST(GreatCircle, DestinationAndDistance) {
  // About 111195 m on the mean sphere. Points are in degrees, but the bearing is in radians
  // clockwise from north.
  const double oneDegree = 6371008.8 * M_PI / 180;
  Point2d north = destinationPoint({127, 37}, oneDegree, 0);
  EXPECT_NEAR(north.x, 127, 1e-9);
  EXPECT_NEAR(north.y, 38, 1e-9);
  Point2d east = destinationPoint({0, 0}, oneDegree, M_PI / 2);
  EXPECT_NEAR(east.x, 1, 1e-9);
  EXPECT_NEAR(east.y, 0, 1e-9);
  EXPECT_NEAR(greatCircleDistance({127, 37}, {127, 38}), oneDegree, 1e-3);
  // Opposite points, the longest distance there is: half the circumference.
  EXPECT_NEAR(greatCircleDistance({0, 0}, {180, 0}), 6371008.8 * M_PI, 1e-3);
  EXPECT_EQ(greatCircleDistance({5, 5}, {5, 5}), 0);
}

TEST(MeshCode, CodeAndInverse) {
  const double unit = 524288.0;
  uint32_t code = 0;
  int32_t rx = -1, ry = -1;
  meshCode(static_cast<int32_t>(127.1 * unit), static_cast<int32_t>(37.6 * unit), &code, &rx, &ry);
  // The upper half holds the cell, 18, and the lower half the sheet, 57.
  EXPECT_EQ(code, 18u * 65536u + 57u);
  // 127.1 E is 36000 hundredths into column 0; 37.6 N is 6000 into row 7.
  EXPECT_NEAR(rx, 36000, 2);
  // The tolerance of 2 covers the cut to whole units above, each 360000 / 524288 = 0.69 hundredths
  // of an arc second.
  EXPECT_NEAR(ry, 6000, 2);
}

TEST(ConvertCoordinate, Kinds) {
  double x = 0, y = 0;
  EXPECT_TRUE(convertCoordinate(1, 2, &x, &y, 127.0, 37.5));
  EXPECT_DOUBLE_EQ(x, 127.0 * 524288);
  EXPECT_DOUBLE_EQ(y, 37.5 * 524288);
  EXPECT_TRUE(convertCoordinate(1, 3, &x, &y, 127.0, 37.5));
  EXPECT_DOUBLE_EQ(x, 127.0 * 36000);
  EXPECT_DOUBLE_EQ(y, 37.5 * 36000);
  // HX in hundredths of an arc second when x >= 10^7.
  EXPECT_TRUE(convertCoordinate(3, 1, &x, &y, 127.0 * 360000, 37.5 * 360000));
  EXPECT_DOUBLE_EQ(x, 127.0);
  EXPECT_DOUBLE_EQ(y, 37.5);
  // 127 * 36000 = 4572000 is below 10^7, so the value is read as tenths of an arc second and
  // divided by 36000.
  EXPECT_TRUE(convertCoordinate(3, 1, &x, &y, 127.0 * 36000, 37.5 * 36000));
  EXPECT_DOUBLE_EQ(x, 127.0);
  EXPECT_TRUE(convertCoordinate(2, 1, &x, &y, 127.0 * 524288, 37.5 * 524288));
  EXPECT_DOUBLE_EQ(x, 127.0);

  double lon = 0, lat = 0;
  EXPECT_TRUE(convertCoordinate(0, 2, &x, &y, 127.0, 37.5));
  EXPECT_TRUE(convertCoordinate(2, 0, &lon, &lat, x, y));
  EXPECT_NEAR(lon, 127.0, 1e-7);
  EXPECT_NEAR(lat, 37.5, 1e-7);

  x = 9;
  EXPECT_TRUE(convertCoordinate(0, 0, &x, &y, 1.5, 2.5));
  EXPECT_EQ(x, 1.5);
  double ox = 7, oy = 7;
  // A negative longitude and NaN are refused before anything is written, as the 7 left in ox
  // shows.
  EXPECT_FALSE(convertCoordinate(1, 0, &ox, &oy, -127.0, 37.5));
  EXPECT_FALSE(convertCoordinate(1, 0, &ox, &oy, NAN, 37.5));
  EXPECT_EQ(ox, 7);
  EXPECT_FALSE(convertCoordinate(1, 9, &ox, &oy, 127, 37.5));
}
