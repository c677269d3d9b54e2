// The custom POI layer: its data set loaded from a loopback server, a failed
// load tried again after five seconds of the engine clock, tiles cut from the
// data set, and a load that the layer gives up on reaching nobody.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "LayerTestConfig.h"
#include "MapEngine/CSVParser/CsvNonTileData.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/CustomLayerLoader.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerCustomPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"
#include "MapEngine/Tile/TileCoverStrategy.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "support/LocalHttpServer.h"
#include "support/TestClock.h"

namespace qel::test {
namespace {

constexpr uint32_t kLayer = 40;
const TileID kTile(16, 55884, 25379);
const TileID kEast(16, 55885, 25379);

const char* const kStyles =
    R"({"40":{"3":[{"label":{"font-size":"14","fill":"#222222"},"icon":{"icon":"PKG:shop","width":"16","height":"16"}}]}})";

struct CountingObserver : RendererObserver {
  void requestRender() override { ++calls; }
  std::atomic<int> calls{0};
};

// The services a layer reaches through its engine context; the rest stays empty.
struct FakeContext : MapEngineContext {
  TrafficManager* getTrafficManager() override { return nullptr; }
  TextureBook* getTextureBook() override { return nullptr; }
  PickerManager* getPickerManager() override { return nullptr; }
  MarkerManager* getMarkerManager() override { return nullptr; }
  MarkerImageCache* getMarkerImageCache() override { return nullptr; }
  Profiler* getProfiler() override { return nullptr; }
  ViewRenderState* getRenderState() override { return &state; }
  std::shared_ptr<QELStyleCache> getStyleCache() override { return styles; }
  std::shared_ptr<ConfigurationData> getConfiguration() override { return configuration; }
  LayerRegistry* getLayerRegistry() override { return nullptr; }
  VisibleGroupManager* getVisibleGroupManager() override { return nullptr; }
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return delegate; }

  ViewRenderState state{nullptr};
  std::shared_ptr<QELStyleCache> styles;
  std::shared_ptr<ConfigurationData> configuration;
  CountingObserver observer;
  std::shared_ptr<RendererObserverDelegate> delegate = std::make_shared<RendererObserverDelegate>(&observer);
};

struct FixedCover : TileCoverStrategy {
  bool update(const std::shared_ptr<ViewContext>&) override { return false; }
  const std::vector<TileID>& tiles() const override { return list; }
  uint8_t level() const override { return 16; }
  std::vector<TileID> list;
};

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms / 5 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Runs an empty task on the main queue and waits for it: the task running
// before it has finished, and the queue has looked at the engine clock again.
bool drainMainQueue() {
  auto done = std::make_shared<std::atomic<bool>>(false);
  getAsyncTaskQueues()->mainQueue()->post([done] { *done = true; }, 0);
  return waitFor([&done] { return done->load(); });
}

std::string point(double x, double y) {
  char text[96];
  std::snprintf(text, sizeof text, "POINT(%.17g %.17g)", x, y);
  return text;
}

Vector2<double> world(const TileID& tile, double tx, double ty) {
  const TileGeoFrame frame(tile);
  return {frame.originX + tx * frame.unitSize, frame.originY + ty * frame.unitSize};
}

// Three shops: one inside the centre tile, one on its east edge, one inside the east tile.
std::string shopsCsv() {
  const Vector2<double> a = world(kTile, 4000, 4000), b = world(kEast, 9000, 9000);
  const double edgeX = TileGeoFrame(kEast).originX;
  std::string csv = "stack\tgeometry\tid\tname1\n";
  csv += "3\t" + point(a.x, a.y) + "\t1\tA\n";
  csv += "3\t" + point(edgeX, a.y) + "\t2\tEdge\n";
  csv += "3\t" + point(b.x, b.y) + "\t3\tB\n";
  return csv;
}

class CustomPoiLayerTest : public ::testing::Test {
 protected:
  CustomPoiLayerTest() {
    char tmpl[] = "/tmp/qel_custompoi_XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~CustomPoiLayerTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void SetUp() override { createAsyncTaskQueues(); }

  void configure(const std::string& uri) {
    TestLayer layer;
    layer.id = kLayer;
    layer.type = 2;
    layer.sourceKind = kSourceCustom;
    layer.sourceUri = uri;
    layer.sourceVersion = "v1";
    layer.customLayerKind = 1;
    TestStack shops;
    shops.id = 3;
    shops.code = "shops";
    layer.stacks = {shops};
    // Only level 16, around the two tiles.
    layer.extent[16] = TileRange{kTile.x - 2, kTile.y - 2, kTile.x + 2, kTile.y + 2};
    auto env = std::make_shared<Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
    context.configuration = makeConfiguration({layer}, kStyles, {kLayer}, nullptr, env);
    ASSERT_TRUE(context.configuration);
    context.styles = std::make_shared<QELStyleCache>(context.configuration, "day:map", 1.0f);
    const LayerInfo* info = context.configuration->getLayerConfiguration()->findLayer(kLayer);
    ASSERT_TRUE(info);
    layer_ = std::make_unique<ServiceLayerCustomPOI>(&context, int32_t(kLayer), *info, cover);
  }

  std::shared_ptr<ServiceLayerTileFeature> feature() {
    auto f = std::make_shared<ServiceLayerTileFeature>();
    f->configuration = context.configuration;
    f->styleCache = context.styles;
    return f;
  }

  // Frames until the load has ended one way or the other.
  int32_t updateUntilLoadEnds() {
    for (int i = 0; i < 1000 && layer_->getLoadState() == ServiceLayerCustomPOI::kLoading; ++i) {
      layer_->updateTileData(view, 0);
      if (layer_->getLoadState() == ServiceLayerCustomPOI::kLoading)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return layer_->getLoadState();
  }

  std::string dir;
  FakeContext context;
  std::shared_ptr<FixedCover> cover = std::make_shared<FixedCover>();
  std::shared_ptr<ViewContext> view = std::make_shared<ViewContext>(nullptr, nullptr);
  std::unique_ptr<ServiceLayerCustomPOI> layer_;
};

TEST_F(CustomPoiLayerTest, FailedLoadIsRetriedFiveSecondsLaterAndItsPoisAreDrawn) {
  TestClock clock;
  const std::string csv = shopsCsv();
  std::atomic<int> answered{0};
  LocalHttpServer server([&](const ReceivedRequest&) {
    ScriptedResponse r;
    // The first attempt finds nothing.
    if (answered++ == 0) r.status = 404;
    r.body = csv;
    return r;
  });
  configure(server.url("/custom/shops.csv"));
  ASSERT_TRUE(layer_);

  EXPECT_FALSE(layer_->updateTileData(view, 0));
  ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
  ASSERT_TRUE(drainMainQueue());
  EXPECT_EQ(updateUntilLoadEnds(), ServiceLayerCustomPOI::kFailed);
  // The next frame schedules the retry on the engine clock.
  EXPECT_FALSE(layer_->updateTileData(view, 0));
  EXPECT_EQ(layer_->getLoadState(), ServiceLayerCustomPOI::kLoading);

  clock.advance(ServiceLayerCustomPOI::kRetryDelayMs - 1);
  ASSERT_TRUE(drainMainQueue());
  // A retry that ran has started its download: once every download has ended
  // the server has counted its request.
  ASSERT_TRUE(CustomLayerLoader::waitUntilDownloadsIdle(10000));
  EXPECT_EQ(server.requestCount(), 1) << "retried before the delay";
  EXPECT_FALSE(layer_->updateTileData(view, 0));

  clock.advance(1);
  ASSERT_TRUE(drainMainQueue());
  ASSERT_TRUE(waitFor([&] { return server.requestCount() == 2; })) << "no retry after the delay";
  // The download ends on the loader's own thread, after the server has counted
  // the request; the delivered table asks for a frame.
  ASSERT_TRUE(waitFor([&] { return context.observer.calls.load() >= 2; })) << "the retry delivered nothing";
  ASSERT_TRUE(drainMainQueue());
  EXPECT_EQ(server.requests()[1].path, "/custom/shops.csv.v1");
  EXPECT_TRUE(layer_->updateTileData(view, 0));
  EXPECT_EQ(layer_->getLoadState(), ServiceLayerCustomPOI::kLoaded);
  EXPECT_GE(context.observer.calls.load(), 2);

  // The tile walk now runs: the centre tile gets the shop inside it and the one on its edge.
  cover->list = {kTile};
  ASSERT_TRUE(waitFor([&] {
    layer_->updateTileData(view, 0);
    auto it = layer_->getCurrentTiles().find(kTile);
    return it != layer_->getCurrentTiles().end() && it->second->loadState() == ServiceLayerTileCacheData::kReady;
  }));
  ServiceLayer::StackList stacks;
  layer_->collectDrawStacks(view, stacks);
  ASSERT_EQ(stacks.size(), 1u);
  EXPECT_EQ(stacks[0]->getRenderKind(), POI);
  EXPECT_EQ(stacks[0]->passKind, 10);
  ASSERT_EQ(stacks[0]->objects.size(), 2u);
  const auto* first = static_cast<const POIObjectData*>(stacks[0]->objects[0].get());
  EXPECT_EQ(first->poiId, 1u);
  const Vector2<double> expected = world(kTile, 4000, 4000);
  EXPECT_NEAR(first->getPosition().x, expected.x, 0.5);
  EXPECT_NEAR(first->getPosition().y, expected.y, 0.5);
  EXPECT_EQ(static_cast<const POIObjectData*>(stacks[0]->objects[1].get())->poiId, 2u);

  // Clearing the cache loads the data set again (from the cache file, no request).
  layer_->clearCache();
  EXPECT_EQ(layer_->getLoadState(), ServiceLayerCustomPOI::kNotStarted);
  layer_->updateTileData(view, 0);
  ASSERT_TRUE(drainMainQueue());
  EXPECT_EQ(updateUntilLoadEnds(), ServiceLayerCustomPOI::kLoaded);
  EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(CustomPoiLayerTest, AServedTableWithoutRowsLoadsOnceAndIsNotAskedForAgain) {
  TestClock clock;
  LocalHttpServer server([](const ReceivedRequest&) {
    ScriptedResponse r;
    r.body = "stack\tgeometry\tid\tname1\n";
    return r;
  });
  configure(server.url("/custom/shops.csv"));
  ASSERT_TRUE(layer_);
  EXPECT_FALSE(layer_->updateTileData(view, 0));
  ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
  EXPECT_EQ(updateUntilLoadEnds(), ServiceLayerCustomPOI::kLoaded);
  // Frames well past the retry delay ask the server nothing more.
  for (int i = 0; i < 3; ++i) {
    clock.advance(ServiceLayerCustomPOI::kRetryDelayMs);
    layer_->updateTileData(view, 0);
    ASSERT_TRUE(drainMainQueue());
  }
  ASSERT_TRUE(CustomLayerLoader::waitUntilDownloadsIdle(10000));
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_EQ(layer_->getLoadState(), ServiceLayerCustomPOI::kLoaded);
}

TEST_F(CustomPoiLayerTest, TilesTakeThePointsInsideAndOnTheirEdgesWithinTheExtent) {
  configure("http://127.0.0.1:1/unused");
  const std::string csv = shopsCsv();
  ASSERT_EQ(TileGeoFrame(kTile).originX + tileSizeTable()[16], TileGeoFrame(kEast).originX);
  std::shared_ptr<NonTileData> data = parseCsvLayer(kLayer, reinterpret_cast<const uint8_t*>(csv.data()), csv.size());
  ASSERT_TRUE(data);

  const struct {
    const char* what;
    TileID tile;
    bool built;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"centre", kTile, true, {1, 2}},
      {"east neighbour", kEast, true, {2, 3}},
      {"empty tile in the extent", TileID(16, kTile.x, kTile.y + 1), true, {}},
      {"level outside the extent", TileID(15, kTile.x / 2, kTile.y / 2), false, {}},
      {"tile outside the extent", TileID(16, kTile.x + 10, kTile.y), false, {}},
  };
  for (const auto& c : cases) {
    auto built = CustomPoiTileReq::buildTile(c.tile, feature(), data);
    ASSERT_EQ(built != nullptr, c.built) << c.what;
    if (!built) continue;
    std::vector<uint32_t> ids;
    for (const auto& stack : built->stacks)
      for (const auto& object : stack->objects) ids.push_back(static_cast<const POIObjectData*>(object.get())->poiId);
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(built->hideStacksOnRelease, 1) << c.what;
  }
  EXPECT_EQ(CustomPoiTileReq::buildTile(kTile, feature(), nullptr), nullptr);

  CustomPoiPoint p(Vector2<float>(1, 2), PropertyMap());
  EXPECT_EQ(p.points().size(), 1u);
  try {
    p.partSizes();
    ADD_FAILURE() << "parts of a point";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "this geometry could not have parts");
  }
}

TEST_F(CustomPoiLayerTest, ALoadGivenUpByTheLayerReachesNobody) {
  const std::string csv = shopsCsv();
  LocalHttpServer server([&](const ReceivedRequest&) {
    ScriptedResponse r;
    r.body = csv;
    r.delayMs = 300;  // still downloading when the layer lets go
    return r;
  });
  configure(server.url("/custom/shops.csv"));
  const std::string cacheDir = dir + "/cache/map_custom";
  auto cacheFiles = [&] {
    int n = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(cacheDir, ignored); it != std::filesystem::directory_iterator();
         ++it)
      ++n;
    return n;
  };

  // Cleared while loading: the old load delivers nothing and the next frame starts anew.
  layer_->updateTileData(view, 0);
  ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
  layer_->clearCache();
  ASSERT_TRUE(drainMainQueue());
  EXPECT_EQ(layer_->getLoadState(), ServiceLayerCustomPOI::kNotStarted);
  EXPECT_EQ(context.observer.calls.load(), 0);
  EXPECT_EQ(cacheFiles(), 0);

  // Removed while loading: no callback into the gone layer, no cache written.
  layer_->updateTileData(view, 0);
  ASSERT_TRUE(waitFor([&] { return server.requestCount() == 2; }));
  layer_.reset();
  ASSERT_TRUE(drainMainQueue());
  EXPECT_EQ(context.observer.calls.load(), 0);
  EXPECT_EQ(cacheFiles(), 0);
}

}  // namespace
}  // namespace qel::test
