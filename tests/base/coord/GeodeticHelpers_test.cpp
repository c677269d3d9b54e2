/*
 * Checks the standalone geodesy formulas: cartesian conversion, belt origins, meridian arcs, the
 * unit-scale projection and the splitting of degrees. Most expected values come from geometry,
 * such as the length of a quarter meridian. The last check ties the shift in radians to what
 * CoordConverter gives in degrees.
 */
#include "base/coord/GeodeticHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/coord/CoordConverter.h"
#include "base/coord/CoordHelpers.h"

using namespace qel;

TEST(GeodeticHelpers, CartesianRoundTripAndBelts) {
  const double a = 6378137.0, b = 6356752.314245179;
  double x, y, z, lat, lon, h;
  geodeticToCartesian(37.5, 127.0, 120.0, a, b, &x, &y, &z);
  cartesianToGeodetic(x, y, z, a, b, &lat, &lon, &h);
  EXPECT_NEAR(lat, 37.5, 1e-9);
  EXPECT_NEAR(lon, 127.0, 1e-12);
  EXPECT_NEAR(h, 120.0, 1e-3);

  // beltOrigin returns the belt's origin and reduces its argument to the offset from it: 127.5
  // becomes about 0.49711.
  double l = 127.5;
  EXPECT_DOUBLE_EQ(beltOrigin(&l), 127.00289027777778);
  EXPECT_NEAR(l, 127.5 - 127.00289027777778, 1e-12);
  l = 131.0;
  // Here only the 0.00289 correction comes back, with no whole degrees of a belt in it.
  EXPECT_DOUBLE_EQ(beltOrigin(&l), 0.0028902777777777776);
  EXPECT_EQ(bandCentralMeridian(21), 129.0);
  double p = 180, q = 90;
  degreesToRadians2(&p, &q);
  EXPECT_DOUBLE_EQ(p, M_PI);
  radiansToDegrees2(&p, &q);
  EXPECT_DOUBLE_EQ(q, 90);
}

TEST(GeodeticHelpers, MeridianArcsAndUnitScaleTm) {
  EXPECT_EQ(meridianArcBessel(0), 0);
  EXPECT_NEAR(meridianArcBessel(M_PI / 2), 10000855.76, 1.0);
  // At the pole the sine terms vanish: K A pi/2.
  EXPECT_NEAR(meridianArcRefined(M_PI / 2), 6335439.3272928195 * 1.0050373060489604 * M_PI / 2, 1e-6);
  EXPECT_NEAR(meridianArcRefinedLong(M_PI / 2), 6335566.93951657 * 1.0050373060489604 * M_PI / 2, 1e-6);
  double x, y;
  tmForwardUnitScale(127, 38, 127, 38, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_NEAR(y, 0, 1e-9);
  tmForwardUnitScale(128, 38, 127, 38, &x, &y);
  // Roughly 111.3 km * cos 38 = 87.7 km, well inside the tolerance.
  EXPECT_NEAR(x, 87900, 300);  // one degree of longitude at 38 N
  EXPECT_GT(y, 0);             // the parallel bends away from the meridian
}

TEST(CoordHelpers, Formulas) {
  const double es = 0.0066943799901413165;
  double m = meridianDistance(6378137.0, meridianCoefficientE0(es), meridianCoefficientE1(es),
                              meridianCoefficientE2(es), meridianCoefficientE3(es), M_PI / 2);
  EXPECT_NEAR(m, 10001965.73, 1.0);
  // Arguments outside -1 to 1 give the nearest end, where plain asin would give NaN.
  EXPECT_DOUBLE_EQ(asinClamped(1.5), M_PI / 2);
  EXPECT_DOUBLE_EQ(asinClamped(-3), -M_PI / 2);
  EXPECT_DOUBLE_EQ(eccentricityPowerRoot(0), 1.0);
  EXPECT_DOUBLE_EQ(radiansToDegrees(degreesToRadians(33.0)), 33.0);

  // Seconds that round up to 60 must carry: 37.999999999 is 3.6e-6 seconds short of 38 and has to
  // come out as 38 0 0, not 37 59 60.
  struct Case { double in; int32_t d, m; double s; } cases[] = {
      {37.5, 37, 30, 0}, {37.999999999, 38, 0, 0}, {127.25, 127, 15, 0}, {10.0 + 59.0 / 60 + 59.999999 / 3600, 11, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t d, mm;
    double s;
    splitDegrees(c.in, &d, &mm, &s);
    EXPECT_EQ(d, c.d) << c.in;
    EXPECT_EQ(mm, c.m) << c.in;
    EXPECT_NEAR(s, c.s, 1e-4) << c.in;
  }

  CoordConverter cv;
  cv.setSystems(1, 0, 0, 0);
  double lam = 127.0 * M_PI / 180, phi = 37.5 * M_PI / 180;
  // Works in place and in radians, with the direction taken from setSystems above.
  cv.molodenskyShift(&lam, &phi);
  double x, y;
  cv.convert(&x, &y, 127.0, 37.5);
  EXPECT_NEAR(lam * 180 / M_PI, x, 1e-12);
  EXPECT_NEAR(phi * 180 / M_PI, y, 1e-12);
}
