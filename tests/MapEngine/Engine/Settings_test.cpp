/*
 * Checks the path of a setting from the host to the renderer: a setter stores a value, marks a bit
 * in a dirty word and notifies an observer, then applyTo hands the marked changes to the render
 * state, which raises the engine's redraw, rebuild and style flags. The tests with a settings
 * object hold its mutex around applyTo. The remaining tests cover the values beside that path,
 * namely gesture snapshots, density and tile bounds in the view context, camera change detection
 * and coordinate conversion.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/MapViewSettings.h"
#include "MapEngine/MapViewEngine/RenderValues.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "base/coord/ConvertCoordinate.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

struct CountingObserver : MapViewSettingsObserver {
  int settings = 0, fovy = 0, camera = 0, sky = 0;
  void onSettingsChanged() override { ++settings; }
  void onFovyChanged(float) override { ++fovy; }
  void onCameraConfigChanged(const CameraConfig&) override { ++camera; }
  void onSkyBoxConfigChanged(const SkyBoxConfig&) override { ++sky; }
  // The sum lets a test ask for exactly one notification without saying which callback a setter
  // uses.
  int total() const { return settings + fovy + camera + sky; }
};

class SettingsTest : public ::testing::Test {
 protected:
  // The settings take a pointer to the mutex, so the mutex must stay declared before them. The
  // observer is declared after them and is attached in the body, when all three members exist.
  SettingsTest() : settings(&mutex) { settings.setObserver(&observer); }
  std::recursive_mutex mutex;
  MapViewSettings settings;
  CountingObserver observer;
};

TEST_F(SettingsTest, NewViewDefaults) {
  EXPECT_EQ(settings.getDensityDpi(), 326u);
  EXPECT_EQ(settings.getFovy(), -1.0f);
  EXPECT_TRUE(settings.getShowPOI());
  EXPECT_EQ(settings.getBuildingSettings().getShowType(), 3);
  // Road categories are numbered 0 to 31 and all start visible. Index 32 is the first one outside
  // the range and reads as hidden rather than failing.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_TRUE(settings.getShowRoadCategory(i)) << i;
  EXPECT_FALSE(settings.getShowRoadCategory(32));
  EXPECT_EQ(settings.getDirty(), 0u);
}

// Each setter with a new value marks its bit and notifies once; the stored
// value again marks and notifies nothing, except the settings that always do.
TEST_F(SettingsTest, SettersMarkTheirBitOnlyOnChange) {
  struct Case {
    const char* name;
    std::function<void()> change;
    uint64_t bit;
    // True for the settings that mark their bit and notify even when the new value equals the
    // stored one.
    bool always;
  };
  // Caption and icon scale share bit 0x4, so the dirty word cannot say which of them changed. The
  // valid area case stores the rectangle that is already set, which is enough because that setter
  // always marks.
  const Case cases[] = {
      {"dpi", [&] { settings.setDensityDpi(480); }, 0x1, false},
      {"fovy", [&] { settings.setFovy(40.0f); }, 0x2, false},
      {"margin", [&] { settings.setPOICollisionMargin(2.0f); }, 0x1000000, false},
      {"caption", [&] { settings.setPOICaptionScale(2.0f); }, 0x4, false},
      {"icon", [&] { settings.setPOIIconScale(2.0f); }, 0x4, false},
      {"roadOnly", [&] { settings.setShowRoadOnly(true); }, 0x8, false},
      {"subway", [&] { settings.setRenderSubwayLines(false); }, 0x10, false},
      {"railroads", [&] { settings.setRenderRailroads(false); }, 0x8000, false},
      {"landmark", [&] { settings.setShowLandmark(true); }, 0x4000, false},
      {"tileDb", [&] { settings.setTileDBMode(2); }, 0x1000, false},
      {"validArea", [&] { settings.setMapValidArea(settings.getValidAreaRect()); }, 0x2000000, true},
      {"showValidArea", [&] { settings.setShowMapValidArea(false); }, 0x4000000, true},
      {"nameOnRoute", [&] { settings.setShowRoadNameOnRoute(false); }, 0x800000, true},
      {"property", [&] { settings.setProperty("k", "v"); }, 0x80000, true},
      {"linkFacility", [&] { settings.setShowLinkFacility(3, false); }, 0x200000, false},
  };
  for (const Case& c : cases) {
    // Held across the setters and applyTo. The mutex is recursive, so a setter that takes it again
    // on this thread does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ViewRenderState state(nullptr);
    settings.applyTo(state, false);  // clears the word
    // All cases run on the same settings and observer, so the notifications are compared with this
    // starting count and not with 0.
    const int before = observer.total();
    c.change();
    // Equality, not a bit test: the change must mark its own bit and no other.
    EXPECT_EQ(settings.getDirty(), c.bit) << c.name;
    EXPECT_EQ(observer.total(), before + 1) << c.name;
    // Clears the word again before the same value is set a second time. Without this, the bit from
    // the first change would still be there and hide whether the second one marked it.
    settings.applyTo(state, false);
    c.change();
    EXPECT_EQ(settings.getDirty(), c.always ? c.bit : 0u) << c.name;
    // Counts both changes: 2 notifications for the settings that always report, 1 for those that
    // compare first.
    EXPECT_EQ(observer.total(), before + (c.always ? 2 : 1)) << c.name;
  }
}

TEST_F(SettingsTest, NanFovyAndSetIndexes) {
  settings.setFovy(NAN);
  // NaN is not equal to itself, so a comparison with the stored value finds a change every time,
  // and the second identical call notifies again.
  settings.setFovy(NAN);
  EXPECT_EQ(observer.fovy, 2);

  // 31 is the last valid index. Its neighbour 30 is read back to show that a single bit was
  // cleared.
  settings.setShowRoadCategory(31, false);
  EXPECT_FALSE(settings.getShowRoadCategory(31));
  EXPECT_TRUE(settings.getShowRoadCategory(30));
  const int before = observer.total();
  settings.setShowRoadCategory(32, false);
  // -1 becomes 4294967295. It must be refused as out of range and not be reduced to a bit inside
  // the word, which would hide a real category without warning.
  settings.setShowRoadCategory(static_cast<uint32_t>(-1), false);
  EXPECT_EQ(observer.total(), before);
  // Null is tolerated as a name and as a value. Reading gives an empty text both after a null
  // value and for a name that was never set, so the two cannot be told apart through getProperty.
  settings.setProperty(nullptr, "x");
  settings.setProperty("null", nullptr);
  EXPECT_EQ(settings.getProperty("null"), "");
  EXPECT_EQ(settings.getProperty("absent"), "");
}

// What each applied change costs the engine: redraw, GL rebuild, style lookup.
TEST(RenderStateTest, AppliedSettingsRaiseTheEngineFlags) {
  test::LogCapture quiet(true);
  struct Case {
    const char* name;
    std::function<void(MapViewSettings&)> change;
    bool redraw, rebuild, style;
  };
  // The three flags are redraw, rebuild and style lookup, in that order. Density costs all three,
  // the icon scale needs no style lookup, and the collision margin needs a redraw alone. One
  // property name, the tile grid, costs a rebuild where an ordinary one does not.
  const Case cases[] = {
      {"icon scale", [](MapViewSettings& s) { s.setPOIIconScale(1.5f); }, true, true, false},
      {"margin", [](MapViewSettings& s) { s.setPOICollisionMargin(3.0f); }, true, false, false},
      {"dpi", [](MapViewSettings& s) { s.setDensityDpi(160); }, true, true, true},
      {"grid", [](MapViewSettings& s) { s.setProperty("debug.showTileGrid", "1"); }, true, true, false},
      {"other property", [](MapViewSettings& s) { s.setProperty("x", "1"); }, true, false, false},
      {"name on route", [](MapViewSettings& s) { s.setShowRoadNameOnRoute(true); }, false, false, false},
  };
  for (const Case& c : cases) {
    // A new engine for each case, because the pending flags would otherwise carry over from the
    // case before.
    MapViewEngine engine(nullptr);
    ASSERT_TRUE(engine.Init(nullptr));
    std::recursive_mutex mutex;
    MapViewSettings settings(&mutex);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ViewRenderState& state = *engine.getRenderState();
    // This first pass brings the state in line with the new settings, so that the later one shows
    // the cost of the case's change alone.
    settings.applyTo(state, true);
    // The second argument is needed: false alone does not withdraw a redraw that is already
    // wanted, as the view context test below shows.
    engine.getViewContext()->setNeedsRedraw(false, true);
    EXPECT_FALSE(engine.isGLRebuildPending()) << c.name;
    EXPECT_FALSE(engine.isStyleSwitchPending()) << c.name;
    c.change(settings);
    // The result says whether anything was applied. The same call after the checks must return
    // false, which shows that the first one cleared the dirty word.
    EXPECT_TRUE(settings.applyTo(state, false)) << c.name;
    EXPECT_EQ(engine.getViewContext()->needsRedraw(), c.redraw) << c.name;
    EXPECT_EQ(engine.isGLRebuildPending(), c.rebuild) << c.name;
    EXPECT_EQ(engine.isStyleSwitchPending(), c.style) << c.name;
    EXPECT_FALSE(settings.applyTo(state, false)) << c.name;  // nothing dirty any more
    if (std::string(c.name) == "dpi") {
      EXPECT_EQ(state.dpi, 160u);
      EXPECT_FLOAT_EQ(engine.getViewContext()->getDensityScale(), 1.0f);
    }
    if (std::string(c.name) == "name on route") {
      // This setting raises none of the three flags, so the stored value is the only sign that it
      // arrived.
      EXPECT_TRUE(state.showRoadNameOnRoute);
    }
  }
}

TEST(RenderValuesTest, SnapshotOnlyWhenPending) {
  RenderValues v;
  // A new object starts with a snapshot pending. Taking it uses that up, so the next call returns
  // false until a value changes.
  EXPECT_TRUE(v.takeSnapshot());
  EXPECT_FALSE(v.takeSnapshot());
  v.translate(3, 4, 10, 20);
  EXPECT_TRUE(v.isGestureActive());
  EXPECT_TRUE(v.takeSnapshot());
  EXPECT_EQ(v.getSnapshot().dx, 3.0f);
  // init ends the gesture and sets the movement back to 0, but leaves the second pair from
  // translate as it was: 10 is still there. It also makes a new snapshot pending.
  v.init(100.0f, 90.0f, 1.0f);
  EXPECT_FALSE(v.isGestureActive());
  EXPECT_TRUE(v.takeSnapshot());
  EXPECT_EQ(v.getSnapshot().dx, 0.0f);
  EXPECT_EQ(v.getSnapshot().ax, 10.0f);  // the second pair is kept
  EXPECT_EQ(v.getSnapshot().flingDistance, 100.0f);
}

TEST(ViewContextTest, RedrawDensityAndBounds) {
  ViewContext view(nullptr, nullptr);
  EXPECT_TRUE(view.needsRedraw());
  // A request to drop the redraw is ignored without the second argument, so a redraw that someone
  // else asked for is not lost by accident.
  view.setNeedsRedraw(false, false);
  EXPECT_TRUE(view.needsRedraw());
  view.setNeedsRedraw(false, true);
  EXPECT_FALSE(view.needsRedraw());

  view.setDpi(326);
  // The scale is the density divided by 160: 326 / 160 = 2.0375.
  EXPECT_FLOAT_EQ(view.getDensityScale(), 2.0375f);
  // Only the low 16 bits of the density count: 65696 is 65536 + 160, which leaves 160 and a scale
  // of 1.0.
  view.setDpi(65536 + 160);
  EXPECT_FLOAT_EQ(view.getDensityScale(), 1.0f);

  // Before any visible bounds are set, the tile bounds hold DBL_MAX, so "not set yet" cannot be
  // mistaken for a real position.
  EXPECT_EQ(view.getTileBounds()[0], DBL_MAX);
  // Tile level 0: a single tile spans the whole world, and points past its
  // edges snap to column and row 0.
  const double far[4] = {-3.0e7, -2.5e7, 3.0e7, 2.5e7};
  view.setVisibleBounds(far);
  // Entries 0 and 2 are the left and right edges. The input lies outside the world on both sides,
  // and the result is cut to the edges of the single tile.
  EXPECT_DOUBLE_EQ(view.getTileBounds()[0], -CameraState::kHalfWorld);
  EXPECT_DOUBLE_EQ(view.getTileBounds()[2], CameraState::kHalfWorld);
}

TEST(ViewContextTest, ViewportChangeAloneCountsAsCameraChange) {
  ViewContext view(nullptr, nullptr);
  // A copy of the camera, passed unchanged to both updates. The second one can therefore report a
  // change only because of the viewport set in between.
  CameraState snapshot = view.getCameraState();
  EXPECT_FALSE(view.updateCamera(snapshot));
  view.setViewport(0, 0, 10, 10);
  EXPECT_TRUE(view.updateCamera(snapshot));
}

TEST(ConvertCoordinateTest, Kinds) {
  double x = 0, y = 0;
  // Kind 2 is degrees times 524288, so dividing by that gives 127 and 37 back exactly.
  EXPECT_TRUE(convertCoordinate(2, 1, 524288.0 * 127.0, 524288.0 * 37.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 127.0);
  EXPECT_DOUBLE_EQ(y, 37.0);
  EXPECT_TRUE(convertCoordinate(3, 1, 45720000.0, 13320000.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 127.0);
  EXPECT_DOUBLE_EQ(y, 37.0);
  EXPECT_TRUE(convertCoordinate(1, 3, 127.0, 37.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 127.0 * 36000.0);
  // A negative longitude is refused when the kind changes, but the next call passes negative
  // values straight through, because from and to are the same kind and nothing is converted.
  EXPECT_FALSE(convertCoordinate(1, 2, -1.0, 37.0, &x, &y));
  EXPECT_TRUE(convertCoordinate(2, 2, -5.0, -6.0, &x, &y));
  EXPECT_EQ(x, -5.0);
  double lon = 0, lat = 0;
  // Goes from kind 0 to kind 1 and back. The result is compared with a tolerance because the way
  // there and back is not exact in floating point.
  EXPECT_TRUE(convertCoordinate(0, 1, 127.0, 37.0, &x, &y));
  EXPECT_TRUE(convertCoordinate(1, 0, x, y, &lon, &lat));
  EXPECT_NEAR(lon, 127.0, 1e-6);
  EXPECT_NEAR(lat, 37.0, 1e-6);
  // Answers agree with the one conversion of the coordinate module.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int from, to;
    double a, b;
  } cases[] = {{1, 2, nan, 37.0}, {2, 1, 524288.0, nan}, {0, 3, nan, nan}, {1, 7, 127.0, 37.0}, {3, 0, 45720000.0, 13320000.0}};
  for (const auto& c : cases) {
    double ox = 0, oy = 0;
    // The two functions take their arguments in a different order: one has the inputs first, the
    // other the outputs. What is compared is whether each accepts the input, not the numbers
    // written. The cases include NaN in either place and the unknown kind 7.
    EXPECT_EQ(convertCoordinate(c.from, c.to, c.a, c.b, &x, &y), qel::convertCoordinate(c.from, c.to, &ox, &oy, c.a, c.b))
        << c.from << "->" << c.to << " " << c.a << "," << c.b;
  }
  // A refused input must return before it writes, since both output pointers are null here.
  EXPECT_FALSE(convertCoordinate(1, 2, nan, 37.0, nullptr, nullptr));
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The view reports 326 dpi but draws at scale 1.0 until the host sets another dpi.
TEST(RenderStateDensity, DefaultDrawsAtOneUntilAnotherDpiIsSet) {
  ViewRenderState state(nullptr);
  EXPECT_EQ(state.dpi, 326u);
  EXPECT_FLOAT_EQ(state.densityScale, 1.0f);
  // 326 is already the stored density, so nothing is recomputed and the scale stays 1.0 instead of
  // becoming 2.0375. Setting 480 is a change and gives 480 / 160 = 3.0.
  state.applyDensityDpi(326);
  EXPECT_FLOAT_EQ(state.densityScale, 1.0f);
  state.applyDensityDpi(480);
  EXPECT_FLOAT_EQ(state.densityScale, 3.0f);
}

}  // namespace
}  // namespace qel
