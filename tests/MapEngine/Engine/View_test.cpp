#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "base/Profiler.h"
#include "base/Watcher.h"
#include "MapEngine/Traffic/TrafficManager.h"
#include "support/GLTestHarness.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

namespace qel {
namespace {

using Pixel = std::array<uint8_t, 4>;

// A started engine with one 64 x 64 view drawn into the harness's framebuffer.
class ViewTest : public test::GLTestHarness {
 protected:
  void SetUp() override {
    test::GLTestHarness::SetUp();
    config = test::makeEngineConfig(dir.path, desc());
    test::setActiveConfiguration(config.data);
    controller = CNaviController::createInstance();
    ASSERT_TRUE(controller->loadLevelConfiguration());
    view = controller->createView(64, 64);
    ASSERT_NE(view, nullptr);
    view->setRendererClient(&renderer);
    client = std::make_shared<test::HostMapClient>();
    view->setMapClient(client);
    ASSERT_TRUE(view->initGL());
    ASSERT_TRUE(view->setScreenSize(64, 64));
  }
  void TearDown() override {
    if (controller) {
      view->releaseGL();
      controller->destroyView(view);
    }
    CNaviController::destroyInstance();
    test::setActiveConfiguration(nullptr);
    test::saveFrameIfFailed(gl());
    test::GLTestHarness::TearDown();
  }
  virtual test::EngineConfigSpec desc() { return test::EngineConfigSpec(); }

  void frame() {
    renderer.beginFrame();
    view->renderScene();
  }
  Pixel centre() { return gl().readPixel(32, 32); }

  test::EngineDir dir;
  test::EngineConfig config;
  CNaviController* controller = nullptr;
  Interface_map* view = nullptr;
  test::HostRendererClient renderer;
  std::shared_ptr<test::HostMapClient> client;
};

TEST_F(ViewTest, FramesClearReportAndDrawTheFillOverlay) {
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  frame();
  // The frame cleared the host's blue and drew the map's base over it.
  const Pixel base = centre();
  EXPECT_FALSE(test::pixelNear(base, Pixel{0, 0, 255, 255}, 8));
  // The first frame reports centre and level (they differ from the zero record).
  std::vector<uint32_t> masks = client->takeMasks();
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0], 0x6u);
  EXPECT_EQ(client->last.level, 13);
  frame();
  EXPECT_TRUE(client->takeMasks().empty());

  const uint8_t red[4] = {255, 0, 0, 255};
  EXPECT_TRUE(view->setFillColorOnMap(red));
  EXPECT_GE(renderer.requests.load(), 1);
  frame();
  EXPECT_TRUE(test::pixelNear(centre(), Pixel{255, 0, 0, 255}, 1));
  const uint8_t none[4] = {0, 0, 255, 0};
  view->setFillColorOnMap(none);
  frame();
  EXPECT_TRUE(test::pixelNear(centre(), base, 1));
}

TEST_F(ViewTest, ResizeReleaseAndRecoveryAfterALostContext) {
  frame();
  EXPECT_FALSE(view->setScreenSize(0, 10));
  EXPECT_FALSE(view->setScreenSize(10, -1));
  ASSERT_TRUE(view->setScreenSize(32, 48));
  int16_t cx = 0, cy = 0;
  view->getScreenCenter(&cx, &cy);
  EXPECT_EQ(cx, 15);
  EXPECT_EQ(cy, 23);
  frame();
  EXPECT_EQ(view->getEngine()->getViewContext()->getWidth(), 32);

  view->releaseGL();
  EXPECT_FALSE(view->getEngine()->isGLReady());
  EXPECT_EQ(view->getEngine()->getLayerManager(), nullptr);
  frame();  // rebuilds without InitGL
  EXPECT_TRUE(view->getEngine()->isGLReady());
  EXPECT_NE(view->getEngine()->getLayerManager(), nullptr);

  // A dpi change rebuilds GL in the next frame and keeps the viewport.
  view->getSettings().setDensityDpi(480);
  frame();
  EXPECT_FALSE(view->getEngine()->isGLRebuildPending());
  EXPECT_FLOAT_EQ(view->getEngine()->getViewContext()->getDensityScale(), 3.0f);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 32);
  EXPECT_EQ(viewport[3], 48);
}

TEST_F(ViewTest, CameraMovesAreReportedAndConverted) {
  frame();
  client->takeMasks();
  ASSERT_TRUE(view->mapMoveTo(14136000.0, 4518500.0, false));
  frame();
  std::vector<uint32_t> masks = client->takeMasks();
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0], 0x2u);
  EXPECT_EQ(client->last.centerX, 14136000.0);

  int32_t sx = 0, sy = 0;
  EXPECT_TRUE(view->worldToScreen(14136000.0, 4518500.0, &sx, &sy));
  EXPECT_NEAR(sx, 31, 1);
  EXPECT_NEAR(sy, 31, 1);
  Vector2<double> world;
  ASSERT_TRUE(view->screenToWorld(31, 31, &world));
  EXPECT_NEAR(world.x, 14136000.0, 200.0);

  // Levels outside the table are held at its ends.
  view->setViewLevel(40, 0, false);
  EXPECT_EQ(view->getViewLevel().level, view->getMaxZoomLevel());
  view->setViewLevel(0, 0, false);
  EXPECT_EQ(view->getViewLevel().level, view->getMinZoomLevel());

  ScreenBounds thin{10.0f, 10.0f, 20.0f, 5.0f};
  EXPECT_FALSE(view->moveMapToShowRectIntoER(thin, false));
  EXPECT_FALSE(view->moveObjectIntoER(7, 1, false));  // no such marker
  EXPECT_FALSE(view->moveObjectIntoER(7, 5, false));
  EXPECT_FALSE(view->setMapMoveMode(3));

  // The location is followed with its bearing in mode 2, undoing a rotation.
  QELLocationData here;
  here.x = 14135000.0;
  here.y = 4518000.0;
  here.bearing = 45.0f;
  view->updateLocation(here);
  ASSERT_TRUE(view->setMapMoveMode(2));
  view->setRotationAngle(0, 10.0f);
  frame();
  EXPECT_EQ(view->getMapCenter().x, 14135000.0);
  EXPECT_FLOAT_EQ(view->getRotationAngle(), 45.0f);
}

// A pan preview moves the map under the finger; ending the gesture without a
// fling or a final scale leaves the camera where the last preview put it.
TEST_F(ViewTest, GesturePreviewAndItsEnd) {
  frame();
  const Vector2<double> start = view->getMapCenter();
  view->translateRender(10.0f, 0.0f, 32.0f, 32.0f);
  frame();
  const Vector2<double> moved = view->getMapCenter();
  EXPECT_LT(moved.x, start.x);
  EXPECT_EQ(moved.y, start.y);
  view->initRenderValues(0.0f, 0.0f, 1.0f);
  frame();
  EXPECT_EQ(view->getMapCenter().x, moved.x);
  EXPECT_EQ(view->getMapCenter().y, moved.y);
  EXPECT_EQ(view->getViewLevel().level, 13);
}

TEST_F(ViewTest, EffectiveRegionAndBoundsQueries) {
  frame();
  // 10.5 pixels left of the region: the screen centre shifts by 11 pixels.
  Vector2<double> expected;
  ASSERT_TRUE(view->screenToWorld(31 - 11, 31, &expected));
  ASSERT_TRUE(view->moveMapToShowRectIntoER(ScreenBounds{-10.5f, 5.0f, 20.0f, 10.0f}, false));
  EXPECT_NEAR(view->getMapCenter().x, expected.x, 1e-6);
  EXPECT_NEAR(view->getMapCenter().y, expected.y, 1e-6);

  // Fitting bounds on a throw-away camera leaves the view's camera alone.
  const Vector2<double> centre = view->getMapCenter();
  const ViewLevel level = view->getViewLevel();
  CameraOptions fit = view->getCameraPositionForBounds(0, 0, 64, 64, Vector2<double>(14130000.0, 4510000.0),
                                                       Vector2<double>(14140000.0, 4520000.0), -1.0f, -1.0f);
  EXPECT_TRUE(fit.hasCenter);
  EXPECT_TRUE(fit.hasLevel);
  EXPECT_EQ(view->getMapCenter().x, centre.x);
  EXPECT_TRUE(view->getViewLevel() == level);
  EXPECT_TRUE(view->drawMBRAll(0, 0, 64, 64, Vector2<double>(14130000.0, 4510000.0),
                               Vector2<double>(14140000.0, 4520000.0), false));
  EXPECT_NEAR(view->getMapCenter().x, fit.center.x, 1e-6);
  EXPECT_NEAR(view->getMapCenter().y, fit.center.y, 1e-6);
}

TEST_F(ViewTest, ProfilerSwitchesAndLowMemoryLevels) {
  frame();
  Profiler* profiler = view->getEngineContext()->getProfiler();
  const char* values[] = {"1", "0", "1", "11"};
  const bool on[] = {true, false, true, false};
  for (int i = 0; i < 4; ++i) {
    view->getSettings().setProperty("profile.renderTime", values[i]);
    frame();
    ASSERT_NE(profiler->getWatcher(0), nullptr);
    EXPECT_EQ(profiler->getWatcher(0)->isEnabled(), on[i]) << values[i];
  }
  EXPECT_EQ(profiler->getWatcher(1), nullptr);

  MapViewEngine* engine = view->getEngine();
  LayerManager* layers = engine->getLayerManager();
  ASSERT_NE(layers, nullptr);
  const struct {
    int level;
    bool raised;
  } cases[] = {{5, false}, {20, false}, {6, true}, {19, true}};
  for (const auto& c : cases) {
    layers->lowMemory = false;
    engine->onLowMemory(c.level);
    EXPECT_EQ(layers->lowMemory, c.raised) << c.level;
  }
  layers->lowMemory = false;
}

TEST_F(ViewTest, ViewAreasAndPointVisibility) {
  frame();
  MapViewEngine* engine = view->getEngine();
  const EngineViewAreas& areas = engine->getViewAreas();
  EXPECT_EQ(areas.skyHeight, 0);  // the default sky box is not shown
  EXPECT_EQ(areas.skyOffset, 0);
  const double* bounds = engine->getViewContext()->getVisibleBounds();
  const Vector2<double> centre = view->getMapCenter();
  EXPECT_LT(bounds[0], centre.x);
  EXPECT_GT(bounds[1], centre.x);
  EXPECT_GT(bounds[2], centre.y);
  EXPECT_LT(bounds[3], centre.y);
  // The ground quad's lower corners are the bottom screen corners.
  EXPECT_DOUBLE_EQ(areas.ground[6], bounds[0]);

  int32_t sx = -1, sy = -1;
  EXPECT_TRUE(engine->isWorldPointVisible(centre.x, centre.y, &sx, &sy));
  EXPECT_NEAR(sx, 31, 1);
  EXPECT_NEAR(sy, 31, 1);
  EXPECT_FALSE(engine->isWorldPointVisible(centre.x + 1.0e6, centre.y, &sx, &sy));

  // A viewport one pixel high computes nothing and the frame ends early.
  ASSERT_TRUE(view->setScreenSize(64, 1));
  EXPECT_FALSE(engine->updateViewAreas());
  EXPECT_FALSE(engine->renderFrame(engine->getViewContext()->getCameraState()));
}

TEST_F(ViewTest, AnimationsRunOnTheEngineClock) {
  test::TestClock clock;
  frame();
  ASSERT_TRUE(view->setViewLevelAnimated(15, 0, 1, 500));
  frame();
  EXPECT_EQ(client->began.load(), 1);
  const int before = renderer.requests.load();
  frame();
  EXPECT_GT(renderer.requests.load(), before);  // another frame while animating
  clock.advance(600);
  frame();
  frame();
  EXPECT_EQ(view->getViewLevel().level, 15);
  EXPECT_EQ(client->ended.load(), 1);
}

TEST_F(ViewTest, TapsOnEmptyMapAndPopups) {
  frame();
  EXPECT_FALSE(view->hitObject(-1.0f, 5.0f, 0));
  EXPECT_FALSE(view->hitObject(20.0f, 20.0f, 1));
  ASSERT_EQ(client->hits.size(), 2u);
  EXPECT_EQ(client->hits[1].type, -1);
  EXPECT_EQ(client->hits[1].id, 0);
  EXPECT_EQ(client->hits[1].text, "지도 클릭 했음");

  PickerManager* picker = view->getEngineContext()->getPickerManager();
  view->showCalloutPopup(3, 4, 14135678.0, 4518253.0, nullptr);
  EXPECT_EQ(picker->popupCount(), 1u);
  view->hitObject(-1.0f, 0.0f, 0);  // a tap off the view starts closing the popups
  EXPECT_EQ(picker->popupCount(), 1u);
  EXPECT_EQ(picker->closingPopupCount(), 1u);
  frame();  // the popup never got its text, so it goes at the next frame
  EXPECT_EQ(picker->popupCount(), 0u);

  // Without a client no event reaches the old one.
  view->setMapClient(nullptr);
  view->mapMoveTo(14137000.0, 4518253.0, false);
  frame();
  view->hitObject(5.0f, 5.0f, 0);
  EXPECT_EQ(client->hits.size(), 3u);
}

TEST_F(ViewTest, QueuedChangesApplyOnceAtTheNextFrame) {
  frame();
  view->setShowTrafficInfoOnMap(true);
  view->setShowTrafficInfoOnMap(false);
  view->setShowCctv(true);
  view->setSkyType(3);
  view->setMapStyle("night:map");
  EXPECT_TRUE(view->getShowCctv());
  EXPECT_FALSE(view->setMapStyle(nullptr));
  frame();
  MapViewEngine* engine = view->getEngine();
  EXPECT_FALSE(engine->getViewContext()->previousFrame().trafficVisible);
  EXPECT_TRUE(engine->getEngineContext()->getTrafficManager()->getShowCctv());
  EXPECT_EQ(engine->getSkyType(), 3);
  EXPECT_EQ(engine->getStyleName(), "night:map");
  EXPECT_EQ(engine->getEngineContext()->getStyleName(), "night:map");
  view->setMapStyle("unknown:map");
  frame();
  EXPECT_EQ(engine->getStyleName(), "night:map");

  // Traffic tasks: at most five per frame, and another frame while some remain.
  TrafficManager* traffic = engine->getEngineContext()->getTrafficManager();
  int ran = 0;
  for (int i = 0; i < 7; ++i) {
    traffic->postTrafficRenderTask([&ran](ViewContext*) {
      ++ran;
      return true;
    });
  }
  frame();
  EXPECT_EQ(ran, 5);
  EXPECT_TRUE(renderer.pending.load());
  frame();
  EXPECT_EQ(ran, 7);
}

// Redraw requests from many threads between two frames cost the host one call.
TEST_F(ViewTest, RedrawRequestsFromAnyThreadCoalesce) {
  frame();
  renderer.beginFrame();
  const int before = renderer.requests.load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 50; ++i) view->setNeedUpdate();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(renderer.requests.load(), before + 1);
  EXPECT_GE(renderer.raw.load(), 200);
}

// A host replaces its redraw client and destroys the old one while another
// thread's request is inside it: the replacement returns only after that call.
TEST_F(ViewTest, ReplacingTheRendererClientWaitsForACallInProgress) {
  struct SlowClient : MapRendererClient {
    void requestRender() override {
      entered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (replaced) finishedAfterReplacement = true;
    }
    std::atomic<bool> entered{false}, replaced{false}, finishedAfterReplacement{false};
  };
  auto slow = std::make_unique<SlowClient>();
  view->setRendererClient(slow.get());
  std::thread worker([this] { view->setNeedUpdate(); });
  while (!slow->entered) std::this_thread::yield();
  view->setRendererClient(&renderer);
  slow->replaced = true;
  worker.join();
  EXPECT_FALSE(slow->finishedAfterReplacement);
  slow.reset();
  // Requests reach the new client; one made by the client itself does not wait for itself.
  struct Reentrant : MapRendererClient {
    void requestRender() override {
      if (calls++ == 0) owner->setRendererClient(next);
    }
    Interface_map* owner = nullptr;
    MapRendererClient* next = nullptr;
    int calls = 0;
  } reentrant;
  reentrant.owner = view;
  reentrant.next = &renderer;
  renderer.beginFrame();
  const int before = renderer.raw.load();
  view->setRendererClient(&reentrant);
  view->setNeedUpdate();
  view->setNeedUpdate();
  EXPECT_EQ(reentrant.calls, 1);
  EXPECT_EQ(renderer.raw.load(), before + 1);
  // A client that throws leaves no call counted: the next replacement returns.
  struct Throwing : MapRendererClient {
    void requestRender() override { throw std::runtime_error("host failure"); }
  } throwing;
  view->setRendererClient(&throwing);
  EXPECT_THROW(view->setNeedUpdate(), std::runtime_error);
  view->setRendererClient(&renderer);
}

// A switch while the view renders: frames during it draw nothing and the
// view draws again once the new styles are loaded.
TEST_F(ViewTest, ConfigurationSwitchWhileRendering) {
  frame();
  test::EngineDir dir2;
  test::EngineConfigSpec spec2;
  spec2.loadStyles = false;
  test::EngineConfig second = test::makeEngineConfig(dir2.path, spec2);
  const uint8_t green[4] = {0, 255, 0, 255};
  view->setFillColorOnMap(green);
  std::atomic<bool> switched{false};
  std::thread switcher([&] {
    test::setActiveConfiguration(second.data);
    switched = true;
  });
  while (!switched) frame();
  switcher.join();
  EXPECT_EQ(view->getEngineContext()->getConfiguration(), second.data);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  frame();  // gate closed: nothing drawn
  EXPECT_TRUE(test::pixelNear(centre(), Pixel{0, 0, 255, 255}, 1));
  ASSERT_TRUE(second.load());
  frame();
  EXPECT_TRUE(test::pixelNear(centre(), Pixel{0, 255, 0, 255}, 1));
}

// A configuration whose default style is unknown starts with the first entry
// of the first style item.
class UnknownDefaultStyleTest : public ViewTest {
  test::EngineConfigSpec desc() override {
    test::EngineConfigSpec s;
    s.defaultStyle = "dusk:map";
    return s;
  }
};

TEST_F(UnknownDefaultStyleTest, FallsBackToTheFirstStyleEntry) {
  EXPECT_EQ(view->getEngine()->getStyleName(), "day:map");
  EXPECT_TRUE(view->getEngine()->setSkyType(99));
  EXPECT_EQ(view->getEngine()->getMarkerScreenBounds(42).minX, FLT_MAX);
}

}  // namespace
}  // namespace qel
