/*
 * Takes the controller singleton through its life: create it, load the level configuration, hand
 * out views, switch the configuration and tear it down. Loading succeeds only with an active
 * configuration that has a level table, and that call starts the services which downloads, text
 * and models depend on. The services are singletons as well, so the fixture destroys the
 * controller and clears the active configuration after each of its tests. Two tests bypass the
 * controller's view list and initialize a view directly from a creation record, to reach a loading
 * race and a missing style.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"
#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/NaviControllerPrivate.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "base/AsyncTaskQueues.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Polls for at least ten seconds: thread names and exits lag under load.
bool eventually(const std::function<bool()>& condition) {
  // 2000 rounds of 5 ms make up the ten seconds; a condition that already holds returns without
  // sleeping.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Checks once more, so a condition that came true during the last sleep still counts.
  return condition();
}

class ControllerTest : public ::testing::Test {
 protected:
  // Runs before the dir member is destroyed, so the services stop while their files still exist.
  // The controller goes first, because changing the active configuration under a live one triggers
  // a switch. Some tests have already destroyed it, so a repeated destroyInstance must do nothing.
  void TearDown() override {
    CNaviController::destroyInstance();
    test::setActiveConfiguration(nullptr);
  }
  test::EngineDir dir;
};

TEST_F(ControllerTest, StartNeedsAnActiveConfigurationWithALevelTable) {
  test::LogCapture log(true);
  CNaviController* controller = CNaviController::createInstance();
  // A second create hands back the existing instance.
  EXPECT_EQ(CNaviController::createInstance(), controller);
  EXPECT_FALSE(controller->loadLevelConfiguration());
  // A failed start must leave no service running; the same is checked for the task queues after
  // the second attempt.
  EXPECT_EQ(TileStreamingManager::getInstance(), nullptr);

  test::EngineConfigSpec desc;
  desc.levelTable = false;
  test::EngineConfig noTable = test::makeEngineConfig(dir.path, desc);
  test::setActiveConfiguration(noTable.data);
  EXPECT_FALSE(controller->loadLevelConfiguration());
  EXPECT_TRUE(log.contains("failed to load the level configuration."));
  EXPECT_EQ(getAsyncTaskQueues(), nullptr);
  // 255 is the answer when there is no level table to look in. With a table loaded, the next test
  // gets 13 for the same level.
  EXPECT_EQ(controller->getTileLevel(13), 255);
}

// The services and their threads exist between start and teardown, and are
// all gone afterwards.
TEST_F(ControllerTest, ServicesStartAndStopWithTheirThreads) {
  test::EngineConfig config = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(config.data);
  // Taken before the controller exists, as the baseline for both the rise in threads and the
  // return at the end.
  const int before = test::threadCount();
  CNaviController* controller = CNaviController::createInstance();
  ASSERT_TRUE(controller->loadLevelConfiguration());
  EXPECT_NE(TrafficDownloader::getInstance(), nullptr);
  EXPECT_NE(TileStreamingManager::getInstance(), nullptr);
  EXPECT_NE(EmbeddedMapManager::getInstance(), nullptr);
  ASSERT_NE(getAsyncTaskQueues(), nullptr);
  ASSERT_NE(TextRenderer::getInstance(), nullptr);
  ASSERT_NE(ModelDataManager::getInstance(), nullptr);
  // The default is 100 MiB: 100 * 1024 * 1024 = 104857600 bytes.
  EXPECT_EQ(controller->getResourceCacheSize(), 104857600u);
  // TileStreaming, TrafficDownloader, AsyncTaskMain and two workers,
  // TextRender. Without a model database or a model URL prefix the model
  // manager stays inactive and starts no thread.
  EXPECT_GE(test::threadCount() - before, 6);
  // Linux keeps 15 characters of a thread name, so TrafficDownloader is looked up in its shortened
  // form. Polling allows for the name being set a little after the thread starts.
  EXPECT_TRUE(eventually([] { return test::threadsNamed("TrafficDownload") == 1; }));
  EXPECT_FALSE(ModelDataManager::getInstance()->hasQueue());
  EXPECT_EQ(test::threadsNamed("ModelData"), 0);
  EXPECT_EQ(controller->getTileLevel(13), 13);

  // Room for three characters and the terminator: a longer version is cut to "202" and the call
  // still succeeds.
  char version[4];
  EXPECT_TRUE(controller->getMapVersion(version, sizeof version));
  EXPECT_STREQ(version, "202");
  EXPECT_FALSE(controller->getAreaName(14135678, 4518253, version, sizeof version));
  EXPECT_TRUE(controller->getEmbeddedMapAvailable());

  controller->setResourceCacheSize(1 << 20);
  EXPECT_EQ(controller->getResourceCacheSize(), 1u << 20);

  CNaviController::destroyInstance();
  EXPECT_EQ(CNaviController::getInstance(), nullptr);
  EXPECT_EQ(TrafficDownloader::getInstance(), nullptr);
  EXPECT_EQ(TileStreamingManager::getInstance(), nullptr);
  EXPECT_EQ(EmbeddedMapManager::getInstance(), nullptr);
  EXPECT_EQ(getAsyncTaskQueues(), nullptr);
  EXPECT_EQ(TextRenderer::getInstance(), nullptr);
  EXPECT_EQ(ModelDataManager::getInstance(), nullptr);
  // An ending thread may be counted for a moment longer, hence the poll. The test is <= because a
  // thread from the baseline may itself have ended by now.
  EXPECT_TRUE(eventually([&] { return test::threadCount() <= before; }));
}

TEST_F(ControllerTest, ResetOfTheMapDBDownloaderClearsTheUpdateFlag) {
  test::EngineConfig config = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(config.data);
  CNaviController* controller = CNaviController::createInstance();
  ASSERT_TRUE(controller->loadLevelConfiguration());
  // Raises the flag first, so the false at the end can only be the work of the reset.
  ASSERT_TRUE(controller->setEmbeddedMapUpdateAvailable(true));
  ASSERT_TRUE(controller->getEmbeddedMapUpdateAvailable());
  controller->resetMapDBDownloader();
  EXPECT_FALSE(controller->getEmbeddedMapUpdateAvailable());
}

TEST_F(ControllerTest, ViewsAreCreatedWithTheirDefaultsAndListed) {
  test::EngineConfig config = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(config.data);
  CNaviController* controller = CNaviController::createInstance();
  ASSERT_TRUE(controller->loadLevelConfiguration());
  // Set while no view exists: the controller has to remember the mode and give it to views created
  // later. The change to 0 further down must then reach a view that is already there.
  controller->setTileDiskCacheMode(2);
  Interface_map* view = controller->createView(1080, 1920);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(controller->viewCount(), 1u);
  EXPECT_EQ(view->getViewLevel().level, 13);
  EXPECT_EQ(view->getMapCenter().x, 14135678.0);
  EXPECT_EQ(view->getMapCenter().y, 4518253.0);
  int16_t cx = 0, cy = 0;
  view->getScreenCenter(&cx, &cy);
  // The centre is half the screen size: 1080 / 2 = 540 and 1920 / 2 = 960.
  EXPECT_EQ(cx, 540);
  EXPECT_EQ(cy, 960);
  EXPECT_EQ(view->getSettings().getTileDBMode(), 2);
  controller->setTileDiskCacheMode(0);
  EXPECT_EQ(view->getSettings().getTileDBMode(), 0);
  // Styles were loaded before the view: its gate opened at once.
  EXPECT_EQ(view->getDrawGate(), 0u);
  EXPECT_EQ(view->getEngine()->getStyleName(), "day:map");

  // No route point, or no disk-cached layer with an extent: no route download.
  EXPECT_FALSE(view->startRouteTileDownload({}));
  EXPECT_FALSE(view->startRouteTileDownload({Vector2<double>(14135678.0, 4518253.0)}));
  // Stopping must be accepted even though neither start succeeded.
  view->stopRouteTileDownload();
  EXPECT_FALSE(controller->startAreaDownload(0, false, nullptr, nullptr));

  // A view the controller does not list. destroyView still returns true, but it must not lower the
  // count or delete the object, which lives on the stack.
  Interface_map stranger;
  EXPECT_TRUE(controller->destroyView(&stranger));
  EXPECT_EQ(controller->viewCount(), 1u);
  EXPECT_TRUE(controller->destroyView(view));
  EXPECT_EQ(controller->viewCount(), 0u);
}

// A view left in the list when the engine goes keeps existing, but every call
// on it fails cleanly instead of reaching the stopped services.
TEST_F(ControllerTest, ViewLeftBehindByDestroyFailsCleanly) {
  test::LogCapture quiet(true);
  test::EngineConfig config = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(config.data);
  CNaviController* controller = CNaviController::createInstance();
  ASSERT_TRUE(controller->loadLevelConfiguration());
  Interface_map* view = controller->createView(64, 64);
  CNaviController::destroyInstance();
  // Teardown finalizes the view without deleting it, so the test owns the pointer from here on and
  // deletes it at the end.
  EXPECT_TRUE(view->isFinalized());
  EXPECT_FALSE(view->initGL());
  EXPECT_FALSE(view->setScreenSize(64, 64));
  EXPECT_FALSE(view->mapMoveTo(1.0, 2.0, false));
  // Not every call reports failure on a finalized view: renderScene and setMapStyle return true,
  // while the calls that need GL setup, a screen size or a hit test return false.
  EXPECT_TRUE(view->renderScene());
  EXPECT_FALSE(view->hitObject(1.0f, 1.0f, 0));
  view->releaseGL();
  EXPECT_TRUE(view->setMapStyle("night:map"));
  delete view;
}

// A switch stops the services that hold the old configuration and restarts
// them with the new one; the task queues and the traffic downloader stay.
TEST_F(ControllerTest, ConfigurationSwitchReachesServicesAndViews) {
  test::EngineConfig first = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(first.data);
  CNaviController* controller = CNaviController::createInstance();
  ASSERT_TRUE(controller->loadLevelConfiguration());
  Interface_map* view = controller->createView(64, 64);
  // The addresses are kept to tell a service that lived through the switch from one that was
  // rebuilt.
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  TrafficDownloader* traffic = TrafficDownloader::getInstance();

  test::EngineDir dir2;
  test::EngineConfigSpec desc;
  desc.loadStyles = false;  // the new styles are still loading after the switch
  desc.defaultStyle = "night:map";
  desc.mapVersion = "20250101";
  test::EngineConfig second = test::makeEngineConfig(dir2.path, desc);
  // This call is the whole switch. Nothing is called on the controller afterwards, so services and
  // views must have been updated by the time it returns.
  test::setActiveConfiguration(second.data);

  EXPECT_EQ(getAsyncTaskQueues(), queues);
  EXPECT_EQ(TrafficDownloader::getInstance(), traffic);
  // Surviving is not enough: the downloader must also have let go of the old configuration.
  EXPECT_EQ(traffic->getConfiguration(), second.data);
  EXPECT_TRUE(TileStreamingManager::getInstance()->isStarted());
  EXPECT_TRUE(TextRenderer::getInstance() != nullptr);
  EXPECT_EQ(controller->getPrivate()->configuration, second.data);
  EXPECT_EQ(view->getEngineContext()->getConfiguration(), second.data);
  // The old style stays, as the new configuration lists it too.
  EXPECT_EQ(view->getEngine()->getStyleName(), "day:map");
  // A gate value of 0 means the view may draw. Here the style part alone holds it shut, until the
  // load below finishes and opens it without any call on the view.
  EXPECT_EQ(view->getDrawGate(), uint32_t(Interface_map::kGateStyle));
  EXPECT_TRUE(view->getEngine()->isGLRebuildPending());
  ASSERT_TRUE(second.load());
  EXPECT_EQ(view->getDrawGate(), 0u);
  char version[16];
  EXPECT_TRUE(controller->getMapVersion(version, sizeof version));
  EXPECT_STREQ(version, "20250101");
  EXPECT_TRUE(controller->destroyView(view));
}

// Destroying views while their styles finish loading on another thread must
// neither deadlock nor call into a destroyed view.
TEST_F(ControllerTest, ViewDestroyedWhileStylesLoad) {
  test::LogCapture quiet(true);
  test::EngineConfig config = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(config.data);
  CNaviController* controller = CNaviController::createInstance();
  ASSERT_TRUE(controller->loadLevelConfiguration());
  // One run may let either side win, so the race is repeated to vary the timing.
  for (int round = 0; round < 20; ++round) {
    test::EngineDir d;
    test::EngineConfigSpec desc;
    desc.loadStyles = false;
    test::EngineConfig late = test::makeEngineConfig(d.path, desc);
    Interface_map view;
    ViewCreationRecord record;
    record.width = record.height = 32;
    record.configuration = late.data;
    record.levelTable = test::sampleLevelTable();
    view.initialize(record);
    std::thread loader([&] { late.load(); });
    // Finalizing before the join lets it overlap with the loader; joining first would remove the
    // race. The join is still needed before the round ends, because the thread uses the
    // configuration by reference.
    view.finalize();
    loader.join();
  }
}

TEST_F(ControllerTest, DiskCacheLimitAndQueriesWithoutServices) {
  // The level configuration is not loaded here, so the answers must come from stored values and
  // defaults rather than from a service.
  CNaviController* controller = CNaviController::createInstance();
  // The default is 2 GiB, 2^31, one more than a signed 32-bit integer can hold.
  EXPECT_EQ(controller->getDiskCacheSizeLimit(), 2147483648u);
  controller->setDiskCacheSizeLimit(1000);
  EXPECT_EQ(controller->getDiskCacheSizeLimit(), 1000u);
  EXPECT_EQ(controller->getDiskCacheSize(), 0u);
  // With no services there is nothing to clean, which counts as success, and the update flag reads
  // true. Calls that would start or load something return false instead.
  EXPECT_TRUE(controller->cleanUpDiskCache());
  EXPECT_TRUE(controller->getEmbeddedMapUpdateAvailable());
  EXPECT_EQ(controller->getEmbeddedMapTotalDownloadSize(), 0);
  EXPECT_EQ(controller->getEmbeddedMapLocalVersion(), "");
  EXPECT_FALSE(controller->startEmbeddedMapDownload(nullptr, nullptr));
  EXPECT_FALSE(controller->loadLocalMapDBs());
  char buffer[8];
  EXPECT_FALSE(controller->getMapVersion(buffer, sizeof buffer));
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Without a style entry the view keeps an empty style name, logs one assertion
// line and never opens its draw gate.
TEST(NoStyleTest, ViewWithoutStyleEntryStaysClosed) {
  test::LogCapture log(true);
  // Loaded styles, but a configuration without an application document, so
  // it offers no style item.
  test::EngineDir dir;
  // Built only to lend its loaded styles to the configuration made below.
  test::EngineConfig loaded = test::makeEngineConfig(dir.path);
  ASSERT_TRUE(loaded.styles->isLoaded());
  auto data = std::make_shared<ConfigurationData>(1, ConfigurationLoaderParams(), nullptr, nullptr, nullptr,
                                                  loaded.styles, nullptr, nullptr);
  Interface_map view;
  ViewCreationRecord record;
  record.width = record.height = 16;
  record.configuration = data;
  record.levelTable = test::sampleLevelTable();
  // A missing style entry does not make initialization fail. The gate stays shut although the
  // styles are loaded, because no style was chosen.
  ASSERT_TRUE(view.initialize(record));
  EXPECT_EQ(view.getEngine()->getStyleName(), "");
  EXPECT_EQ(view.getDrawGate(), uint32_t(Interface_map::kGateStyle));
  EXPECT_TRUE(log.contains("QEL_ASSERT(src/MapEngine/MapViewEngine/MapViewEngine:Init:286)"));
  // The neighbouring assertion must stay silent, so one cause does not produce a second line.
  EXPECT_FALSE(log.contains(":Init:287)"));
  // No controller lists this view, so the test finalizes it itself.
  view.finalize();
}

}  // namespace
}  // namespace qel
