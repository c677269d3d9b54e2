/*
 * Loads single map tiles through the streaming manager from a local HTTP server and checks what
 * the listener hears: the bytes once, or one failure code after the retries. The fixture starts
 * the server, makes a configuration active that points at it, then creates the controller, and
 * takes these down in the reverse order. Answers arrive on another thread, so the tests wait on
 * the listener, on the server's request count or on log lines before they check. The retry test
 * moves a test clock instead of sleeping through the delays.
 */
#include "mapview/AddressTile/TileLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/MapViewEngine/AlternateHostRequest.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

namespace qel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScriptedResponse;

class RecordingListener : public TileLoaderListener {
 public:
  // Copies the bytes into a string under the lock, so the test can compare text and does not
  // depend on how long the buffer lives.
  void onTileLoaded(std::shared_ptr<std::vector<uint8_t>>&& bytes) override {
    std::lock_guard<std::mutex> lock(mutex);
    loaded.push_back(std::string(bytes->begin(), bytes->end()));
    cv.notify_all();
  }
  void onTileFailed(int32_t code) override {
    std::lock_guard<std::mutex> lock(mutex);
    failed.push_back(code);
    cv.notify_all();
  }
  bool waitForEvents(size_t n, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    // Successes and failures are counted together, so an unexpected failure ends the wait at once
    // and the test then fails on the list it checks, not on a timeout.
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return loaded.size() + failed.size() >= n; });
  }
  size_t events() {
    std::lock_guard<std::mutex> lock(mutex);
    return loaded.size() + failed.size();
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> loaded;
  std::vector<int32_t> failed;
};

// A request the streaming thread answers at once; once it is answered, every
// message queued before it has been handled.
class BarrierRequest : public TileStreamingRequest {
 public:
  BarrierRequest() : TileStreamingRequest(99, TileID(13, 1, 1), 0, false) {}
  // No second attempt: if the barrier is not answered the first time, onData does not run and
  // wait() returns false after 10 s.
  bool shouldRetry(int32_t, uint32_t*) override { return false; }
  void onFinished(int32_t) override {}
  void onData() override {
    std::lock_guard<std::mutex> lock(mutex);
    answered = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [this] { return answered; });
  }

 private:
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
};

bool drainStreamingQueue() {
  auto barrier = std::make_shared<BarrierRequest>();
  // If the manager does not accept the request, the wait is skipped and the result is false. The
  // barrier is shared, so it stays alive if the manager still holds it when this function returns.
  return TileStreamingManager::getInstance()->requestTile(barrier) && barrier->wait();
}

// Polls for up to ten seconds.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the time limit, so it runs at least once and something already
  // true returns without sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TileLoaderTest : public ::testing::Test {
 protected:
  // Lets a derived fixture change the configuration. It runs after the server has started, so the
  // server's address can be used, and before the configuration is built from the values.
  virtual void adjust(test::EngineConfigSpec&) {}
  void SetUp() override {
    server = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) {
      // The server calls the handler through this lock, so setHandler can replace it while the
      // server is running. Replies are therefore built one at a time.
      std::lock_guard<std::mutex> lock(handlerMutex);
      return handler(r);
    });
    test::EngineConfigSpec desc;
    desc.tileUrlTemplate = server->url("/tile/%u/%u/%u.tile");
    adjust(desc);
    config = test::makeEngineConfig(dir.path, desc);
    // Must come before the controller, which is given no configuration and loads its level table
    // from the active one.
    test::setActiveConfiguration(config.data);
    controller = CNaviController::createInstance();
    ASSERT_TRUE(controller->loadLevelConfiguration());
  }
  void TearDown() override {
    // The controller goes first, while the configuration and the server that its work refers to
    // still exist. The last test in this file also needs it gone, as it expects no streaming
    // manager.
    CNaviController::destroyInstance();
    test::setActiveConfiguration(nullptr);
    server.reset();
  }
  void setHandler(LocalHttpServer::Handler h) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = std::move(h);
  }
  std::shared_ptr<TileLoader> loader(std::shared_ptr<RecordingListener> listener, int32_t source = 0) {
    // Layer 5 at level 13, column 100, row 200, which the address template turns into
    // /tile/13/100/200.tile. The layer id must match the one in the engine configuration.
    auto l = TileLoader::create(5, 13, 100, 200, source, false);
    l->setListener(listener);
    return l;
  }
  static ScriptedResponse reply(int status, const std::string& body = "") {
    ScriptedResponse s;
    s.status = status;
    s.body = body;
    return s;
  }

  test::LogCapture quiet{true};
  test::EngineDir dir;
  test::EngineConfig config;
  CNaviController* controller = nullptr;
  std::mutex handlerMutex;
  LocalHttpServer::Handler handler = [](const ReceivedRequest&) { return reply(200, "tile-bytes"); };
  std::unique_ptr<LocalHttpServer> server;
};

TEST_F(TileLoaderTest, SourceModesAndSingleLoad) {
  controller->setTileDiskCacheMode(2);
  // Sources 0 and 7 take the controller's mode, here 2, while an explicit 1 is kept.
  EXPECT_EQ(TileLoader::create(5, 13, 1, 1, 0, false)->getSourceMode(), 2);
  EXPECT_EQ(TileLoader::create(5, 13, 1, 1, 7, false)->getSourceMode(), 2);
  EXPECT_EQ(TileLoader::create(5, 13, 1, 1, 1, false)->getSourceMode(), 1);
  // Back to 1 before the real load, since the loader below is made with source 0 and follows this
  // mode.
  controller->setTileDiskCacheMode(1);

  auto listener = std::make_shared<RecordingListener>();
  auto l = loader(listener);
  ASSERT_TRUE(l->load());
  // A loader loads once: the second call is refused whether or not the first has finished. After
  // destroy() it is refused as well.
  EXPECT_FALSE(l->load());
  ASSERT_TRUE(listener->waitForEvents(1));
  ASSERT_EQ(listener->loaded.size(), 1u);
  EXPECT_EQ(listener->loaded[0], "tile-bytes");
  EXPECT_EQ(server->requests()[0].path, "/tile/13/100/200.tile");
  l->destroy();
  EXPECT_FALSE(l->load());
}

TEST_F(TileLoaderTest, AbsentTileFailsOnceWithoutRetry) {
  setHandler([](const ReceivedRequest&) { return reply(404); });
  auto listener = std::make_shared<RecordingListener>();
  auto l = loader(listener);
  ASSERT_TRUE(l->load());
  ASSERT_TRUE(listener->waitForEvents(1));
  // Waits for the queue to run empty before counting, so that a second failure or request would
  // have had time to show up.
  ASSERT_TRUE(TileStreamingManager::getInstance()->waitUntilIdle(10000));
  ASSERT_EQ(listener->failed.size(), 1u);
  // An absent tile is reported as code 2 straight away, while the 503 in the next test is code 5
  // and is retried first.
  EXPECT_EQ(listener->failed[0], 2);
  EXPECT_EQ(server->requestCount(), 1);
}

// 503 four times: retried after 5200, 5400 and 5600 ms, then reported as 5.
TEST_F(TileLoaderTest, ServerErrorsAreRetriedThreeTimes) {
  // Must exist before the load starts, so that the due times of the retries are counted on this
  // clock and pass only when the test moves it.
  test::TestClock clock;
  setHandler([](const ReceivedRequest&) { return reply(503); });
  auto listener = std::make_shared<RecordingListener>();
  auto l = loader(listener);
  ASSERT_TRUE(l->load());
  auto waitRequests = [&](int n) {
    for (int i = 0; i < 1000 && server->requestCount() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server->requestCount() >= n;
  };
  // The server counts a request before the streaming thread has its answer:
  // the clock moves only once the n-th failure is logged and its retry queued.
  auto retryQueued = [&](size_t n) {
    // Counts the failures from the log, because the listener hears nothing until the last attempt.
    // The space after "error=5" keeps codes such as 50 from matching.
    auto failures = [&] {
      size_t count = 0;
      for (const auto& line : quiet.lines())
        if (line.tag == "TileStreaming" && line.text.find("error=5 ") != std::string::npos) ++count;
      return count;
    };
    // Three steps: wait until the n-th failure is logged, check that there are not more than n,
    // then send a barrier through the queue. When the barrier is answered, the message that logged
    // the failure has been handled to its end, so its retry has a due time.
    return eventually([&] { return failures() >= n; }) && failures() == n && drainStreamingQueue();
  };
  ASSERT_TRUE(waitRequests(1));
  const uint32_t delays[] = {5200, 5400, 5600};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(retryQueued(i + 1));
    // Stops 1 ms short, at 5199 ms in the first round. The retry must not go out yet, which pins
    // the delay from below; the last millisecond then pins it from above.
    clock.advance(delays[i] - 1);
    // Gives the streaming thread a message to handle after the clock has moved, so that it looks
    // at the waiting retries again.
    TileStreamingManager::getInstance()->postCacheMaintenance();
    ASSERT_TRUE(TileStreamingManager::getInstance()->waitUntilIdle(10000));
    EXPECT_EQ(server->requestCount(), i + 1);
    EXPECT_EQ(listener->events(), 0u);
    clock.advance(1);
    TileStreamingManager::getInstance()->postCacheMaintenance();
    // Round i expects request i + 2: the first load made request 1, and the three retries make 2,
    // 3 and 4. The failure of the fourth is the one reported.
    ASSERT_TRUE(waitRequests(i + 2));
  }
  ASSERT_TRUE(listener->waitForEvents(1));
  ASSERT_EQ(listener->failed.size(), 1u);
  EXPECT_EQ(listener->failed[0], 5);
  EXPECT_EQ(server->requestCount(), 4);
}

TEST_F(TileLoaderTest, DestroyedLoaderHearsNothing) {
  setHandler([](const ReceivedRequest&) {
    ScriptedResponse s = reply(200, "late");
    // The delay keeps the reply out until after destroy(). The wait of 400 ms below is long enough
    // for the reply to arrive and be wrongly delivered, if it were going to be.
    s.delayMs = 100;
    return s;
  });
  auto listener = std::make_shared<RecordingListener>();
  auto l = loader(listener);
  ASSERT_TRUE(l->load());
  l->destroy();
  l.reset();
  EXPECT_FALSE(listener->waitForEvents(1, 400));
}

// An online configuration asks the layer's "samurl" service for another tile
// host; a usable answer moves the layer's tiles to that host.
class AlternateHostTest : public TileLoaderTest {
  void adjust(test::EngineConfigSpec& desc) override {
    desc.offline = false;
    desc.samurl = server->url("/sam");
    // Set without the lock, which works because this runs during SetUp, before the configuration
    // that holds the server's address exists.
    handler = [](const ReceivedRequest& r) {
      // The reply starts with the three bytes of a UTF-8 byte order mark, so the reader has to
      // skip them before the JSON. The name "localhost" leads to the same machine, so the tile
      // still arrives and the Host header shows which name was used.
      if (r.path == "/sam") return reply(200, "\xEF\xBB\xBF{\"uri\":\"localhost\"}");
      return reply(200, "tile-bytes");
    };
  }
};

TEST_F(AlternateHostTest, ReplyReplacesTheTileHost) {
  auto seen = [&] {
    for (const auto& r : server->requests()) {
      if (r.path == "/sam") return true;
    }
    return false;
  };
  // No loader exists yet: the look-up is started by bringing up the engine with an online
  // configuration, not by a tile load.
  ASSERT_TRUE(eventually(seen));
  // The reply is handled after the server has counted the request.
  ASSERT_TRUE(eventually([&] { return quiet.containsTag("TileStreaming", "tile host changed"); }));
  // Created only after the log shows the new host, since a load sent earlier could still go to the
  // old one.
  auto listener = std::make_shared<RecordingListener>();
  auto l = loader(listener);
  ASSERT_TRUE(l->load());
  ASSERT_TRUE(listener->waitForEvents(1));
  ASSERT_EQ(listener->loaded.size(), 1u);
  const auto requests = server->requests();
  // The tile request is the latest one the server has seen, so its Host header is the one to
  // check.
  EXPECT_NE(requests.back().header("Host").find("localhost"), std::string::npos);
}

TEST(AlternateHostReplyTest, OnlyAStringUriCounts) {
  // The expected text is empty for a number, a missing member, an array, a cut-off text and an
  // empty body. Callers thus have one value to test for "no usable host".
  const struct {
    const char* body;
    const char* uri;
  } cases[] = {
      {R"({"uri":"tiles.example"})", "tiles.example"},
      {"\xEF\xBB\xBF{\"uri\":\"b\"}", "b"},
      {R"({"uri":5})", ""},
      {R"({"other":"x"})", ""},
      {R"(["uri"])", ""},
      {R"({"uri":)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string body(c.body);
    EXPECT_EQ(AlternateHostRequest::parseUri(std::vector<uint8_t>(body.begin(), body.end())), c.uri) << c.body;
  }
  // Deep nesting beside the member, closed or not, must not exhaust the stack.
  const size_t depth = 300000;
  // The uri stands before the nested part in both texts. The closed one is valid and gives "deep";
  // the open one gives nothing although the uri was already read, so an answer counts only when
  // the whole body parses.
  const std::string closed = R"({"uri":"deep","n":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  const std::string open = R"({"uri":"deep","n":)" + std::string(depth, '[');
  EXPECT_EQ(AlternateHostRequest::parseUri(std::vector<uint8_t>(closed.begin(), closed.end())), "deep");
  EXPECT_EQ(AlternateHostRequest::parseUri(std::vector<uint8_t>(open.begin(), open.end())), "");
}

TEST(TileLoaderWithoutEngineTest, LoadFailsWithoutStreamingManager) {
  // No controller exists here, so there is no streaming manager. The loader can still be created
  // and report its mode, and load() must return false instead of using the null manager.
  ASSERT_EQ(TileStreamingManager::getInstance(), nullptr);
  auto l = TileLoader::create(5, 13, 1, 1, 1, false);
  EXPECT_EQ(l->getSourceMode(), 1);
  EXPECT_FALSE(l->load());
}

}  // namespace
}  // namespace qel
