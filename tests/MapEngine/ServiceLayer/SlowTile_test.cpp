// One tile server transfer that trickles just above the low-speed limit, in
// front of a view's tiles and of tile loads: the others arrive once the slow
// transfer reaches the transfer time limit.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "MapEngine/ServiceLayer/TiledViewFixture.h"
#include "mapview/AddressTile/TileLoader.h"
#include "mapview/AddressTile/TileLoaderListener.h"
#include "qel/TileDBMode.h"
#include "support/LogCapture.h"
#include "support/ScopedTransferTimeLimit.h"

namespace qel::test {
namespace {

const char* kStyles = R"({"100":{"1":[{"geometry":{"fill":"#3366cc"}}]}})";

class CountingListener : public TileLoaderListener {
 public:
  void onTileLoaded(std::shared_ptr<std::vector<uint8_t>>&&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++loaded_;
    cv_.notify_all();
  }
  void onTileFailed(int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    cv_.notify_all();
  }
  bool waitForLoaded(int n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return loaded_ >= n; });
  }
  int failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int loaded_ = 0;
  int failed_ = 0;
};

class SlowTileTest : public TiledViewFixture {};

TEST_F(SlowTileTest, ViewTilesAndTileLoadsArriveBehindATricklingTile) {
  ScopedTransferTimeLimit limit(1000);
  const TileID centre = centreTile();
  const TileID slowTile(16, centre.x + 20, centre.y);
  const std::string slowPath = "/100/16/" + std::to_string(slowTile.x) + "/" + std::to_string(slowTile.y);
  using W = TileWriter;
  const W::Part box{{2000, 2000}, {14000, 2000}, {14000, 14000}, {2000, 14000}, {2000, 2000}};
  serve({{100, W::Layer{100, 2, {{1, W::kPolygon, {W::Feature({box}, {}, {0, 1, 2, 0, 2, 3})}}}}}},
        [slowPath](const ReceivedRequest& r, ScriptedResponse& s) {
          if (r.path != slowPath) return;
          s.body = std::string(6000, 's');
          s.chunkBytes = 3;  // 150 bytes per second
          s.chunkDelayMs = 20;
        });
  TestLayer layer;
  layer.id = 100;
  layer.stacks = {{1, 0}};
  layer.tileUrl = tileUrl(100);
  auto config = makeConfiguration({layer}, kStyles, {100});
  ASSERT_TRUE(config);
  LogCapture cap(true);
  ASSERT_TRUE(TileStreamingManager::createInstance()->start(config));

  auto slowListener = std::make_shared<CountingListener>();
  auto slow = TileLoader::create(100, slowTile.level, slowTile.x, slowTile.y, kTileDBCacheAndNetwork, false);
  slow->setListener(slowListener);
  ASSERT_TRUE(slow->load());
  for (int i = 0; i < 500 && server_->requestCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->requestCount(), 1);

  // The view's tiles, then four tile loads, all queued behind the slow transfer.
  open(config, nullptr, [this] { return hasStacks(POLYGON); });
  auto listener = std::make_shared<CountingListener>();
  std::vector<std::shared_ptr<TileLoader>> loads;
  for (uint32_t i = 1; i <= 4; ++i) {
    loads.push_back(TileLoader::create(100, 16, centre.x + 30 + i, centre.y, kTileDBCacheAndNetwork, false));
    loads.back()->setListener(listener);
    ASSERT_TRUE(loads.back()->load());
  }
  EXPECT_TRUE(listener->waitForLoaded(4, 5000));
  EXPECT_EQ(listener->failed(), 0);

  // The slow one was stopped at the limit and waits for its retry as a time-out.
  EXPECT_TRUE(cap.containsTag("HttpClient", "stopped at its time limit of 1000 ms: " + server_->url(slowPath)));
  EXPECT_TRUE(cap.containsTag("TileStreaming", "error=3 layer=100 tile=" + tileIdToString(slowTile)));
  slow->destroy();
  for (auto& l : loads) l->destroy();
}

}  // namespace
}  // namespace qel::test
