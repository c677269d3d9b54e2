#include "base/math/qel_degmath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qel;

TEST(DegMath, SineCosineTables) {
  EXPECT_EQ(sinDeg(90), 1.0);
  EXPECT_EQ(cosDeg(-90), cosDeg(270));
  EXPECT_NEAR(cosDeg(-90), 0.0, 1e-15);
  EXPECT_EQ(sinDeg(725), sinDeg(5));
  EXPECT_NEAR(sinDeg(5), std::sin(5 * M_PI / 180), 1e-15);
  EXPECT_EQ(sinDeg(-30), sinDeg(330));
}

TEST(DegMath, ScaledSineCosine) {
  struct Case { bool sine; int32_t r, deg, expected; } cases[] = {
      {true, 100, 30, 5},    // multiples row 10
      {true, 105, 30, 5},    // 32767 * 105 / 655360 truncated
      {false, 20, 180, -2},  {true, 20, 270, -2}, {false, 20, 0, 2},
      {false, 21, 180, -2},  // -2.1 toward zero
      {true, 30, 30, 1},     // 1.4999.. rounds down
      {true, 100, 390, 5},   // one correction
      {true, 100, -330, 5},
      {true, 1000, 30, 49},   // sin 30 in 16.16 is 32767
  };
  for (const auto& c : cases) {
    int32_t v = c.sine ? scaledSinDeg(c.r, c.deg) : scaledCosDeg(c.r, c.deg);
    EXPECT_EQ(v, c.expected) << (c.sine ? "sin " : "cos ") << c.r << " " << c.deg;
  }
  // An angle that one correction cannot bring into range is still read safely.
  EXPECT_EQ(scaledSinDeg(100, 1110), scaledSinDeg(100, 30));
  EXPECT_FLOAT_EQ(sinDegTimes(390, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(cosDegTimes(-360, 3.0f), 3.0f);
}

TEST(DegMath, AngleOfVectorAndDifferences) {
  struct Case { int32_t dy, dx, expected; } cases[] = {
      {0, -5, 180}, {-5, 0, 270}, {1, 1, 45}, {1, -1, 135}, {-1, -1, 225}, {-1, 1, 315},
      {0, 5, 0},    {5, 0, 90},   {1, 1000, 0}, {1000, 1, 90}, {577, 1000, 30}, {-1000, 577, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(angleOfVector(c.dy, c.dx), c.expected) << c.dy << "," << c.dx;
  EXPECT_EQ(degreeDifference(350, 10), 20);
  EXPECT_EQ(degreeDifference(10, 350), 20);
  EXPECT_EQ(degreeDifference(0, 180), 180);
  EXPECT_EQ(wrapDegreesOnce(360), 0);
  EXPECT_EQ(wrapDegreesOnce(-1), 359);
  EXPECT_EQ(wrapDegreesOnce(720), 360);
  EXPECT_EQ(modDegrees(-725), 355);
}

TEST(DegMath, ScaleTables) {
  const int32_t unit = 1 << 19;
  struct Case { double lat; int32_t lon, latScale; } cases[] = {
      {0.0, 2124, 2109}, {5.0, 2116, 2110}, {10.0, 2092, 2110}, {20.0, 1996, 2112},
      {30.0, 1840, 2114}, {37.0, 1698, 2117}, {37.5, 1687, 2117}, {38.0, 1675, 2117},
      {40.0, 1629, 2118}, {45.0, 1504, 2119}, {60.0, 1064, 2124}, {80.0, 370, 2129},
      {85.0, 186, 2129}, {89.5, 19, 2130},
  };
  for (const auto& c : cases) {
    int32_t y = static_cast<int32_t>(std::lround(c.lat * unit));
    EXPECT_EQ(getLongitudeScale(y, y), c.lon) << c.lat;
    EXPECT_EQ(getLatitudeScale(y, y), c.latScale) << c.lat;
  }
  EXPECT_EQ(getLatitudeScale(-2 * unit, -2 * unit), 2109);
  EXPECT_EQ(getLongitudeScale(-2 * unit, -2 * unit), 2124);
  EXPECT_EQ(getLongitudeScale(91 * unit, 91 * unit), 2124);
  EXPECT_EQ(getLatitudeScale(91 * unit, 91 * unit), 2109);
  // Every reachable x-scale entry (half degrees) stays within one unit of the formula.
  for (int n = 0; n < 900; n += 5) {
    double phi = n / 10.0 * M_PI / 180;
    double N = 6378137.0 / std::sqrt(1 - 0.0066943799901413165 * std::sin(phi) * std::sin(phi));
    double expected = 10000 * (M_PI / 180) * std::ldexp(1.0, -19) * N * std::cos(phi);
    int32_t y = n * unit / 10 + 1;  // just inside the tenth degree
    EXPECT_NEAR(getLongitudeScale(y, y), expected, 1.0) << n;
  }
}

TEST(DegMath, SquaredSegmentDistance) {
  struct Case { double px, py, ax, ay, bx, by; int32_t code; double d; } cases[] = {
      {5, 0, 0, 0, 3, 0, 1, 4},       // beyond B
      {-2, 0, 0, 0, 3, 0, 0, 4},      // before A
      {1, 2, 0, 0, 3, 0, 2, 4},       // beside the segment
      {1, 1, 0, 0, 0, 0, 0, 2},       // A = B
  };
  for (const auto& c : cases) {
    int32_t code = -1;
    EXPECT_DOUBLE_EQ(GetSqrDistance(&code, c.px, c.py, c.ax, c.ay, c.bx, c.by), c.d);
    EXPECT_EQ(code, c.code);
  }
}

TEST(DegMath, IntegerHelpers) {
  EXPECT_EQ(intDistance({0, 0}, {3, 4}), 5);
  EXPECT_EQ(intDistance({10, 10}, {11, 12}), 2);
  EXPECT_EQ(powInt(3, 2.0), 8.0);
  EXPECT_EQ(powInt(0, 5.0), 1.0);
  EXPECT_EQ(powInt(-2, 5.0), 1.0);
  int32_t x[2], y[2];
  // Segment along +x from P2 to P1: the offset goes to angle 0 + 90 (up) by r/10.
  EXPECT_EQ(offsetSegment({100, 0}, {0, 0}, 100, 0, x, y), 2);
  EXPECT_EQ(x[0], 100);
  EXPECT_EQ(y[0], 10);
  EXPECT_EQ(x[1], 0);
  EXPECT_EQ(y[1], 10);
  offsetSegment({100, 0}, {0, 0}, 100, 1, x, y);
  EXPECT_EQ(y[0], -10);
  int32_t ax[11], ay[11];
  EXPECT_EQ(arrowOutline({0, 0}, {1000, 0}, 100, 0, ax, ay), 11);
  EXPECT_EQ(ax[0], 0);
  EXPECT_EQ(ay[0], 10);
  EXPECT_EQ(ax[8], 1000 - 19);
  EXPECT_EQ(ay[8], 0);
  EXPECT_EQ(swap16(0x1234), 0x3412);
  EXPECT_EQ(swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(swap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(DegMath, BoxAndRay) {
  BoundingBox3 box({-2, -2, -2}, {2, 2, 2});
  Ray inside({0, 0, 0}, {0, 0, 1});
  EXPECT_LT(box.intersectRay(inside), 0.0f);
  EXPECT_NE(box.intersectRay(inside), -1.0f);
  Ray away({0, 0, 5}, {0, 0, 1});
  EXPECT_EQ(box.intersectRay(away), -1.0f);
  Ray toward({0, 0, 5}, {0, 0, -1});
  EXPECT_FLOAT_EQ(box.intersectRay(toward), 3.0f);
  Ray miss({5, 0, 5}, {0, 0, -1});
  EXPECT_EQ(box.intersectRay(miss), -1.0f);

  float c[24];
  box.corners(c);
  EXPECT_EQ(c[0], -2);
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[2], 2);
  EXPECT_EQ(c[18], -2);
  EXPECT_EQ(c[19], -2);
  EXPECT_EQ(c[20], -2);

  float m[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  BoundingBox3 t = box.transformed(m);
  EXPECT_FLOAT_EQ(t.minX, 6);
  EXPECT_FLOAT_EQ(t.maxX, 14);
  t.extend({0, 5, 0});
  EXPECT_FLOAT_EQ(t.minX, 0);
  EXPECT_FLOAT_EQ(t.maxY, 5);

  Ray r({0, 0, 0}, {3, 0, 4});
  r.normalize();
  EXPECT_FLOAT_EQ(r.direction.x, 0.6f);
  Ray zero({0, 0, 0}, {0, 0, 0});
  zero.normalize();
  EXPECT_EQ(zero.direction.z, 0.0f);
  Ray def;
  EXPECT_EQ(def.direction.z, 1.0f);
}
