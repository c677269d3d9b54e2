/*
 * Drives CameraTransform through immediate and timed changes and reads the outcome from its
 * CameraState. The fixture replaces the clock, so an animation starts at the time last set and
 * moves on only when frameAt() sets a new time and calls update(). Setters taking a curve type and
 * a duration apply the value at once when both are 0. Limits from the level table and the camera
 * configuration hold for both paths. The observer is told once when a run of overlapping
 * animations begins and once when the last of them is over.
 */
#include "MapEngine/MapViewEngine/CameraTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MapEngine/Camera/SampleLevelTable.h"
#include "MapEngine/MapViewEngine/CameraObserver.h"
#include "MapEngine/MapViewEngine/PerLevelTable.h"
#include "qel/AnimationEvaluator.h"
#include "base/TimeUtil.h"
#include "support/TestClock.h"

namespace qel {
namespace {

struct CountingObserver : CameraObserver {
  int began = 0, ended = 0;
  void onCameraAnimationBegan() override { ++began; }
  void onCameraAnimationEnded() override { ++ended; }
};

// Returns a fixed value whatever the fraction, or the linear move when unset.
struct FixedEvaluator : AnimationEvaluator {
  // NaN stands for unset because any ordinary number, 0 included, is a value a test may want
  // returned. It never equals itself, so evaluate() has to ask isnan.
  explicit FixedEvaluator(double v = NAN) : value(v) {}
  double evaluate(double f, double start, double end) override {
    return std::isnan(value) ? start + (end - start) * f : value;
  }
  double value;
};

class CameraTransformTest : public ::testing::Test {
 protected:
  CameraTransformTest() : camera(&observer) {
    camera.setViewport(0, 0, 1000, 800);
    camera.setScreenCenter(500, 400);
    camera.setFovy(30.0f);
    // The table must come before setViewLevel below, which does nothing without one.
    camera.setLevelTable(test::sampleLevelTable());
    CameraConfig config;
    PerLevelTable tilt;
    fillRamp(tilt, 4, 19, 35.0f, 56.0f);
    config.setMax3dAngles(tilt);
    camera.setCameraConfig(config);
    camera.setCenter({14135678.0, 4518253.0}, 0, 0);
    camera.setViewLevel({13, 0}, 0, 0);
  }

  uint64_t now() const { return uint64_t(getElapsedMilliseconds()); }
  // Moves the clock first, so update() and code reading the time itself agree on the frame's time.
  void frameAt(double ms) {
    clock.set(ms);
    camera.update(now());
  }

  // Declared ahead of the camera so that test time is in place before the camera is built and
  // outlives it, as does the observer whose address the camera receives.
  test::TestClock clock{1000.0};
  CountingObserver observer;
  CameraTransform camera;
};

TEST_F(CameraTransformTest, LevelTableBindsTheLevel) {
  CameraTransform fresh(nullptr);
  EXPECT_EQ(fresh.getMaxLevel(), 0);
  fresh.setViewLevel({12, 0}, 0, 0);  // nothing without a table
  EXPECT_EQ(fresh.getState().getLevel(), 0);
  fresh.setLevelTable(test::sampleLevelTable());
  EXPECT_EQ(fresh.getState().getLevel(), 19);  // scale 0 reads as the highest level
  EXPECT_EQ(fresh.getState().getScale(), 1000u);
  EXPECT_EQ(fresh.getState().getTileLevel(), 19);
  EXPECT_EQ(camera.getMinLevel(), 4);
  // The scale halves with each level up to 1000 at level 19, so six levels lower it is 1000 x 64.
  EXPECT_EQ(camera.getState().getScale(), 64000u);
}

TEST_F(CameraTransformTest, ViewLevelIsClamped) {
  const struct {
    ViewLevel in, out;
  } cases[] = {{{3, 500}, {4, 0}}, {{19, 300}, {19, 0}}, {{30, 1}, {19, 0}}, {{10, 1500}, {10, 999}}, {{12, 250}, {12, 250}}};
  // A level outside the table loses its sub-level along with the excess, and the top level never
  // has one. Within the range only the sub-level is cut, to 999.
  for (const auto& c : cases) {
    camera.setViewLevel(c.in, 0, 0);
    EXPECT_EQ(camera.getState().getLevel(), c.out.level) << int(c.in.level);
    EXPECT_EQ(camera.getState().getSubLevel(), c.out.subLevel) << int(c.in.level);
  }
}

TEST_F(CameraTransformTest, TiltIsClampedPerLevel) {
  // The request is cut to the limit of the current level, so the same call can give another tilt
  // at another level.
  camera.setTiltAngle(80.0f, 0, 0);
  const float maxAt13 = camera.getCameraConfig().max3dAngleAt(13, 0);
  EXPECT_FLOAT_EQ(camera.getState().getTilt(), maxAt13);
  camera.setTiltAngle(-5.0f, 0, 0);
  EXPECT_EQ(camera.getState().getTilt(), 0.0f);
  camera.setTiltAngle(80.0f, 0, 0);
  camera.setViewLevel({6, 0}, 0, 0);  // a lower limit lowers the tilt again
  EXPECT_FLOAT_EQ(camera.getState().getTilt(), camera.getCameraConfig().max3dAngleAt(6, 0));
  // A new configuration is applied to the tilt already set, not just to later calls.
  camera.setCameraConfig(CameraConfig());  // all zero: no tilt at all
  EXPECT_EQ(camera.getState().getTilt(), 0.0f);
}

TEST_F(CameraTransformTest, FovyFromTheViewport) {
  const struct {
    int32_t w, h;
    float fovy;
  } cases[] = {{1080, 1920, 53.333333f}, {2400, 1080, 28.541226f}, {1920, 1080, 30.0f}, {0, 500, 30.0f}, {500, 2000, 60.0f}};
  for (const auto& c : cases) {
    camera.setViewport(0, 0, c.w, c.h);
    // Zero asks for a value derived from the viewport. A portrait 1080 x 1920 gives 30 x 1920 /
    // 1080 = 53.33; 500 x 2000 would give 120 and is held at 60; a width of 0 falls back to 30.
    camera.setFovy(0.0f);
    EXPECT_NEAR(camera.getState().getFovy(), c.fovy, 1e-3) << c.w << "x" << c.h;
  }
  // Any other angle here is taken as given, whatever the last viewport was.
  camera.setFovy(45.0f);
  EXPECT_EQ(camera.getState().getFovy(), 45.0f);
}

TEST_F(CameraTransformTest, AnimationRunReportsBeganAndEndedOnce) {
  camera.setViewLevel({13, 0}, 1, 1000);  // already there: nothing starts
  frameAt(1100);
  EXPECT_EQ(observer.began, 0);

  // Sets the time back so that both animations start at 1000.
  clock.set(1000);
  camera.setCenter({14135778.0, 4518253.0}, 1, 1000);
  camera.setTiltAngle(20.0f, 1, 500);
  frameAt(1250);
  EXPECT_EQ(observer.began, 1);
  // Curve 1 is linear: 250 of 1000 ms gives a quarter of the 100 units.
  EXPECT_NEAR(camera.getState().getCenter().x, 14135678.0 + 25.0, 1e-6);
  frameAt(1500);
  EXPECT_FLOAT_EQ(camera.getState().getTilt(), 20.0f);
  camera.setCenter({14135778.0, 4518253.0}, 1, 1000);  // same target: keeps its start time
  frameAt(1750);
  // A restart at 1500 would have begun from 50 and shown only 62.5 here.
  EXPECT_NEAR(camera.getState().getCenter().x, 14135678.0 + 75.0, 1e-6);
  // The tilt finished at 1500, but the run is not over while the centre still moves.
  EXPECT_EQ(observer.ended, 0);
  frameAt(5000);  // long after the end: the exact target
  EXPECT_EQ(camera.getState().getCenter().x, 14135778.0);
  EXPECT_EQ(observer.began, 1);
  EXPECT_EQ(observer.ended, 1);
  frameAt(5100);
  EXPECT_EQ(observer.ended, 1);
}

TEST_F(CameraTransformTest, LargeLevelJumpsSetInMotion) {
  camera.setViewLevel({8, 0}, 0, 0);
  // The codes are level x 1000 + sub-level: from 8000 to 11999 is 3999, just short of the jump of
  // 4000 that sets the motion flag.
  camera.setViewLevel({11, 999}, 1, 800);
  EXPECT_FALSE(camera.getState().isInMotion());
  camera.setViewLevel({12, 0}, 1, 800);
  EXPECT_TRUE(camera.getState().isInMotion());
  frameAt(1400);  // half way through the level codes 8000 -> 12000
  EXPECT_EQ(camera.getState().getLevel(), 10);
  frameAt(1800);
  EXPECT_EQ(camera.getState().getLevel(), 12);
  // One more frame after the end, by which the flag must be down.
  frameAt(1801);
  EXPECT_FALSE(camera.getState().isInMotion());
}

TEST_F(CameraTransformTest, RotationTurns) {
  const struct {
    float from, to;
    int32_t mode;
    float halfWay;
  } cases[] = {{350, 10, 1, 360}, {350, 10, 3, 180}, {10, 350, 2, 180}, {10, 350, 1, 0}};
  for (const auto& c : cases) {
    // Puts the start angle in place without a turn, so each case is independent of the one before.
    camera.setAngle(c.from, 0, 0, CameraTransform::kRotateAtOnce);
    clock.set(1000);
    camera.setAngle(c.to, 1, 1000, c.mode);
    frameAt(1500);
    // Mode 1 takes the short way: 350 to 10 runs through 360, and 10 to 350 through 0. Modes 2 and
    // 3 go the long way in these cases, passing 180.
    EXPECT_NEAR(camera.getState().getRotation(), c.halfWay, 1e-3) << c.from << "->" << c.to << " mode " << c.mode;
    frameAt(2000);
    EXPECT_EQ(camera.getState().getRotation(), c.to);
  }
  camera.setAngle(-90.0f, 0, 0, CameraTransform::kRotateAtOnce);
  EXPECT_EQ(camera.getState().getRotation(), -90.0f);
  camera.setAngle(-450.0f, 0, 0, CameraTransform::kRotateAtOnce);
  // Only full turns are removed and the sign stays: -450 + 360 = -90.
  EXPECT_EQ(camera.getState().getRotation(), -90.0f);
}

TEST_F(CameraTransformTest, CurveStepLandsOnTheTarget) {
  camera.setTiltAngle(30.0f, 18, 1000);  // EaseOutExpo stops short of its change at t = d
  frameAt(1999);
  EXPECT_LT(camera.getState().getTilt(), 30.0f);
  frameAt(2000);
  // The curve alone would end at 30 x (1 - 1/1024), about 29.97, so the last step has to store the
  // target itself.
  EXPECT_EQ(camera.getState().getTilt(), 30.0f);
}

TEST_F(CameraTransformTest, ScaleZoom) {
  camera.setViewLevel({18, 0}, 0, 0);  // scale 2000
  camera.setScale(4.0f, false);        // 500 is below the maxLevel scale 1000
  EXPECT_EQ(camera.getState().getScale(), 1000u);
  // The factor divides the scale: 1000 / 0.5 = 2000, which is level 18 again.
  camera.setScale(0.5f, false);
  EXPECT_EQ(camera.getState().getScale(), 2000u);
  EXPECT_EQ(camera.getState().getLevel(), 18);

  camera.setScale(0.25f, true);  // to 8000 over 800 ms, ease-out cubic
  EXPECT_TRUE(camera.getState().isInMotion());
  frameAt(1400);
  // Half way in time an ease-out cubic has covered 1 - 0.5 x 0.5 x 0.5 = 0.875 of the change, so
  // the scale is 7250.
  EXPECT_NEAR(double(camera.getState().getScale()), 2000.0 + 0.875 * 6000.0, 1.0);
  frameAt(1800);
  EXPECT_EQ(camera.getState().getScale(), 8000u);
  EXPECT_EQ(camera.getState().getLevel(), 16);
  frameAt(1801);
  EXPECT_FALSE(camera.isAnimating());
  EXPECT_EQ(observer.ended, 1);
}

TEST_F(CameraTransformTest, CenterAndScaleSkipsOnlyWhenNothingChanges) {
  const Vector2<double> c0 = camera.getState().getCenter();
  // The first argument is an offset from the current centre, not a position, so zeros with factor
  // 1 ask for nothing.
  camera.setCenterAndScale({0.0, 0.0}, 1.0f, true);
  EXPECT_FALSE(camera.isAnimating());

  camera.setCenterAndScale({0.0, 0.0}, 2.0f, true);  // only the scale changes
  ASSERT_TRUE(camera.isAnimating());
  frameAt(1800);
  EXPECT_EQ(camera.getState().getScale(), 32000u);
  EXPECT_EQ(camera.getState().getCenter(), c0);

  camera.setCenterAndScale({100.0, 0.0}, 1.0f, true);  // only the centre moves
  ASSERT_TRUE(camera.isAnimating());
  // This animation started at 1800, where the previous frame left the clock, and takes 800 ms.
  frameAt(2600);
  EXPECT_EQ(camera.getState().getCenter().x, c0.x + 100.0);
  EXPECT_EQ(camera.getState().getScale(), 32000u);

  camera.setCenterAndScale({10.0, 20.0}, 2.0f, false);
  EXPECT_EQ(camera.getState().getCenter().y, c0.y + 20.0);
  EXPECT_EQ(camera.getState().getScale(), 16000u);
}

TEST_F(CameraTransformTest, Rebound) {
  const Vector2<double> s = camera.getState().getCenter();
  camera.setCenterWithRebound({100.0, 0.0}, {20.0, 0.0});
  const struct {
    double t, dx;
  } frames[] = {{175, 50}, {350, 100}, {525, 60}, {701, 20}};
  // Two linear legs of 350 ms: out to 100, then back to 20. At 525 ms the second is half done: 100
  // - 80 / 2 = 60.
  for (const auto& f : frames) {
    frameAt(1000 + f.t);
    EXPECT_NEAR(camera.getState().getCenter().x - s.x, f.dx, 1e-3) << f.t;
  }
  EXPECT_FALSE(camera.isAnimating());

  // Starts at 1701 from s.x + 20, so 500 ms later it has covered half of the remaining 480.
  camera.setCenter({s.x + 500, s.y}, 1, 1000);
  camera.setCenterWithRebound({100.0, 0.0}, {20.0, 0.0});  // a centre animation runs: ignored
  frameAt(2201);
  EXPECT_NEAR(camera.getState().getCenter().x, s.x + 20 + 240.0, 1e-6);  // half way from s + 20
}

TEST_F(CameraTransformTest, StopAnimationsKeepsTheReachedValue) {
  const double x0 = camera.getState().getCenter().x;
  camera.setCenter({x0 + 1000.0, camera.getState().getCenter().y}, 1, 1000);
  frameAt(1500);
  const double reached = camera.getState().getCenter().x;
  EXPECT_NEAR(reached, x0 + 500.0, 1e-6);
  camera.stopAnimations(CameraTransform::kAnimCenter);
  // Stopping does not notify by itself; the next update finds nothing running and reports the end.
  EXPECT_EQ(observer.ended, 0);
  frameAt(1600);
  EXPECT_EQ(camera.getState().getCenter().x, reached);
  EXPECT_EQ(observer.ended, 1);
}

TEST_F(CameraTransformTest, AnimateToWithEvaluators) {
  CameraOptions o;
  o.hasRotation = true;
  o.rotation = 90.0f;
  o.hasLevel = true;
  o.level = 15.5;
  // The level 15.5 is split into level 15 and sub-level 500.
  camera.animateTo(o, 0, nullptr, nullptr, nullptr, nullptr);  // duration 0: applied at once
  EXPECT_EQ(camera.getState().getRotation(), 90.0f);
  EXPECT_EQ(camera.getState().getSubLevel(), 500u);

  const struct {
    double value;
    float rotation;
  } rotations[] = {{-30, 330}, {725, 5}};
  for (const auto& r : rotations) {
    clock.set(1000);
    camera.animateTo(o, 1000, nullptr, nullptr, nullptr, std::make_shared<FixedEvaluator>(r.value));
    // Whatever an evaluator returns is brought into one turn: -30 + 360 = 330 and 725 - 720 = 5.
    frameAt(1200);
    EXPECT_FLOAT_EQ(camera.getState().getRotation(), r.rotation);
  }

  clock.set(1000);
  o.hasRotation = false;
  o.level = 30.0;  // overshoots the table
  camera.animateTo(o, 1000, nullptr, std::make_shared<FixedEvaluator>(), nullptr, nullptr);
  // From 15.5 to 30 is far more than four levels, so this path sets the motion flag too.
  EXPECT_TRUE(camera.getState().isInMotion());
  frameAt(2000);
  // The evaluator reaches 30, and the table's limit still applies to the result.
  EXPECT_EQ(camera.getState().getLevel(), 19);
  EXPECT_FALSE(camera.isAnimating());
}

TEST_F(CameraTransformTest, ApplyOptions) {
  CameraOptions o;
  o.hasCenter = true;
  o.center = {1.0, 2.0};
  o.hasLevel = true;
  o.level = 12.25;
  o.hasTilt = true;
  o.tilt = 10.0f;
  camera.applyOptions(o);
  const CameraOptions p = camera.getCameraPosition();
  EXPECT_EQ(p.center, o.center);
  // Stored as level 12 with sub-level 250, then joined again on the way out.
  EXPECT_DOUBLE_EQ(p.level, 12.25);
  EXPECT_EQ(p.tilt, 10.0f);
  EXPECT_EQ(p.animation, 0u);
}

TEST_F(CameraTransformTest, FitBounds) {
  Vector2<double> centre;
  ViewLevel level;
  const Vector2<double> mn{14000000.0, 4500000.0}, mx{14010000.0, 4508000.0};
  ASSERT_TRUE(camera.fitBounds(0, 0, 1000, 800, mn, mx, &centre, &level));
  EXPECT_NEAR(centre.x, 14005000.0, 1e-6);  // rectangle centred on the screen centre
  EXPECT_NEAR(centre.y, 4504000.0, 1e-6);
  // The bounds fit at the chosen level: what the viewport shows there holds them.
  camera.setCenter(centre, 0, 0);
  camera.setViewLevel(level, 0, 0);
  Vector2<double> a, b;
  // Screen rows grow downwards while world y grows north, so the bottom left pixel gives the
  // minimum corner and the top right one the maximum.
  ASSERT_TRUE(camera.screenToWorld(0, 799, a));
  ASSERT_TRUE(camera.screenToWorld(999, 0, b));
  EXPECT_LE(a.x, mn.x + 20.0);
  EXPECT_GE(b.x, mx.x - 20.0);
  EXPECT_LE(a.y, mn.y + 20.0);
  EXPECT_GE(b.y, mx.y - 20.0);

  // A rectangle in the right half moves the centre left of the bounds' middle.
  ASSERT_TRUE(camera.fitBounds(500, 0, 500, 800, mn, mx, &centre, &level));
  // The rectangle's middle is at x = 750 and the screen centre at 500, so the map centre has to
  // lie 250 pixels west of the bounds' middle.
  EXPECT_LT(centre.x, 14005000.0);

  // A new viewport rebuilds the fit table first.
  ViewLevel before = level;
  camera.setViewport(0, 0, 500, 400);
  ASSERT_TRUE(camera.fitBounds(0, 0, 500, 400, mn, mx, nullptr, &level));
  EXPECT_LT(level.levelCode(), before.levelCode() + 2000);
  // A rectangle without width cannot hold anything, and without a level table there is nothing to
  // choose from; both return false.
  EXPECT_FALSE(camera.fitBounds(0, 0, 0, 400, mn, mx, nullptr, &level));
  CameraTransform bare(nullptr);
  EXPECT_FALSE(bare.fitBounds(0, 0, 10, 10, mn, mx, nullptr, nullptr));
}

TEST_F(CameraTransformTest, BelowHorizon) {
  SkyBoxConfig sky;
  PerLevelTable horizon;
  fillAll(horizon, 65.0f);
  sky.setHorizonAngle(horizon);
  camera.setSkyBoxConfig(sky);
  camera.setViewLevel({19, 0}, 0, 0);
  camera.setTiltAngle(56.0f, 0, 0);
  const int32_t row = camera.getState().angleToScreenRow(65.0f);
  // With tilt 56 the 65-degree line is 9 degrees above the centre, near row 163. The top row at 71
  // degrees still meets the map, so any change in the result comes from the horizon limit.
  ASSERT_GT(row, 100);
  Vector2<double> top, onLine, w;
  ASSERT_TRUE(camera.screenToWorld(500, 0, top));
  ASSERT_TRUE(camera.screenToWorld(500, row, onLine));
  ASSERT_TRUE(camera.screenToWorldBelowHorizon(500, 0, w));
  EXPECT_EQ(w, top);  // the sky box is hidden: nothing moves
  sky.setVisible(true);
  camera.setSkyBoxConfig(sky);
  ASSERT_TRUE(camera.screenToWorldBelowHorizon(500, 0, w));
  // With the sky box shown, a pixel above the line is answered as if it were on it; row 700
  // further down is left alone.
  EXPECT_EQ(w, onLine);
  ASSERT_TRUE(camera.screenToWorldBelowHorizon(500, 700, w));
  ASSERT_TRUE(camera.screenToWorld(500, 700, top));
  EXPECT_EQ(w, top);
}

}  // namespace
}  // namespace qel
