/*
 * Follows a service layer tile request from start to result, along with the cache of parsed tiles
 * and the record that holds one tile's request. A request streams its tile from a local server,
 * has it parsed on a worker queue and ends done or failed, which it reports to an observer. Parsed
 * tiles go into a shared LRU cache, from which a later request with the same key is built without
 * streaming. That cache, the streaming manager and the task queues are global, so the fixture sets
 * them up and clears them around each test. The record test needs none of them, as it uses a fake
 * request.
 */
#include "MapEngine/Tile/ServiceLayerTileReq.h"

#include <gtest/gtest.h>

#include <atomic>

#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"
#include "MapEngine/Tile/ServiceTileLruCache.h"
#include "MapEngine/Tile/TileSourceObserver.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "support/LocalHttpServer.h"
#include "support/TaskQueueIdle.h"

using namespace qel;
using namespace qel::test;

namespace {

constexpr uint32_t kLayer = 5;

// The counters are atomic because a request may report from another thread than the one that reads
// them.
struct CountingObserver : TileSourceObserver {
  std::atomic<int> failed{0};
  std::atomic<int> done{0};
  void onRequestFailed() override { ++failed; }
  void onRequestDone() override { ++done; }
};

// Keys made here differ in tile column and layer version; the identifier is the one
// makeConfiguration uses by default.
ServiceTileKey key(uint32_t x, const std::string& version = "v1") { return {"000000000", version, kLayer, TileID(13, x, 0)}; }

TEST(ServiceTileLruCache, KeepsTheTwelveMostRecentlyUsed) {
  ServiceTileLruCache cache;
  for (uint32_t x = 0; x < 12; ++x) cache.put(key(x), std::make_shared<VectorTileData>(kLayer, TileID(13, x, 0)));
  EXPECT_TRUE(cache.get(key(0)));  // refreshed: 1 is now the oldest
  // The thirteenth entry pushes out the oldest. get() counts as a use, so that is tile 1 and not
  // tile 0, which was put in first.
  cache.put(key(12), std::make_shared<VectorTileData>(kLayer, TileID(13, 12, 0)));
  EXPECT_EQ(cache.size(), 12u);
  EXPECT_TRUE(cache.get(key(0)));
  EXPECT_FALSE(cache.get(key(1)));
  EXPECT_TRUE(cache.get(key(12)));
  // The layer version is part of the key.
  EXPECT_FALSE(cache.get(key(12, "v2")));
  ServiceTileKey otherConfig = key(12);
  otherConfig.identifier = "other";
  EXPECT_FALSE(cache.get(otherConfig));
  // Putting a key again replaces its value.
  auto replacement = std::make_shared<VectorTileData>(kLayer, TileID(13, 99, 0));
  // The value belongs to tile 99 while the key names tile 12: the cache goes by the key alone. The
  // entry is replaced in place, so the size stays at 12.
  cache.put(key(12), replacement);
  EXPECT_EQ(cache.get(key(12)), replacement);
  EXPECT_EQ(cache.size(), 12u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

// A request without threads: start() and cancel() just count the call and change the state, and
// the test sets st by hand to play the later stages.
class FakeRequest : public ServiceLayerTileReqBase {
 public:
  int32_t st = kTileRequestIdle;
  int starts = 0, cancels = 0;
  std::shared_ptr<ServiceLayerTileData> result;
  void start() override { ++starts; st = kTileRequestStreaming; }
  void cancel() override { ++cancels; st = kTileRequestIdle; }
  int32_t state() override { return st; }
  std::shared_ptr<ServiceLayerTileData> takeResult() override { return result; }
};

TEST(ServiceLayerTileCacheData, RecordStates) {
  const TileID tile(13, 1, 2);
  {
    auto record = std::make_shared<ServiceLayerTileCacheData>(tile);
    // A null request puts the record straight into the failed state instead of leaving it waiting.
    record->startRequest(nullptr);
    EXPECT_EQ(record->loadState(), ServiceLayerTileCacheData::kFailed);
  }
  auto record = std::make_shared<ServiceLayerTileCacheData>(tile);
  auto fake = std::make_shared<FakeRequest>();
  record->startRequest(fake);
  EXPECT_EQ(fake->starts, 1);
  EXPECT_EQ(record->loadState(), ServiceLayerTileCacheData::kRequesting);
  EXPECT_FALSE(record->pollRequest());
  // The cancel is triggered by the change from wanted to not wanted, so the record has to be
  // wanted first.
  record->setWanted(true);
  record->setWanted(false);  // leaving the cover while requesting cancels
  EXPECT_EQ(fake->cancels, 1);
  EXPECT_EQ(record->loadState(), ServiceLayerTileCacheData::kIdle);

  fake = std::make_shared<FakeRequest>();
  fake->result = std::make_shared<ServiceLayerTileData>(tile);
  // With this flag set, the tile's stacks are hidden once the record is no longer wanted.
  fake->result->hideStacksOnRelease = 1;
  auto stack = std::make_unique<ServiceLayerStackData>(fake->result.get());
  stack->setVisible(true);
  // Ownership moves into the tile on the next line; the raw pointer stays valid as long as the
  // tile holds the stack.
  ServiceLayerStackData* stackPtr = stack.get();
  fake->result->addStack(std::move(stack));
  std::shared_ptr<ServiceLayerTileData> delivered;
  record->setDataReadyListener([&](const std::shared_ptr<ServiceLayerTileData>& d) { delivered = d; });
  record->startRequest(fake);
  // The record does not notice the new state by itself. pollRequest() picks it up, takes the
  // result and hands it to the listener, which therefore has to be set before the poll.
  fake->st = kTileRequestDone;
  record->setWanted(true);
  EXPECT_TRUE(record->pollRequest());
  EXPECT_EQ(record->loadState(), ServiceLayerTileCacheData::kReady);
  EXPECT_EQ(delivered, fake->result);
  record->setWanted(false);  // a ready tile stays ready, its stacks hidden
  EXPECT_EQ(record->loadState(), ServiceLayerTileCacheData::kReady);
  EXPECT_FALSE(stackPtr->isVisible());

  auto placeholder = record->createPlaceholderData(1.0f);
  ASSERT_EQ(placeholder->stacks.size(), 1u);
  const ServiceLayerStackData& p = *placeholder->stacks[0];
  EXPECT_EQ(p.getRenderKind(), 1);
  EXPECT_EQ(p.getStackCode(), -1);
  EXPECT_EQ(p.priority, -1);
  EXPECT_EQ(p.drawOrder(), 2);
  EXPECT_EQ(p.textureRepeat, 1.0f);
  // The placeholder is made once. The later call gets the same object, and its repeat of 5 has no
  // effect.
  EXPECT_EQ(record->createPlaceholderData(5.0f), placeholder);
  // Once real data is there it is preferred, even though a placeholder exists.
  EXPECT_EQ(record->getDataOrPlaceholder(), fake->result);
}

class ServiceLayerTileReqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parsed tile left by an earlier test would be reused, and the server would never see the
    // request.
    getServiceTileLruCache().clear();
    server_ = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) {
      ScriptedResponse s;
      s.delayMs = delayMs_.load();
      // The garbage is compressed like a real tile, so unpacking succeeds and the failure comes
      // from the parser.
      s.body = asText(TileWriter::compress(garbage_ ? std::vector<uint8_t>{1, 2, 3} : sampleTile(kLayer)));
      // A path with 404 as one of its segments is answered with that status.
      if (r.path.find("/404/") != std::string::npos) s.status = 404;
      return s;
    });
    config_ = configWithVersion("v1");
    TileDiskCacheManager::create();
    TileDiskCacheManager::GetInstance()->openLayerDatabases(config_);
    createAsyncTaskQueues();
    // Streaming starts last, since its transfers need the configuration, the databases and the
    // worker queues.
    TileStreamingManager::createInstance()->start(config_);
  }
  void TearDown() override {
    // Streaming ends before the queues do, because a finished transfer posts its parse to the
    // workers. The databases and the server go once nothing can use them.
    TileStreamingManager::destroyInstance();
    getAsyncTaskQueues()->shutdown();
    destroyAsyncTaskQueues();
    TileDiskCacheManager::destroy();
    server_.reset();
    getServiceTileLruCache().clear();
  }

  // Folder, layer and URL stay the same and only the version differs, so a second fetch can be put
  // down to the version in the cache key.
  std::shared_ptr<ConfigurationData> configWithVersion(const std::string& version) {
    LayerSpec layer;
    layer.id = kLayer;
    layer.flags = kLayerMapLayer;  // no disk cache: every stream reaches the server
    layer.tileUrlTemplate = server_->url("/t/%u/%u/%u");
    layer.version = version;
    return makeConfiguration(dir_.path, {layer});
  }

  std::shared_ptr<ServiceLayerTileReq> make(const TileID& tile, uint32_t layerType = 1,
                                            std::shared_ptr<ConfigurationData> config = nullptr) {
    auto feature = std::make_shared<ServiceLayerTileFeature>();
    feature->layerType = layerType;
    feature->configuration = config ? config : config_;
    // The request gets a weak pointer to the observer and does not keep it alive; the fixture's
    // observer_ does.
    return std::make_shared<ServiceLayerTileReq>(kLayer, tile, kTileDBNetworkOnly, std::move(feature),
                                                 std::weak_ptr<TileSourceObserver>(observer_),
                                                 &ServiceLayerTileDataFactory::createTileData);
  }
  // The state is sampled every few milliseconds, so this suits states that last. A passing state
  // such as parsing can be missed unless something holds the request there.
  bool waitState(ServiceLayerTileReq& r, int32_t state) {
    return waitFor([&] { return r.state() == state; });
  }

  TempDir dir_;
  // Set by the test and read on the server's side for each request, hence atomic.
  std::atomic<int> delayMs_{0};
  std::atomic<bool> garbage_{false};
  std::unique_ptr<LocalHttpServer> server_;
  std::shared_ptr<ConfigurationData> config_;
  std::shared_ptr<CountingObserver> observer_ = std::make_shared<CountingObserver>();
};

TEST_F(ServiceLayerTileReqTest, StreamsParsesBuildsAndReusesParsedTiles) {
  const TileID tile(13, 3, 4);
  auto r = make(tile);
  r->start();
  ASSERT_TRUE(waitState(*r, kTileRequestDone));
  EXPECT_EQ(observer_->done.load(), 1);
  auto data = r->takeResult();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->tileId, tile);
  EXPECT_EQ(r->takeResult(), data);  // not cleared
  EXPECT_EQ(server_->requestCount(), 1);
  EXPECT_EQ(getServiceTileLruCache().size(), 1u);

  // Requested again: built from the parsed tile, not streamed, not stored again.
  auto again = make(tile);
  again->start();
  ASSERT_TRUE(waitState(*again, kTileRequestDone));
  // The cache holds parsed tiles, not finished tile data, so each request builds an object of its
  // own.
  EXPECT_NE(again->takeResult(), data);  // built anew
  EXPECT_EQ(server_->requestCount(), 1);
  EXPECT_EQ(getServiceTileLruCache().size(), 1u);

  // Another layer version, another layer type: streamed.
  auto newVersion = make(tile, 1, configWithVersion("v2"));
  newVersion->start();
  ASSERT_TRUE(waitState(*newVersion, kTileRequestDone));
  EXPECT_EQ(server_->requestCount(), 2);
  auto otherType = make(tile, 2);
  otherType->start();
  ASSERT_TRUE(waitState(*otherType, kTileRequestDone));
  EXPECT_EQ(server_->requestCount(), 3);
  // The two entries are versions v1 and v2. The request of layer type 2 streamed although a parsed
  // tile was there, and it added no entry.
  EXPECT_EQ(getServiceTileLruCache().size(), 2u);
}

TEST_F(ServiceLayerTileReqTest, FailuresAndCancellation) {
  garbage_ = true;  // inflates, but is no tile
  auto bad = make(TileID(13, 5, 5));
  bad->start();
  ASSERT_TRUE(waitState(*bad, kTileRequestFailed));
  EXPECT_EQ(observer_->failed.load(), 1);
  EXPECT_EQ(getServiceTileLruCache().size(), 0u);
  garbage_ = false;

  auto absent = make(TileID(13, 404, 5));
  LayerSpec layer;
  layer.id = kLayer;
  layer.flags = kLayerMapLayer;
  layer.tileUrlTemplate = server_->url("/404/%u/%u/%u");
  // The running manager keeps the configuration it was started with, so it is stopped and started
  // again to use the other URL template.
  TileStreamingManager::getInstance()->stop();
  TileStreamingManager::getInstance()->start(makeConfiguration(dir_.path, {layer}));
  absent->start();
  ASSERT_TRUE(waitState(*absent, kTileRequestFailed));
  EXPECT_EQ(observer_->failed.load(), 2);

  // Cancelled while streaming: back to idle, and the late answer is ignored.
  TileStreamingManager::getInstance()->stop();
  TileStreamingManager::getInstance()->start(config_);
  // The delay keeps the transfer open long enough for the cancel to arrive while the request is
  // still streaming.
  delayMs_ = 300;
  auto slow = make(TileID(13, 6, 6));
  slow->start();
  EXPECT_EQ(slow->state(), kTileRequestStreaming);
  slow->cancel();
  EXPECT_EQ(slow->state(), kTileRequestIdle);
  // The streaming thread idles once the transfer has ended; a parse it posted has run after that.
  ASSERT_TRUE(TileStreamingManager::getInstance()->waitUntilIdle(10000));
  // The order of the two waits matters: until the transfer has ended it can still post a parse, so
  // workers found idle earlier would prove nothing.
  ASSERT_TRUE(qel::test::waitWorkersIdle());
  EXPECT_EQ(slow->state(), kTileRequestIdle);
  EXPECT_EQ(observer_->done.load(), 0);
  // Both counts are as they were before the cancel, so a cancelled request reports neither done
  // nor failed.
  EXPECT_EQ(observer_->failed.load(), 2);

  // Cancelled while its parse waits for a worker: idle, and the parse result is dropped.
  delayMs_ = 0;
  static std::mutex gate;  // outlives the blocked worker tasks
  // The gate is closed before the tasks are posted; otherwise they would run through at once and
  // leave the workers free.
  std::unique_lock<std::mutex> closed(gate);
  // One blocking task per worker occupies them all, so the parse has to wait in the queue and the
  // parsing state lasts long enough to be seen.
  for (int i = 0; i < AsyncTaskQueues::kWorkerCount; ++i)
    getAsyncTaskQueues()->workerQueue()->post([] { std::lock_guard<std::mutex> wait(gate); });
  auto parsing = make(TileID(13, 8, 8));
  parsing->start();
  ASSERT_TRUE(waitState(*parsing, kTileRequestParsing));
  parsing->cancel();
  EXPECT_EQ(parsing->state(), kTileRequestIdle);
  // The workers can finish only after the gate opens, so this has to come before the wait for
  // them.
  closed.unlock();
  ASSERT_TRUE(qel::test::waitWorkersIdle());  // the parse queued behind the blocked tasks has run
  EXPECT_EQ(parsing->state(), kTileRequestIdle);
  EXPECT_FALSE(parsing->takeResult());
  EXPECT_EQ(observer_->done.load(), 0);
  // The dropped parse leaves nothing in the shared cache either, so a later request for this tile
  // would stream again.
  EXPECT_EQ(getServiceTileLruCache().size(), 0u);

  // A stopped streaming manager answers nothing: the request fails at once.
  TileStreamingManager::getInstance()->stop();
  auto refused = make(TileID(13, 7, 7));
  refused->start();
  // The state is read without waiting, because the refusal is already known when start() returns.
  EXPECT_EQ(refused->state(), kTileRequestFailed);
}

}  // namespace
