// The map-matching debug overlay: its data rules while on and off, frame
// requests, and pixel probes of its point pairs, links and rectangles.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "mapview/MMRenderer/MMRenderer.h"
#include "support/EngineContextStub.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Hands the renderer an observer that counts frame requests, so tests can tell when a redraw was
// asked for.
class FakeEngineContext : public test::NullEngineContext {
 public:
  FakeEngineContext() : delegate(std::make_shared<RendererObserverDelegate>(&observer)) {}
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return delegate; }

  // Declared before delegate, which takes its address in the constructor; members are destroyed in
  // reverse, so the delegate goes first.
  test::CountingObserver observer;
  std::shared_ptr<RendererObserverDelegate> delegate;
};

// No two types share a colour, so a probed pixel tells which type was used.
MMRColorTable defaultColors() {
  return {{0, {0, 0, 0, 1}}, {1, {1, 0, 0, 1}}, {2, {0, 0, 1, 1}}, {3, {0, 1, 0, 1}}, {4, {1, 0.5f, 0, 1}}};
}

MMR_Point point(double x, double y, uint32_t type, uint32_t radius = 0, float angle = 0.0f) {
  MMR_Point p;
  p.pos = {x, y};
  p.angle = angle;
  p.radius = radius;
  p.colorType = type;
  p.valid = 1;
  return p;
}

class MMRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_shared<QELShaderManager>();
    view = std::make_shared<ViewContext>(manager, nullptr);
    renderer = std::make_unique<MMRenderer>(&engine);
    renderer->createDrawers(view);
  }
  // The status goes first, since setTypeColors refuses a table while drawing is off.
  void turnOn() {
    renderer->setDrawStatus(true);
    ASSERT_TRUE(renderer->setTypeColors(defaultColors()));
  }

  // Declared first and so destroyed last, as the renderer is given a pointer to it.
  FakeEngineContext engine;
  std::shared_ptr<QELShaderManager> manager;
  std::shared_ptr<ViewContext> view;
  std::unique_ptr<MMRenderer> renderer;
};

TEST_F(MMRendererTest, WhileOffAdditionsAreIgnored) {
  renderer->addMMData(point(0, 0, 1), point(1, 1, 1));
  MMR_Rect rect;
  renderer->addRectData(rect);
  const uint32_t ids[1] = {1};
  EXPECT_FALSE(renderer->updateLinkColor(ids, ids, ids, 1));
  EXPECT_FALSE(renderer->setTypeColors(defaultColors()));
  EXPECT_EQ(renderer->pointPairCount(), 0u);
  EXPECT_EQ(renderer->rectCount(), 0u);
  EXPECT_EQ(engine.observer.requests, 0);
}

TEST_F(MMRendererTest, DrawStatusAsksForAFrameOnlyWhenItChanges) {
  renderer->setDrawStatus(true);
  renderer->setDrawStatus(true);
  EXPECT_EQ(engine.observer.requests, 1);
  renderer->setDrawStatus(false);
  EXPECT_EQ(engine.observer.requests, 2);
  EXPECT_FALSE(renderer->setTypeColors({}));
}

TEST_F(MMRendererTest, PairListIsBounded) {
  turnOn();
  // x runs from 0 to 200, one pair over the limit of 200. The oldest, x = 0, is dropped, so the
  // list starts at 1 and ends at 200.
  for (int i = 0; i < 201; ++i) renderer->addMMData(point(i, 0, 1), point(i, 1, 2));
  EXPECT_EQ(renderer->pointPairCount(), 200u);
  EXPECT_EQ(renderer->getPointRenderer()->getPairs().front().first.x, 1.0);
  EXPECT_EQ(renderer->getPointRenderer()->getPairs().back().first.x, 200.0);
  // Colours are looked up when a pair is added.
  EXPECT_EQ(renderer->getPointRenderer()->getPairs().back().second.color, (MMRColor{0, 0, 1, 1}));
  renderer->clearMMData();
  EXPECT_EQ(renderer->pointPairCount(), 0u);
}

// The links are added with type 1, red. An update puts links back to type 0 and colours the ones
// it names, so link 12 turns green and link 11, not named, black.
TEST_F(MMRendererTest, LinkColoursResetToTypeZero) {
  turnOn();
  const double a[4] = {0, 0, 10, 0};
  const double b[6] = {0, 5, 5, 5, 10, 5};
  MMR_Link links[3];
  links[0] = {11, a, 2, {0, 0, 10, 0}, 1};
  links[1] = {12, b, 3, {0, 5, 10, 0}, 1};
  links[2] = {13, nullptr, 0, {}, 1};  // no vertices: skipped
  MMR_Network net{7, links, 3, {0, 0, 10, 5}};
  renderer->addNetworkData(net);
  ASSERT_NE(renderer->findLink(7, 11), nullptr);
  EXPECT_EQ(renderer->findLink(7, 13), nullptr);
  // Three vertices give six floats. The last vertex (10, 5) less the first (0, 5) is (10, 0), so
  // index 4 holds 10.
  EXPECT_EQ(renderer->findLink(7, 12)->vertices.size(), 6u);
  EXPECT_FLOAT_EQ(renderer->findLink(7, 12)->vertices[4], 10.0f);  // relative to the first vertex

  const uint32_t nets[1] = {7};
  const uint32_t ids[1] = {12};
  const uint32_t types[1] = {3};
  EXPECT_TRUE(renderer->updateLinkColor(nets, ids, types, 1));
  EXPECT_EQ(renderer->findLink(7, 12)->color, (MMRColor{0, 1, 0, 1}));
  EXPECT_EQ(renderer->findLink(7, 11)->color, (MMRColor{0, 0, 0, 1}));
  EXPECT_FALSE(renderer->updateLinkColor(nullptr, ids, types, 1));
}

// The duplicate id is reported in the log but still accepted. The log is checked before the second
// add too, so the assertion can only come from that one.
TEST_F(MMRendererTest, SecondNetworkWithTheSameIdReplacesTheFirst) {
  turnOn();
  test::LogCapture cap(true);
  const double v[4] = {0, 0, 1, 1};
  MMR_Link first{1, v, 2, {0, 0, 1, 1}, 1};
  MMR_Link second{2, v, 2, {0, 0, 1, 1}, 1};
  renderer->addNetworkData({5, &first, 1, {0, 0, 1, 1}});
  EXPECT_FALSE(cap.contains("QEL_ASSERT("));
  renderer->addNetworkData({5, &second, 1, {0, 0, 1, 1}});
  EXPECT_TRUE(cap.contains("QEL_ASSERT("));
  EXPECT_EQ(renderer->networkCount(), 1u);
  EXPECT_EQ(renderer->findLink(5, 1), nullptr);
  EXPECT_NE(renderer->findLink(5, 2), nullptr);
  renderer->removeNetworkData(5);
  EXPECT_EQ(renderer->networkCount(), 0u);
}

TEST_F(MMRendererTest, UnknownColourTypeIsReported) {
  turnOn();
  test::LogCapture cap(true);
  renderer->GetTypeColor(99);
  EXPECT_TRUE(cap.contains("QEL_ASSERT("));
}

// Clearing is not held back by the draw status, unlike adding.
TEST_F(MMRendererTest, ClearAllWorksWhileOff) {
  turnOn();
  renderer->addMMData(point(0, 0, 1), point(1, 1, 1));
  renderer->setDrawStatus(false);
  renderer->clearAll();
  EXPECT_EQ(renderer->pointPairCount(), 0u);
}

// Drawing: one screen pixel covers one camera pixel of world.
class MMRendererDrawTest : public MMRendererTest {
 protected:
  static constexpr int kSize = 64;
  // A skip here still runs TearDown, where resetting empty pointers does nothing. The shaders need
  // the GL context, so ctx is checked before anything is built.
  void SetUp() override {
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    MMRendererTest::SetUp();
    manager->createShaders();
    CameraState state;
    state.setViewport(0, 0, kSize, kSize);
    state.setCenter(centre);
    state.setTileLevel(14);
    state.setLevel(ViewLevel{13, 0}, 120, 120);
    view->getCamera().update(state);
    pws = view->getPixelWorldSizeX();
    ASSERT_GT(pws, 0.0f);
    // Near 14 million a float resolves whole units only, so the projection is set up round the
    // camera's local coordinates. It spans 64 * pws for 64 pixels, so one pixel is pws wide.
    const Vector2<float> local = view->getCamera().worldToLocal(centre);
    const float half = kSize / 2 * pws;
    view->matrixMode(1);
    view->loadIdentity();
    view->ortho(local.x - half, local.x + half, local.y - half, local.y + half, -1, 1);
    view->matrixMode(0);
    view->loadIdentity();
    // The bounds run left, right, top, bottom and reach 40 pixels from the centre, 8 beyond the
    // edge of the view.
    const double bounds[4] = {centre.x - 40 * pws, centre.x + 40 * pws, centre.y + 40 * pws, centre.y - 40 * pws};
    view->setVisibleBounds(bounds);
    ctx.clear(0, 0, 0, 0);
    turnOn();
    renderer->setAccuracyCirclesVisible(true);
  }
  // GL objects go while the context is still alive.
  void TearDown() override {
    // ctx belongs to the derived class and would be destroyed before these base members, so they
    // are released by hand.
    renderer.reset();
    view.reset();
    manager.reset();
  }
  // World point at a screen offset (pixels from the centre, y up).
  Vector2<double> at(double dx, double dy) const { return {centre.x + dx * pws, centre.y + dy * pws}; }

  test::RenderTestContext ctx{kSize, kSize};
  Vector2<double> centre{14135678.0, 4518253.0};
  float pws = 0.0f;
};

TEST_F(MMRendererDrawTest, PointPairDiscsAndAccuracyRing) {
  // The first point has a 20-pixel accuracy ring; the second none.
  const auto p1 = at(0, 0);
  const auto p2 = at(-22, 22);
  const uint32_t radius = static_cast<uint32_t>(std::lround(20 * pws));
  renderer->addMMData(point(p1.x, p1.y, 1, radius, 45.0f), point(p2.x, p2.y, 2, 0, 45.0f));
  renderer->draw(ExternalRenderer::AFTER_POINT_MARKER, 0);
  const float ringPx = radius / pws;
  // Radii are whole world units, so the drawn ring is radius / pws pixels, not exactly 20. k picks
  // the outermost pixel whose middle still lies within it: for 20, k is 19, and pixel 12 has its
  // middle 19.5 from the centre.
  const int k = static_cast<int>(std::floor(ringPx - 0.5f));
  QEL_EXPECT_PIXEL(ctx, 30, 30, (std::array<int, 4>{255, 0, 0, 255}), 2, "mm_point_first");
  QEL_EXPECT_PIXEL(ctx, 32 - 22 - 2, 32 + 22 - 2, (std::array<int, 4>{0, 0, 255, 255}), 2, "mm_point_second");
  // The target was cleared to transparent black, so a half-transparent ring reads as its colour
  // times alpha, with alpha 128.
  QEL_EXPECT_PIXEL(ctx, 32 - k - 1, 32, (std::array<int, 4>{38, 38, 128, 128}), 3, "mm_ring");
  QEL_EXPECT_PIXEL(ctx, 32 - 9, 32, (std::array<int, 4>{0, 0, 0, 0}), 0, "mm_ring_inside");
  // No ring round the second point.
  QEL_EXPECT_PIXEL(ctx, 32 - 22 - 9, 32 + 22, (std::array<int, 4>{0, 0, 0, 0}), 0, "mm_no_ring");
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  glDisable(GL_CULL_FACE);
}

TEST_F(MMRendererDrawTest, LinksNodesAndRectangles) {
  // The link runs along row 20 from x = 12 to 52, and the rectangle covers offsets 10 to 25 on
  // both axes, so neither touches the other's probes.
  const auto a = at(-20, -12);
  const auto b = at(20, -12);
  const double vertices[4] = {a.x, a.y, b.x, b.y};
  MMR_Link link{1, vertices, 2, {a.x, a.y, b.x - a.x, 0.0}, 2};
  renderer->addNetworkData({1, &link, 1, {a.x, a.y, b.x - a.x, 0.0}});
  const auto r = at(10, 10);
  MMR_Rect rect;
  rect.rect = {r.x, r.y, 15 * pws, 15 * pws};
  rect.colorType = 3;
  rect.valid = 1;
  renderer->addRectData(rect);
  renderer->draw(ExternalRenderer::AFTER_POINT_MARKER, 0);

  // Somewhere in the two-pixel-wide line's rows the link colour shows.
  bool found = false;
  // Rounding decides which rows the line covers, so rows 17 to 23 are searched at column 32,
  // halfway along the link and clear of its ends.
  for (int y = 32 - 15; y <= 32 - 9 && !found; ++y) {
    found = test::nearColor(ctx.pixel(32, y), {0, 0, 255, 255}, 2);
  }
  EXPECT_TRUE(found) << ctx.savePng("mm_link");
  // A black node disc at the link's end.
  QEL_EXPECT_PIXEL(ctx, 32 + 19, 32 - 12, (std::array<int, 4>{0, 0, 0, 255}), 2, "mm_node");
  // The rectangle at half alpha.
  QEL_EXPECT_PIXEL(ctx, 32 + 17, 32 + 17, (std::array<int, 4>{0, 128, 0, 128}), 2, "mm_rect");
  glDisable(GL_CULL_FACE);
}

TEST_F(MMRendererDrawTest, PairLinesJoinBothPointsOfAPair) {
  renderer->setPairLinesVisible(true);
  const auto a = at(-20, -20);
  const auto b = at(20, -20);
  renderer->addMMData(point(a.x, a.y, 1), point(b.x, b.y, 1));
  renderer->draw(ExternalRenderer::AFTER_POINT_MARKER, 0);
  bool found = false;
  // Rows 10 to 14 at column 32 lie about 20 pixels from either point, so only the joining line can
  // colour them.
  for (int y = 32 - 22; y <= 32 - 18 && !found; ++y) {
    found = test::nearColor(ctx.pixel(32, y), {64, 64, 64, 255}, 2);
  }
  EXPECT_TRUE(found) << ctx.savePng("mm_pair_line");
  glDisable(GL_CULL_FACE);
}

// The pair sits right at the probed spot, so any drawing would show. Phases 0 to 7 must leave it
// clear, and so must the last phase once drawing is off.
TEST_F(MMRendererDrawTest, DrawsOnlyInTheLastPhase) {
  renderer->addMMData(point(centre.x, centre.y, 1), point(centre.x, centre.y, 1));
  for (int phase = 0; phase < 8; ++phase) renderer->draw(phase, 0);
  QEL_EXPECT_PIXEL(ctx, 31, 31, (std::array<int, 4>{0, 0, 0, 0}), 0, "mm_phase");
  renderer->setDrawStatus(false);
  renderer->draw(ExternalRenderer::AFTER_POINT_MARKER, 0);
  QEL_EXPECT_PIXEL(ctx, 31, 31, (std::array<int, 4>{0, 0, 0, 0}), 0, "mm_phase");
}

}  // namespace
}  // namespace qel
