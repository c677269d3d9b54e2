/*
 * Checks the per-level tables behind the camera and sky box settings, and the plain building
 * settings. A table holds 25 entries, for levels 0 to 24. A look-up takes a level and a sub-level
 * in thousandths and blends towards the next entry where there is one; the sky box blends its
 * horizon angle in smooth mode. The fill helpers write whole tables at once.
 */
#include "qel/CameraConfig.h"

#include <gtest/gtest.h>

#include "MapEngine/MapViewEngine/BuildingSettings.h"
#include "MapEngine/MapViewEngine/PerLevelTable.h"
#include "qel/SkyBoxConfig.h"

namespace qel {
namespace {

TEST(CameraConfigTest, BlendsTiltLimitsBySubLevel) {
  CameraConfig c;
  EXPECT_EQ(c.max3dAngleAt(10, 500), 0.0f);  // a fresh table cannot tilt
  c.setEntry(10, 40.0f);
  c.setEntry(11, 50.0f);
  c.setEntry(24, 70.0f);
  c.setEntry(25, 99.0f);  // no such entry: ignored
  // Sub-level 500 is halfway from 40 to 50, which gives 45. Level 24 has no next entry, so it
  // gives 70 even at sub-level 900.
  EXPECT_FLOAT_EQ(c.max3dAngleAt(10, 500), 45.0f);
  EXPECT_FLOAT_EQ(c.max3dAngleAt(10, 0), 40.0f);
  EXPECT_FLOAT_EQ(c.max3dAngleAt(24, 0), 70.0f);
  EXPECT_FLOAT_EQ(c.max3dAngleAt(24, 900), 70.0f);
  EXPECT_EQ(c.getEntry(25), 0.0f);
  CameraConfig d;
  d.setMax3dAngles(c.getMax3dAngles());
  EXPECT_TRUE(d.equals(c));
  d.setEntry(3, 1.0f);
  EXPECT_TRUE(d.differs(c));
}

TEST(CameraConfigTest, FillRamp) {
  PerLevelTable t;
  // Entries up to 4 get 35 and those from 19 on get 56. The 15 steps between them add 21 / 15 =
  // 1.4 each, so entry 5 is 36.4.
  fillRamp(t, 4, 19, 35.0f, 56.0f);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(t[i], 35.0f) << i;
  EXPECT_FLOAT_EQ(t[5], 36.4f);
  EXPECT_NEAR(t[18], 35.0f + 21.0f * 14.0f / 15.0f, 1e-4);
  for (int i = 19; i <= 24; ++i) EXPECT_EQ(t[i], 56.0f) << i;

  // With equal bounds the step count is zero: entries below 8 get the first value, and entry 8
  // itself already gets the second.
  fillRamp(t, 8, 8, 1.0f, 2.0f);  // no ramp entries
  for (int i = 0; i < 25; ++i) EXPECT_EQ(t[i], i < 8 ? 1.0f : 2.0f) << i;

  fillLinear(t, 0.0f, 24.0f);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_FLOAT_EQ(t[12], 12.0f);
  EXPECT_NEAR(t[24], 24.0f, 1e-4);
  fillLinearSteps(t, 10.0f, 20.0f, 10.0f);
  EXPECT_FLOAT_EQ(t[10], 20.0f);
  fillAll(t, 3.0f);
  EXPECT_EQ(t[17], 3.0f);
}

TEST(SkyBoxConfigTest, DefaultsLookupsAndEquality) {
  SkyBoxConfig s;
  EXPECT_FALSE(s.isVisible());
  EXPECT_FALSE(s.getSmoothMode());
  EXPECT_EQ(s.getHorizonAngle()[0], 89.9999f);
  // The entry is a float, so 89.9999 is held as 89.9999008178711 and a comparison with the double
  // 89.9999 would fail.
  EXPECT_EQ(double(s.getHorizonAngle()[0]), 89.9999008178711);
  EXPECT_EQ(s.skyWidthWeightAt(3, 0), 1.0f);

  s.setTableEntry(SkyBoxConfig::kHorizonAngle, 10, 80.0f);
  s.setTableEntry(SkyBoxConfig::kHorizonAngle, 11, 70.0f);
  EXPECT_EQ(s.horizonAngleAt(10, 500), 80.0f);  // not smooth: the entry itself
  s.setSmoothMode(true);
  EXPECT_FLOAT_EQ(s.horizonAngleAt(10, 500), 75.0f);
  // Level 24 still holds its default, and smooth mode finds no next entry to blend it with.
  EXPECT_EQ(s.horizonAngleAt(24, 500), 89.9999f);

  SkyBoxConfig a, b;
  b.assign(a);
  EXPECT_TRUE(a.equals(b));
  b.setTableEntry(SkyBoxConfig::kLandmarkClipY, 7, 2.0f);
  EXPECT_FALSE(a.equals(b));
  EXPECT_EQ(b.landmarkClipYAt(7, 0), 2.0f);
}

TEST(BuildingSettingsTest, DefaultsAndSetters) {
  BuildingSettings b;
  EXPECT_EQ(b.getFilterMode(), 2);
  EXPECT_EQ(b.getHeight(), 1.0f);
  EXPECT_TRUE(b.getShowOutline2D() && b.getShowOutline3D() && b.getTileFlag());
  EXPECT_FALSE(b.getEnablePattern() || b.getShow2DOnly());
  EXPECT_EQ(b.getShowType(), 3);

  // A refused mode returns false and leaves the previous one, here 2, in place.
  EXPECT_FALSE(b.setFilterMode(3));
  EXPECT_FALSE(b.setFilterMode(-1));
  EXPECT_EQ(b.getFilterMode(), 2);
  EXPECT_TRUE(b.setFilterMode(0));
  b.setEnablePattern(2);  // only the lowest bit counts
  EXPECT_FALSE(b.getEnablePattern());
  b.setEnablePattern(3);
  EXPECT_TRUE(b.getEnablePattern());
  BuildingSettings c;
  EXPECT_FALSE(b.equals(c));
  c.setFilterMode(0);
  // The values 3 and 1 share the lowest bit, so both objects hold the same pattern setting and
  // compare equal.
  c.setEnablePattern(1);
  EXPECT_TRUE(b.equals(c));
}

}  // namespace
}  // namespace qel
