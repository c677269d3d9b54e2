// The tile loader through the public header, against a loopback tile server.
#include "qel/QELTileAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "qel/QELEngineAPI.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScriptedResponse;

// Copies the text into a shared byte buffer. The callers hand the holder straight to a QELTileData
// and do not delete it themselves.
TileDataHolder* holderOf(const std::string& text) {
  return new TileDataHolder(std::make_shared<std::vector<uint8_t>>(text.begin(), text.end()));
}

// Builds the string from the reported size, not up to a terminator, so zero bytes inside a tile
// survive. A tile without data gives an empty string.
std::string textOf(const QELTileData& tile) {
  return tile.data() ? std::string(reinterpret_cast<const char*>(tile.data()), tile.dataSize()) : std::string();
}

TEST(QELTileDataTest, CopiesShareTheBytes) {
  auto* original = new QELTileData(*holderOf("abc"));
  QELTileData copy(*original);
  QELTileData assigned(*holderOf("other"));
  assigned = *original;
  // Equal pointers show that copying a tile shares the buffer and does not duplicate it.
  EXPECT_EQ(copy.data(), original->data());
  // The remaining tiles must keep the bytes alive by themselves once the first owner is gone.
  delete original;
  EXPECT_EQ(textOf(copy), "abc");
  EXPECT_EQ(textOf(assigned), "abc");
  QELTileData& self = assigned;
  // Assigning a tile to itself must not release the bytes before they are taken over again.
  assigned = self;
  EXPECT_EQ(textOf(assigned), "abc");
  EXPECT_EQ(assigned.dataSize(), 3u);

  QELTileData empty(*new TileDataHolder());
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.dataSize(), 0u);
}

// What the C callback saw: the tile copied inside the call, or the error code.
struct Events {
  // Guards the lists below, which the callback fills on the streaming thread while the test thread
  // waits.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::unique_ptr<QELTileData>> tiles;
  std::vector<uint32_t> sizesDuringCall;
  std::vector<int> errors;
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return tiles.size() + errors.size();
  }
  // Returns once n events of either kind have arrived, or false after ten seconds. The predicate
  // also covers events that came before the wait began.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return tiles.size() + errors.size() >= n; });
  }
};

// The meaning of the tile argument depends on the event: for a loaded tile it points to a
// QELTileData, otherwise the pointer value itself is the error code and must not be dereferenced.
void onTileEvent(TileLoaderEvent event, void* tile, void* user) {
  auto* events = static_cast<Events*>(user);
  std::lock_guard<std::mutex> lock(events->mutex);
  if (event == kTileLoaderLoaded) {
    const auto* temporary = static_cast<const QELTileData*>(tile);
    events->sizesDuringCall.push_back(temporary->dataSize());
    // The tile is only borrowed for the length of the call, so it is copied here; the copy shares
    // the bytes and keeps them alive.
    events->tiles.push_back(std::make_unique<QELTileData>(*temporary));
  } else {
    events->errors.push_back(static_cast<int>(reinterpret_cast<intptr_t>(tile)));
  }
  events->cv.notify_all();
}

// Runs a scripted local server whose answer depends on the tile column in the path: 100 gives a
// tile, 7 a slow one, and anything else a 404.
class TileApi : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<LocalHttpServer>([](const ReceivedRequest& r) {
      ScriptedResponse s;
      if (r.path.find("/13/100/") != std::string::npos) {
        // The explicit length of 10 keeps the zero byte and what follows; without it the body
        // would end after "tile".
        s.body = std::string("tile\0bytes", 10);
      } else if (r.path.find("/13/7/") != std::string::npos) {
        // Leaves the test time to destroy the loader before the answer arrives.
        s.delayMs = 500;
        s.body = "slow";
      } else {
        s.status = 404;
      }
      return s;
    });
    test::EngineConfigSpec layerSetup;
    // The server must be running first, because its address goes into the configuration the engine
    // starts with.
    layerSetup.tileUrlTemplate = server->url("/tile/%u/%u/%u.tile");
    config = test::makeEngineConfig(dir.path, layerSetup);
    test::setActiveConfiguration(config.data);
  }
  void TearDown() override {
    // The engine stops before the server and the event record go away, so no transfer or callback
    // can reach either of them afterwards.
    QEL_Destroy();
    CNaviController::destroyInstance();
    test::setActiveConfiguration(nullptr);
    server.reset();
  }
  // Creates a level 13 loader that reports to the fixture's events, but does not start it: the
  // callback has to be in place before QELTile_Load.
  void* loader(unsigned int x, unsigned int y) {
    void* handle = nullptr;
    EXPECT_TRUE(QELTile_CreateLoader(5, 13, x, y, false, TileLoaderSource(0), handle));
    EXPECT_TRUE(QELTile_SetLoaderCallback(handle, onTileEvent, &events));
    return handle;
  }

  test::LogCapture quiet{true};
  test::EngineDir dir;
  test::EngineConfig config;
  std::unique_ptr<LocalHttpServer> server;
  Events events;
};

TEST_F(TileApi, NeedsAStartedEngineAndAHandle) {
  // A marker that is only compared, never followed. A failed creation must leave the caller's
  // handle as it was.
  void* handle = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(QELTile_CreateLoader(5, 13, 100, 200, false, TileLoaderSource(0), handle));
  EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
  EXPECT_FALSE(QELTile_SetLoaderCallback(nullptr, onTileEvent, nullptr));
  EXPECT_FALSE(QELTile_Load(nullptr));
  EXPECT_FALSE(QELTile_DestroyLoader(nullptr));
}

TEST_F(TileApi, LoadsOnceAndTheCopyOutlivesTheCall) {
  ASSERT_TRUE(QEL_InitEngine());
  void* handle = loader(100, 200);
  ASSERT_TRUE(QELTile_Load(handle));
  // A loader can be started once. The request count at the end confirms that the refused call sent
  // nothing.
  EXPECT_FALSE(QELTile_Load(handle));
  ASSERT_TRUE(events.waitFor(1));
  ASSERT_TRUE(TileStreamingManager::getInstance()->waitUntilIdle(10000));  // a second transfer would have ended
  ASSERT_EQ(events.tiles.size(), 1u);
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(events.sizesDuringCall[0], 10u);
  EXPECT_EQ(events.tiles[0]->dataSize(), 10u);
  EXPECT_EQ(textOf(*events.tiles[0]), std::string("tile\0bytes", 10));
  EXPECT_TRUE(QELTile_DestroyLoader(handle));
  EXPECT_EQ(server->requestCount(), 1);
}

TEST_F(TileApi, MissingTileFailsWithItsCode) {
  ASSERT_TRUE(QEL_InitEngine());
  void* handle = loader(1, 1);
  ASSERT_TRUE(QELTile_Load(handle));
  ASSERT_TRUE(events.waitFor(1));
  ASSERT_EQ(events.errors.size(), 1u);
  // The server's 404 reaches the callback as error code 2, not as the HTTP status.
  EXPECT_EQ(events.errors[0], 2);
  EXPECT_TRUE(QELTile_DestroyLoader(handle));
}

TEST_F(TileApi, DestroyBeforeTheEventMeansNoCallback) {
  ASSERT_TRUE(QEL_InitEngine());
  void* handle = loader(7, 7);
  ASSERT_TRUE(QELTile_Load(handle));
  EXPECT_TRUE(QELTile_DestroyLoader(handle));
  // Waits up to one second for the request to reach the server, so the idle wait that follows
  // covers a transfer that really began.
  for (int i = 0; i < 100 && server->requestCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The transfer has ended once the streaming thread idles; the loader calls back on that thread.
  ASSERT_TRUE(TileStreamingManager::getInstance()->waitUntilIdle(10000));
  EXPECT_EQ(events.count(), 0u);
}

}  // namespace
}  // namespace qel
