#include "MapEngine/Tile/SimpleTileCover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

constexpr double H = 20037508.342789244;
const Vector2<double> kCentre{14135678.0, 4518253.0};

CameraState viewState(uint8_t tileLevel, uint32_t scale, float tilt, float rotation,
                      Vector2<double> centre = kCentre) {
  CameraState s;
  s.setViewport(0, 0, 1000, 800);
  s.setScreenCenter(500, 400);
  s.setCenter(centre);
  s.setTileLevel(tileLevel);
  s.setLevel({15, 0}, scale, scale);
  s.setTilt(tilt);
  s.setRotation(rotation);
  return s;
}

// Puts the state into the view's camera, sets the ground area from the row and
// the visible bounds from the ground area's box, as the frame does.
bool showView(ViewContext& view, const CameraState& s, int32_t fogRow = 0) {
  Camera& cam = view.getCamera();
  cam.update(s);
  if (!cam.setFogClipRow(fogRow)) return false;
  const ViewQuad& g = cam.getGroundArea();
  const double bounds[4] = {g.getMinX(), g.getMaxX(), g.getMaxY(), g.getMinY()};
  view.setVisibleBounds(bounds);
  return true;
}

TileID tileAt(uint8_t level, const Vector2<double>& p) {
  const double s = 2.0 * H / std::pow(2.0, level);
  return {level, uint32_t(std::floor((p.x + H) / s)), uint32_t(std::floor((H - p.y) / s))};
}

TEST(TileCoverTest, CoversHoldTheTilesOfTheScreenCorners) {
  const struct {
    const char* name;
    float tilt, rotation;
  } views[] = {{"flat", 0, 0}, {"rotated", 0, 45}, {"tilted", 56, 0}, {"tilted and rotated", 50, 130}};
  for (const auto& v : views) {
    auto view = std::make_shared<ViewContext>(nullptr, nullptr);
    ASSERT_TRUE(showView(*view, viewState(15, 3000, v.tilt, v.rotation))) << v.name;
    SimpleTileCover cover;
    ASSERT_TRUE(cover.update(view)) << v.name;
    EXPECT_EQ(cover.level(), 15);
    const std::vector<TileID>& tiles = cover.tiles();
    const std::set<TileID> listed(tiles.begin(), tiles.end());
    EXPECT_EQ(listed.size(), tiles.size()) << v.name;
    EXPECT_TRUE(std::is_sorted(tiles.begin(), tiles.end(), [](const TileID& a, const TileID& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    })) << v.name;  // row-major from the north-west

    CameraState& s = view->getCamera().getState();
    const int32_t corners[][2] = {{0, 0}, {999, 0}, {0, 799}, {999, 799}, {500, 400}};
    for (const auto& c : corners) {
      Vector2<double> w;
      ASSERT_TRUE(s.screenToWorld(c[0], c[1], w));
      EXPECT_TRUE(listed.count(tileAt(15, w))) << v.name << " corner " << c[0] << "," << c[1];
    }
    // Every listed tile meets the ground area, and it leaves out far corner tiles
    // of the bounding range for rotated or tilted views.
    const double size = 2.0 * H / 32768.0;
    for (const TileID& t : tiles) {
      const double minX = size * t.x - H, maxY = H - size * t.y;
      EXPECT_TRUE(view->getCamera().getGroundArea().intersectsBox(minX, minX + size, maxY, maxY - size));
    }
    const double* b = view->getVisibleBounds();
    const TileID nw = tileAt(15, {b[0], b[2]}), se = tileAt(15, {b[1], b[3]});
    const size_t range = size_t(se.x - nw.x + 1) * (se.y - nw.y + 1);
    if (v.tilt == 0 && v.rotation == 0) {
      EXPECT_EQ(tiles.size(), range);
    } else {
      EXPECT_LT(tiles.size(), range) << v.name;
    }
  }
}

TEST(TileCoverTest, UnchangedViewKeepsTheList) {
  auto view = std::make_shared<ViewContext>(nullptr, nullptr);
  ASSERT_TRUE(showView(*view, viewState(15, 3000, 0, 0)));
  SimpleTileCover cover;
  ASSERT_TRUE(cover.update(view));
  const std::vector<TileID> first = cover.tiles();
  // A new ground area with bit-identical bounds does not rebuild.
  view->getCamera().update(viewState(15, 3000, 30, 0));
  view->getCamera().setFogClipRow(0);
  EXPECT_FALSE(cover.update(view));
  EXPECT_EQ(cover.tiles(), first);
}

TEST(TileCoverTest, MaxTilesStopsInTheFirstRow) {
  // A flat view at tile level 17 covers many tiles; a 4 x 4 range in its middle
  // lies fully inside the ground area.
  auto view = std::make_shared<ViewContext>(nullptr, nullptr);
  ASSERT_TRUE(showView(*view, viewState(17, 10000, 0, 0)));
  const TileID c = tileAt(17, kCentre);
  const std::vector<TileID> tiles = computeTileRange(view->getCamera(), 17, c.x - 2, c.y - 2, c.x + 1, c.y + 1, 3);
  ASSERT_EQ(tiles.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(tiles[i], TileID(17, c.x - 2 + i, c.y - 2));
  EXPECT_EQ(computeTileRange(view->getCamera(), 17, c.x - 2, c.y - 2, c.x + 1, c.y + 1, 0).size(), 16u);
}

TEST(TileCoverTest, WorldEdges) {
  // Level 2 tiles are 10018754 m wide; a view centred near the north-west corner
  // reaches beyond the world there, one near the east edge beyond it on the east.
  auto view = std::make_shared<ViewContext>(nullptr, nullptr);
  ASSERT_TRUE(showView(*view, viewState(2, 20000000, 0, 0, {-H + 1000.0, H - 1000.0})));
  SimpleTileCover cover;
  ASSERT_TRUE(cover.update(view));
  ASSERT_FALSE(cover.tiles().empty());
  EXPECT_EQ(cover.tiles().front(), TileID(2, 0, 0));

  ASSERT_TRUE(showView(*view, viewState(2, 20000000, 0, 0, {H - 1000.0, 0.0})));
  ASSERT_TRUE(cover.update(view));
  uint32_t maxColumn = 0;
  for (const TileID& t : cover.tiles()) maxColumn = std::max(maxColumn, t.x);
  EXPECT_EQ(maxColumn, 4u);  // columns are not clamped at the east edge
}

TEST(TileCoverTest, InvalidRangeAndUnsetGroundArea) {
  test::LogCapture cap(true);
  auto view = std::make_shared<ViewContext>(nullptr, nullptr);
  SimpleTileCover cover;
  EXPECT_FALSE(cover.update(view));  // both start at level 0 with the empty box
  view->getCamera().update(viewState(15, 3000, 0, 0));
  const double inverted[4] = {kCentre.x + 5000, kCentre.x - 5000, kCentre.y + 5000, kCentre.y - 5000};
  view->setVisibleBounds(inverted);
  EXPECT_TRUE(cover.update(view));
  EXPECT_TRUE(cover.tiles().empty());
  EXPECT_TRUE(cap.containsTag("SimpleTileCover", "invalid tile range!"));

  // A view whose ground area was never set lists nothing.
  view->getCamera().update(viewState(15, 3000, 0, 0));
  const double bounds[4] = {kCentre.x - 100, kCentre.x + 100, kCentre.y + 100, kCentre.y - 100};
  view->setVisibleBounds(bounds);
  EXPECT_TRUE(cover.update(view));
  EXPECT_TRUE(cover.tiles().empty());
}

TEST(TileCoverTest, ViewNearTheHorizonIsBounded) {
  auto view = std::make_shared<ViewContext>(nullptr, nullptr);
  CameraState s = viewState(17, 3000, 80, 20);
  EXPECT_FALSE(showView(*view, s, 0));  // the top rows show the sky
  const int32_t horizon = s.angleToScreenRow(89.9f);
  ASSERT_TRUE(showView(*view, s, horizon + 1));
  const double* b = view->getVisibleBounds();
  const double size = 2.0 * H / 131072.0;
  ASSERT_GT((b[1] - b[0]) / size * (b[2] - b[3]) / size, 1.0e5);  // the bounds span a huge range

  SimpleTileCover cover;
  ASSERT_TRUE(cover.update(view));
  const TileID c = tileAt(17, kCentre);
  const uint32_t r = SimpleTileCover::kCoverRadius;
  EXPECT_LE(cover.tiles().size(), size_t(2 * r + 1) * (2 * r + 1));
  EXPECT_TRUE(std::count(cover.tiles().begin(), cover.tiles().end(), c));
  for (const TileID& t : cover.tiles()) {
    EXPECT_LE(std::max(t.x, c.x) - std::min(t.x, c.x), r);
    EXPECT_LE(std::max(t.y, c.y) - std::min(t.y, c.y), r);
  }
}

}  // namespace
}  // namespace qel
