// Road names: the path's lengths and midpoint, the run splitting, the fit
// test, glyph layout with texel slicing and the upright rule, collisions and
// the diagnostic texts.
#include <gtest/gtest.h>

#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/ServiceLayer/PolylinePath.h"
#include "MapEngine/ServiceLayer/RoadNameObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoadname.h"

namespace qel::test {
namespace {

using PathRun = ServiceLayerStackRoadname::Run;

TEST(PolylinePath, LengthsAndMidpoint) {
  const struct {
    std::vector<Vector2<double>> points;
    int32_t segment;
    float t;
    double midX;
  } cases[] = {
      {{{0, 0}, {100, 0}}, 0, 0.5f, 50.0},
      {{{0, 0}, {50, 0}, {100, 0}}, 1, 0.0f, 50.0},
      {{{0, 0}, {10, 0}, {100, 0}}, 1, 40.0f / 90.0f, 50.0},
      {{{7, 3}, {7, 3}}, 0, 0.0f, 7.0},  // zero length: the first point
  };
  for (const auto& c : cases) {
    PolylinePath path(c.points, nullptr);
    EXPECT_EQ(path.getMidSegment(), c.segment);
    EXPECT_NEAR(path.getMidT(), c.t, 1e-6);
    EXPECT_NEAR(path.getMidpoint().x, c.midX, 1e-4);
  }
  PolylinePath path({{0, 0}, {30, 40}, {30, 100}}, nullptr);
  EXPECT_FLOAT_EQ(path.getLength(), 110.0f);
  EXPECT_EQ(path.getMidSegmentRect().minX, 30);
  EXPECT_EQ(path.getMidSegmentRect().minY, 40);
  EXPECT_EQ(path.getMidSegmentRect().maxY, 100);
}

TEST(RoadNameRuns, LengthsAndBends) {
  auto bend = [](float degrees, float leg) {
    const float r = degrees * 3.14159265f / 180.0f;
    return std::vector<Vector2<float>>{{0, 0}, {leg, 0}, {leg + leg * std::cos(r), leg * std::sin(r)}};
  };
  const struct {
    std::vector<Vector2<float>> points;
    std::vector<PathRun> runs;
  } cases[] = {
      {{{0, 0}, {499, 0}}, {}},
      {{{0, 0}, {500, 0}}, {{0, 1, 500}}},
      {bend(45, 600), {{0, 1, 600}, {1, 2, 600}}},
      {bend(20, 600), {{0, 2, 1200}}},
      {bend(45, 400), {}},                                    // both legs too short
      {{{0, 0}, {300, 0}, {600, 0}, {600, 600}}, {{0, 2, 600}, {2, 3, 600}}},
  };
  for (const auto& c : cases) {
    std::vector<PathRun> runs;
    ServiceLayerStackRoadname::splitIntoRuns(c.points, 0, static_cast<int32_t>(c.points.size()) - 1, runs);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].first, c.runs[i].first);
      EXPECT_EQ(runs[i].last, c.runs[i].last);
      EXPECT_NEAR(runs[i].length, c.runs[i].length, 0.05f);
    }
  }
  std::vector<PathRun> runs;
  const std::vector<Vector2<float>> two = {{0, 0}, {600, 0}};
  ServiceLayerStackRoadname::splitIntoRuns(two, 0, 5, runs);  // indices past the points
  EXPECT_TRUE(runs.empty());
}

class RoadNameLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_shared<ViewContext>(std::make_shared<QELShaderManager>(), &state);
    CameraState camera;
    camera.setViewport(0, 0, 400, 300);
    camera.setScreenCenter(200, 150);
    camera.setCenter(Vector2<double>(1000.0, 2000.0));
    camera.setTileLevel(15);
    camera.setLevel({15, 0}, 1000, 1000);
    view->getCamera().update(camera);
    view->setViewport(0, 0, 400, 300);
    // Four glyphs of 25 texels; the text sits at u 200..250, v 10..40 of its page.
    label.text1.width = 100;
    label.text1.height = 20;
    label.text1.glyphBoxes = {{0, 25}, {25, 50}, {50, 75}, {75, 100}};
    label.text1.rendered = 1;
    label.texCoords[0] = {200, 10};
    label.texCoords[3] = {250, 40};
  }
  Vector2<double> world(int16_t x, int16_t y) {
    double wx = 0, wy = 0;
    EXPECT_TRUE(view->getCamera().tryScreenToWorld(x, y, &wx, &wy));
    return Vector2<double>(wx, wy);
  }
  std::unique_ptr<PolylinePath> screenPath(int16_t x0, int16_t x1) {
    auto path = std::make_unique<PolylinePath>(std::vector<Vector2<double>>{world(x0, 150), world(x1, 150)}, &label);
    path->setWorldMode(false);
    return path;
  }

  ViewRenderState state{nullptr};
  std::shared_ptr<ViewContext> view;
  std::shared_ptr<EngineContextHolder> holder = std::make_shared<EngineContextHolder>();
  POILabel label{holder, nullptr, false};
};

TEST_F(RoadNameLayoutTest, FitsAtTheBoundary) {
  // Text length: 100 texels plus 3 gaps of 2 = 106 pixels.
  auto exact = screenPath(100, 206);
  EXPECT_TRUE(exact->fits(view.get(), 100));
  auto shorter = screenPath(100, 205);
  EXPECT_FALSE(shorter->fits(view.get(), 100));
  EXPECT_TRUE(shorter->fits(view.get(), 99));
  POILabel empty{holder, nullptr, false};
  PolylinePath noGlyphs({world(0, 150), world(300, 150)}, &empty);
  EXPECT_FALSE(noGlyphs.fits(view.get(), 10));
}

TEST_F(RoadNameLayoutTest, GlyphTexelsAndUprightText) {
  auto path = screenPath(100, 300);
  ASSERT_TRUE(path->fits(view.get(), 100));
  ASSERT_TRUE(path->layout(view.get()));
  ASSERT_EQ(path->getVertices().size(), 24u);
  ASSERT_EQ(path->getGlyphBoxes().size(), 4u);
  // Glyph edges 0, 25, 50, 75, 100 map to u 200 + round(x / 2), halves away from zero.
  const uint16_t expectedU[4] = {200, 213, 225, 238};
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(path->getTexCoords()[g * 6].first, expectedU[g]) << g;
    EXPECT_EQ(path->getTexCoords()[g * 6].second, 10);
    EXPECT_EQ(path->getTexCoords()[g * 6 + 1].second, 40);
  }
  EXPECT_EQ(path->getTexCoords()[23].first, 250);
  // Centred on the path: 106 pixels around x = 200, 20 pixels high.
  EXPECT_NEAR(path->getGlyphBounds().minX, 147.0f, 0.01f);
  EXPECT_NEAR(path->getGlyphBounds().maxX, 253.0f - 6.0f + 6.0f, 0.01f);
  EXPECT_NEAR(path->getGlyphBounds().maxY - path->getGlyphBounds().minY, 20.0f, 0.01f);

  // The same road drawn right to left: glyphs in reverse order, each turned, so
  // the first glyph is still leftmost and every quad keeps its top-left corner first.
  auto reversed = screenPath(300, 100);
  ASSERT_TRUE(reversed->fits(view.get(), 100));
  ASSERT_TRUE(reversed->layout(view.get()));
  ASSERT_EQ(reversed->getVertices().size(), 24u);
  const auto& v = reversed->getVertices();
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_LT(v[g * 6].x, v[g * 6 + 2].x) << g;  // c0 left of c2
    EXPECT_LT(v[g * 6].y, v[g * 6 + 1].y) << g;  // c0 above c1
  }
  EXPECT_EQ(reversed->getTexCoords()[0].first, 238);  // the last glyph is laid first, at the right
  EXPECT_GT(v[0].x, v[18].x);
  EXPECT_EQ(reversed->getTexCoords()[18].first, 200);

  // Without the upright rule the text is upside down.
  auto upsideDown = screenPath(300, 100);
  upsideDown->setKeepUpright(false);
  ASSERT_TRUE(upsideDown->fits(view.get(), 100));
  ASSERT_TRUE(upsideDown->layout(view.get()));
  EXPECT_GT(upsideDown->getVertices()[0].x, upsideDown->getVertices()[2].x);
}

TEST_F(RoadNameLayoutTest, LayoutFailures) {
  // Too short to centre the text on.
  auto tiny = screenPath(190, 210);
  tiny->fits(view.get(), 100);
  EXPECT_FALSE(tiny->layout(view.get()));
  // A text not rendered yet.
  auto path = screenPath(100, 300);
  label.text1.rendered = 0;
  path->fits(view.get(), 100);
  EXPECT_FALSE(path->layout(view.get()));
  label.text1.rendered = 1;
  // Partly off screen: the glyphs off the left edge add nothing, the rest is laid.
  auto edge = screenPath(-100, 50);
  ASSERT_TRUE(edge->fits(view.get(), 100));
  EXPECT_TRUE(edge->layout(view.get()));
  EXPECT_LT(edge->getGlyphBoxes().size(), 4u);
  EXPECT_FALSE(edge->getGlyphBoxes().empty());
}

// A road name laid out along the screen segment (x0, y0)-(x1, y1).
class RoadNameCollisionTest : public RoadNameLayoutTest {
 protected:
  RoadNameObjectData* placed(int16_t x0, int16_t y0, int16_t x1, int16_t y1, bool wasShown, float distance) {
    auto road = std::make_unique<RoadNameObjectData>(holder);
    POILabel& l = road->label.value();
    l.text1.width = label.text1.width;
    l.text1.height = label.text1.height;
    l.text1.glyphBoxes = label.text1.glyphBoxes;
    l.text1.rendered = 1;
    l.texCoords = label.texCoords;
    l.textsMeasured = 1;
    l.textsRendered = 1;
    l.state = POILabel::LABEL_READY;
    auto path = std::make_shared<PolylinePath>(std::vector<Vector2<double>>{world(x0, y0), world(x1, y1)}, &l);
    path->setWorldMode(false);
    road->setPath(path);
    EXPECT_TRUE(path->fits(view.get(), l.text1.width));
    road->updateLayout(view.get(), 0);
    EXPECT_TRUE(road->screenRect.isValid());
    road->wasShown = wasShown ? 1 : 0;
    road->cameraDistance = distance;
    roads.push_back(std::move(road));
    return roads.back().get();
  }
  std::vector<std::unique_ptr<RoadNameObjectData>> roads;
};

TEST_F(RoadNameCollisionTest, SortAndCollide) {
  // Overlapping names: the one shown last frame keeps its place, though farther.
  RoadNameObjectData* a = placed(100, 150, 300, 150, false, 10.0f);
  RoadNameObjectData* b = placed(110, 155, 310, 155, true, 50.0f);
  // Two diagonal roads side by side: their rectangles overlap, their glyphs do not.
  RoadNameObjectData* c = placed(100, 0, 300, 200, false, 5.0f);
  RoadNameObjectData* d = placed(200, 0, 300, 100, false, 6.0f);
  EXPECT_TRUE(c->screenRect.maxX > d->screenRect.minX && c->screenRect.minY < d->screenRect.maxY);
  EXPECT_FALSE(c->overlapsRoadName(*d, 0.0f));
  ServiceLayerStackRoadname::RoadNameList list = {a, b, c, d};
  ServiceLayerStackRoadname::sortAndCollide(list, 0.0f);
  EXPECT_EQ(list[0], b);
  EXPECT_EQ(list[1], c);  // then the nearest first
  EXPECT_TRUE(a->label->fadingOut);
  EXPECT_FALSE(b->label->fadingOut);
  EXPECT_FALSE(c->label->fadingOut);
  EXPECT_FALSE(d->label->fadingOut);

  // Against names placed by earlier stacks: the nearer one wins.
  RoadNameObjectData* e = placed(100, 250, 300, 250, false, 30.0f);
  RoadNameObjectData* f = placed(100, 252, 300, 252, false, 20.0f);
  ServiceLayerStackRoadname::RoadNameList earlier = {e};
  ServiceLayerStackRoadname::RoadNameList mine = {f};
  ServiceLayerStackRoadname::collideWithPlaced(mine, earlier, 0.0f);
  EXPECT_TRUE(e->label->fadingOut);
  EXPECT_FALSE(f->label->fadingOut);
  ASSERT_EQ(earlier.size(), 2u);
  EXPECT_EQ(earlier[1], f);
}

TEST(RoadNameDebugText, Modes) {
  auto holder = std::make_shared<EngineContextHolder>();
  RoadNameObjectData road(holder);
  road.featureIndex = 7;
  road.linkCategory = 3;
  road.linkFacility = 2;
  road.setPath(std::make_shared<PolylinePath>(std::vector<Vector2<double>>{{0, 0}, {1234.9, 0}}, nullptr));
  EXPECT_EQ(ServiceLayerStackRoadname::debugText(3, road), "[7]");
  EXPECT_EQ(ServiceLayerStackRoadname::debugText(2, road), "1234");
  EXPECT_EQ(ServiceLayerStackRoadname::debugText(1, road), "연결로(JC)[터널]");
  road.linkCategory = 14;
  road.linkFacility = -1;
  EXPECT_EQ(ServiceLayerStackRoadname::debugText(1, road), "[]");
  EXPECT_EQ(ServiceLayerStackRoadname::debugText(0, road), "");
}

}  // namespace
}  // namespace qel::test
