#include "base/coord/DatumTransform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qel;

// The shift drops the ellipsoid height on each side, so the round trip is exact to
// 1e-7 degree only where the two ellipsoids lie close: over the service area.
TEST(DatumTransform, RoundTripWithinTenNanoDegrees) {
  const double points[][2] = {{127.0, 37.5}, {124.5, 33.1}, {131.9, 43.0}, {129.2, 35.1},
                              {126.0, 38.5}, {126.97, 37.56}};
  for (const auto& p : points) {
    double lon = 0, lat = 0, blon = 0, blat = 0;
    besselToWgs84(&lon, &lat, p[0], p[1]);
    wgs84ToBessel(&blon, &blat, lon, lat);
    EXPECT_NEAR(blon, p[0], 1e-7) << p[0] << "," << p[1];
    EXPECT_NEAR(blat, p[1], 1e-7) << p[0] << "," << p[1];
  }
}

TEST(DatumTransform, BesselPointMovesToWgs84) {
  double lon = 0, lat = 0;
  besselToWgs84(&lon, &lat, 127.0, 37.5);
  EXPECT_NEAR(lon - 127.0, -0.0021, 0.0003);
  EXPECT_NEAR(lat - 37.5, 0.0028, 0.0003);
}

TEST(DatumTransform, LatitudeRangeAndFallbacks) {
  const DatumTransform& t = DatumTransform::instance();
  double lon = 0, lat = 0, h = 0;
  // Slightly beyond the pole is clamped to it.
  double poleLon = 0, poleLat = 0;
  EXPECT_EQ(datumShift(t.bessel(), t.wgs84(), &poleLon, &poleLat, &h, 0.5, M_PI / 2, 0), 1);
  EXPECT_EQ(datumShift(t.bessel(), t.wgs84(), &lon, &lat, &h, 0.5, 90.05 * M_PI / 180, 0), 1);
  EXPECT_EQ(lat, poleLat);
  EXPECT_EQ(lon, poleLon);
  EXPECT_EQ(datumShift(t.bessel(), t.wgs84(), &lon, &lat, &h, 0.5, 91 * M_PI / 180, 0), 0);
  EXPECT_EQ(datumShift(t.bessel(), t.wgs84(), &lon, &lat, &h, 0.5, -91 * M_PI / 180, 0), 0);

  // Beyond the range the three-parameter and Molodensky fallbacks still answer.
  double out[2] = {0, 0};
  besselToWgs84(&out[0], &out[1], 127.0, 91.0);
  EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
  wgs84ToBessel(&out[0], &out[1], 127.0, 91.0);
  EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));

  // A longitude above pi is taken to the western side.
  EXPECT_EQ(datumShift(t.wgs84(), t.wgs84(), &lon, &lat, &h, 1.5 * M_PI, 0.3, 0), 1);
  EXPECT_NEAR(lon, -0.5 * M_PI, 1e-9);
  EXPECT_NEAR(lat, 0.3, 1e-9);
}

TEST(DatumTransform, GeocentricCentreAndSurface) {
  const Ellipsoid& w = DatumTransform::instance().wgs84();
  double lat = 1, lon = 1, h = 1;
  EXPECT_EQ(geocentricToGeodetic(w, &lat, &lon, &h, 0, 0, 0), 1);
  EXPECT_DOUBLE_EQ(lat, M_PI / 2);
  EXPECT_EQ(lon, 0);
  EXPECT_DOUBLE_EQ(h, -w.b);
  geocentricToGeodetic(w, &lat, &lon, &h, w.a + 100, 0, 0);
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(h, 100, 1e-6);
  geocentricToGeodetic(w, &lat, &lon, &h, 0, 0, w.b + 10);  // the pole
  EXPECT_NEAR(lat, M_PI / 2, 1e-12);
  EXPECT_NEAR(h, 10, 1e-6);
}

TEST(DatumTransform, MeshAndDmsForms) {
  double lon = 0, lat = 0;
  // Sheet 57, cell 18 with no offset: 127 E, 37 N plus 7 rows of 5 minutes.
  meshToBessel(57, 18, 0, 0, &lon, &lat);
  EXPECT_NEAR(lon, 127.0, 1e-12);
  EXPECT_NEAR(lat, 37.0 + 7 * 5 / 60.0, 1e-12);
  double wl = 0, wt = 0;
  meshToWgs84(57, 18, 0, 0, &wl, &wt);
  EXPECT_NEAR(wl - lon, -0.0021, 0.0005);
  EXPECT_NEAR(wt - lat, 0.0028, 0.0005);

  EXPECT_DOUBLE_EQ(dmsToDegrees(37, 30, 0, 0), 37.5);
  EXPECT_DOUBLE_EQ(packedDmsToDegrees((37u << 24) | (30u << 16) | (36u << 8) | 50u),
                   37 + 30 / 60.0 + 36 / 3600.0 + 50 / 360000.0);
  int32_t d, m, s, hs;
  degreesToDms(127.25, &d, &m, &s, &hs);
  EXPECT_EQ(d, 127);
  EXPECT_EQ(m, 15);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(degreesToDmsPacked(37.5), (37u << 24) | (30u << 16));
}
