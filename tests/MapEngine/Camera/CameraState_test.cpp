/*
 * Checks the conversion between screen pixels and ground positions, first on CameraState and then
 * on Camera, which takes a state through update() and answers queries from it. makeState()
 * supplies a shared starting view whose numbers are easy to work with: the field of view is 30
 * degrees from top to bottom, so the outer rows look 15 degrees away from the centre ray. A pixel
 * above the centre meets the map only while the tilt plus its angle stays below 90 degrees. World
 * positions are doubles; local ones are floats counted from an origin that moves with the centre.
 */
#include "MapEngine/MapViewEngine/CameraState.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel/CameraOptions.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

const Vector2<double> kCentre{14135678.0, 4518253.0};

// A 1000 x 800 view at tile level 13 looking at kCentre from 1000 m.
CameraState makeState(float tilt = 0.0f, float rotation = 0.0f) {
  CameraState s;
  s.setViewport(0, 0, 1000, 800);
  s.setScreenCenter(500, 400);
  s.setCenter(kCentre);
  s.setTileLevel(13);
  s.setLevel({17, 0}, 1000, 1000);
  s.setTilt(tilt);
  s.setRotation(rotation);
  return s;
}

TEST(CameraStateTest, EmptyViewportKeepsIdentity) {
  CameraState s;
  s.setLevel({10, 0}, 1000, 1000);
  const math::Matrix4 id = math::identityMatrix4();
  EXPECT_EQ(s.getViewProjection(), id);
  // Without a viewport size no projection is built, so the matrices stay flagged for a later
  // rebuild.
  EXPECT_TRUE(s.isMatricesDirty());
  Vector2<double> w;
  EXPECT_TRUE(s.screenToWorld(0, 0, w));  // the identity still meets the plane
}

TEST(CameraStateTest, ScreenCentreMapsToWorldCentre) {
  CameraState s = makeState();
  Vector2<double> w;
  ASSERT_TRUE(s.screenToWorld(500, 400, w));
  EXPECT_NEAR(w.x, kCentre.x, 1e-3);
  EXPECT_NEAR(w.y, kCentre.y, 1e-3);
  Vector2<float> p;
  ASSERT_TRUE(s.worldToScreen(kCentre, p));
  EXPECT_NEAR(p.x, 500.0f, 1e-3);
  EXPECT_NEAR(p.y, 400.0f, 1e-3);
}

TEST(CameraStateTest, ProjectUnprojectRoundTrips) {
  const struct {
    float tilt, rotation;
  } views[] = {{0, 0}, {0, 90}, {30, 0}, {45, 200}, {56, -30}};
  const int32_t points[][2] = {{0, 799}, {999, 799}, {500, 400}, {250, 600}, {900, 300}};
  // The round trip would miss an error made alike in both directions; the tests for the centre and
  // for north pin down the absolute placement.
  for (const auto& v : views) {
    CameraState s = makeState(v.tilt, v.rotation);
    for (const auto& pt : points) {
      Vector2<double> w;
      ASSERT_TRUE(s.screenToWorld(pt[0], pt[1], w)) << v.tilt << " " << pt[0] << "," << pt[1];
      Vector2<float> back;
      ASSERT_TRUE(s.worldToScreen(w, back));
      EXPECT_NEAR(back.x, pt[0], 0.05) << v.tilt << "/" << v.rotation;
      EXPECT_NEAR(back.y, pt[1], 0.05) << v.tilt << "/" << v.rotation;
    }
  }
}

TEST(CameraStateTest, NorthIsUpAndFartherInATiltedView) {
  CameraState s = makeState(40.0f);
  Vector2<double> top, bottom;
  // Rows 100 and 700 are both 300 pixels from the centre row, so only the tilt can make the two
  // ground distances differ.
  ASSERT_TRUE(s.screenToWorld(500, 100, top));
  ASSERT_TRUE(s.screenToWorld(500, 700, bottom));
  EXPECT_GT(top.y, kCentre.y);
  EXPECT_LT(bottom.y, kCentre.y);
  EXPECT_GT(top.y - kCentre.y, kCentre.y - bottom.y);  // perspective stretches the far half
}

TEST(CameraStateTest, AboveTheHorizonDoesNotMeetTheMap) {
  CameraState s = makeState(80.0f);  // the top ray points 95 degrees from straight down
  Vector2<double> w;
  EXPECT_FALSE(s.screenToWorld(500, 0, w));
  // The bottom row looks about 80 - 15 = 65 degrees from straight down, so it still reaches the
  // ground.
  EXPECT_TRUE(s.screenToWorld(500, 799, w));
}

TEST(CameraStateTest, HorizonRowMatchesTheRayAngle) {
  CameraState s = makeState(60.0f);
  // At tilt 60 the 70-degree ray is 10 degrees above the centre: 400 - 400 x tan(10) / tan(15) is
  // about 136.8, so the row is 136.
  const int32_t row = s.angleToScreenRow(70.0f);
  EXPECT_GT(row, 0);
  EXPECT_LT(row, 400);
  Vector2<double> w;
  ASSERT_TRUE(s.screenToWorld(500, row, w));
  Camera cam(nullptr);
  cam.update(s);
  const Vector3<double> eye = cam.getEyeWorldPosition();
  const double ground = std::hypot(w.x - eye.x, w.y - eye.y);
  // Measures the angle at the eye between straight down and the ground point. The tolerance of 0.2
  // degrees absorbs the rounding to a whole row.
  EXPECT_NEAR(std::atan2(ground, eye.z) * 180.0 / M_PI, 70.0, 0.2);

  CameraState flat = makeState();
  flat.setViewport(0, 0, 1000, 1000);
  EXPECT_EQ(flat.angleToScreenRow(0.0f), 500);
  EXPECT_EQ(flat.angleToScreenRow(15.0f), 0);
  EXPECT_EQ(flat.angleToScreenRow(20.0f), 0);  // outside the field of view
  // 500 - 0.13165 x 1000 / 0.5359 is about 254.3, cut to 254.
  EXPECT_EQ(flat.angleToScreenRow(7.5f),
            int32_t(float(500.0 - std::tan(7.5 * M_PI / 180.0) * 1000.0 / (2.0 * std::tan(15.0 * M_PI / 180.0)))));
}

TEST(CameraStateTest, SettersFlagOnlyRealChanges) {
  CameraState s = makeState();
  // Both flags have to be down before the setters run, or one left over from building the state
  // would hide a needless change.
  s.refresh();
  s.getOrigin();
  ASSERT_FALSE(s.isMatricesDirty());
  s.setCenter(kCentre);
  s.setRotation(0.0f);
  s.setLevel({17, 0}, 1000, 1000);
  EXPECT_FALSE(s.isMatricesDirty());
  EXPECT_FALSE(s.isOriginDirty());
  s.setLevel({17, 500}, 1000, 1000);  // level and sub-level change without a flag
  EXPECT_EQ(s.getSubLevel(), 500u);
  EXPECT_FALSE(s.isMatricesDirty());
  s.setRasterLevel(9);
  EXPECT_FALSE(s.isMatricesDirty());
  // One unit east is still inside the same tile, yet the origin is flagged: the setter compares
  // centres, not tiles.
  s.setCenter({kCentre.x + 1.0, kCentre.y});
  EXPECT_TRUE(s.isMatricesDirty());
  EXPECT_TRUE(s.isOriginDirty());
}

TEST(CameraStateTest, OriginFollowsTheCentreTile) {
  CameraState s = makeState();
  // Level 13 has 8192 tiles across the world, so half the world's width holds 4096 and a tile is
  // about 4892 units wide.
  const double size = CameraState::tileSize(13);
  EXPECT_DOUBLE_EQ(size, 20037508.342789244 / 4096.0);
  const Vector2<double> o = s.getOrigin();
  EXPECT_LE(o.x, kCentre.x);
  EXPECT_GT(o.x + size, kCentre.x);
  EXPECT_LE(o.y, kCentre.y);
  EXPECT_GT(o.y + size, kCentre.y);
  const Vector2<double> fixed{kCentre.x + 10.0, kCentre.y + 10.0};
  // Taken before the centre moves, as local values are valid only with the origin they were
  // computed from.
  const Vector2<float> before = s.worldToLocal(fixed);
  s.setCenter({o.x + size + 1.0, kCentre.y});  // the next tile east
  const Vector2<double> o2 = s.getOrigin();
  EXPECT_DOUBLE_EQ(o2.x, o.x + size);
  EXPECT_DOUBLE_EQ(o2.y, o.y);
  // The same place gets a smaller local x once the origin is one tile further east. Staying near
  // the origin keeps floats precise: at 14 million a float steps by a whole unit.
  EXPECT_NEAR(s.worldToLocal(fixed).x, before.x - size, 1e-2);
  EXPECT_NEAR(s.localToWorld(s.worldToLocal(fixed)).x, fixed.x, 1e-2);
}

TEST(CameraStateTest, PixelWorldSize) {
  CameraState s;
  s.setViewport(0, 0, 1000, 1000);
  s.setLevel({10, 0}, 1000, 2000);
  // The two distances passed to setLevel act on separate axes: 1000 x 2 tan(15) / 1000 pixels
  // across, and twice that down.
  EXPECT_NEAR(s.getPixelWorldSizeX(), 2.0 * std::tan(15.0 * M_PI / 180.0), 1e-6);
  EXPECT_NEAR(s.getPixelWorldSizeY(), 4.0 * std::tan(15.0 * M_PI / 180.0), 1e-6);
  EXPECT_NEAR(s.getPixelWorldSizeX(), 0.5359, 1e-4);
}

TEST(CameraStateTest, ProjectRejectsPointsBehindOrBeyond) {
  CameraState s = makeState(56.0f);
  Vector3<float> out;
  const Vector2<float> c = s.worldToLocal(kCentre);
  // Local coordinates depend on the state's own origin, which is why the flat view below converts
  // the centre again.
  EXPECT_TRUE(s.project(c.x, c.y, 0.0f, out));
  EXPECT_FALSE(s.project(c.x, c.y - 5000.0f, 0.0f, out));  // behind the camera (south, tilted north)
  EXPECT_FALSE(s.project(c.x, c.y + 2.0e7f, 0.0f, out));   // beyond the far plane
  CameraState flat = makeState();
  const Vector2<float> fc = flat.worldToLocal(kCentre);
  EXPECT_FALSE(flat.project(fc.x, fc.y, 5000.0f, out));  // above the eye
}

TEST(CameraStateTest, EqualityIgnoresMatricesAndFlags) {
  CameraState a = makeState(), b = makeState();
  // Only a is refreshed, so the two now differ in matrices and flags but in nothing that equals()
  // compares.
  a.refresh();
  EXPECT_TRUE(a.equals(b));
  b.setInMotion(true);
  EXPECT_FALSE(a.equals(b));
  CameraOptions o = a.toCameraOptions();
  EXPECT_TRUE(o.hasCenter && o.hasLevel && o.hasRotation && o.hasTilt);
  EXPECT_DOUBLE_EQ(o.level, 17.0);
}

TEST(CameraTest, UpdateCopiesOnlyChangedStates) {
  Camera cam(nullptr);
  CameraState s = makeState(30.0f);
  EXPECT_TRUE(cam.update(s));
  EXPECT_FLOAT_EQ(cam.getTiltSine(), 0.5f);
  // An equal state reports no change, so callers can use the result to skip dependent work.
  EXPECT_FALSE(cam.update(s));
  EXPECT_FLOAT_EQ(cam.getRotationAngle(), 0.0f);
  const Vector3<float> eye = cam.getEyePosition();
  EXPECT_GT(eye.z, 0.0f);
  EXPECT_LT(eye.y, cam.worldToLocal(kCentre).y);  // the eye stands south of the centre
  // This point lies on the ground straight below the eye, leaving only the height as distance.
  EXPECT_NEAR(cam.distanceFromEye(eye.x, eye.y), eye.z, 1e-3);
}

TEST(CameraTest, TiltLabelShift) {
  Camera cam(nullptr);
  cam.update(makeState());
  // Without tilt even the top row returns the base value as given.
  EXPECT_EQ(cam.tiltLabelShift(0.0f, 1.0f), 1.0f);
  cam.update(makeState(30.0f));
  EXPECT_FLOAT_EQ(cam.tiltLabelShift(400.0f, 1.0f), 1.0f);  // middle row
  EXPECT_FLOAT_EQ(cam.tiltLabelShift(0.0f, 1.0f), 1.0f - 0.125f);
  EXPECT_FLOAT_EQ(cam.tiltLabelShift(800.0f, 1.0f), 1.0f + 0.125f);
}

TEST(CameraTest, TiltLabelShiftOfCaptionScale) {
  ViewRenderState rs(nullptr);
  rs.applyPOICaptionScale(2.0f);
  Camera cam(&rs);
  cam.update(makeState());
  // With no base argument the caption scale from the render state takes its place, or 1 when the
  // camera has no render state.
  EXPECT_FLOAT_EQ(cam.tiltLabelShift(0.0f), 2.0f);
  cam.update(makeState(30.0f));
  EXPECT_FLOAT_EQ(cam.tiltLabelShift(0.0f), 2.0f - 0.125f);
  EXPECT_FLOAT_EQ(cam.tiltLabelShift(800.0f), 2.0f + 0.125f);
  EXPECT_FLOAT_EQ(Camera(nullptr).tiltLabelShift(0.0f), 1.0f);
}

TEST(CameraTest, VisibleAreasKeepTheirLastValueOnFailure) {
  Camera cam(nullptr);
  cam.update(makeState(40.0f));
  // At tilt 40 the top row looks 55 degrees from straight down, so the area can be computed; at
  // tilt 85 below it would be 100 degrees.
  ASSERT_TRUE(cam.setFogClipRow(0));
  const ViewQuad ground = cam.getGroundArea();
  EXPECT_TRUE(ground.containsPoint(kCentre));
  EXPECT_TRUE(cam.setPoiClipArea(100, 900, 700, 100));
  EXPECT_TRUE(cam.getPoiClipArea().containsPoint(kCentre));

  cam.update(makeState(85.0f));
  EXPECT_FALSE(cam.setFogClipRow(0));  // the top row looks above the horizon
  EXPECT_EQ(cam.getGroundArea().getMinX(), ground.getMinX());
  EXPECT_EQ(cam.getGroundArea().getMaxY(), ground.getMaxY());

  test::LogCapture cap(true);
  // On a miss screenToWorld logs an assertion and returns zeros, whereas tryScreenToWorld returns
  // false and leaves the outputs as they were.
  const Vector2<double> w = cam.screenToWorld(500, 0);
  EXPECT_EQ(w.x, 0.0);
  EXPECT_TRUE(cap.contains("QEL_ASSERT(Camera:screenToWorld:87)"));
  double x = 1, y = 2;
  EXPECT_FALSE(cam.tryScreenToWorld(500, 0, &x, &y));
  EXPECT_EQ(x, 1.0);
}

}  // namespace
}  // namespace qel
