/*
 * Runs the tile streaming manager against a local HTTP server, a real disk cache in a temporary
 * directory and, in one test, an offline map. A test scripts the server's reply, posts a request
 * to the manager and waits for the request's callbacks, then compares result code, bytes, server
 * request count and cache rows. The manager answers asynchronously, so the request class guards
 * its results with a mutex and the tests wait for an event before they check a count. Timing tests
 * move a fake engine clock and then post a message, because the manager's thread acts on the new
 * time when it next wakes.
 */
#include "MapEngine/Tile/TileStreamingManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ScopedTransferTimeLimit.h"
#include "support/TestClock.h"

using namespace qel;
using namespace qel::test;

namespace {

ScriptedResponse status(int code) {
  ScriptedResponse s;
  s.status = code;
  return s;
}

constexpr uint32_t kLayer = 5;
constexpr uint32_t kImageLayer = 6;
constexpr uint32_t kNoUrlLayer = 7;
// Level 13, x 6985, y 3172, which fills the URL template as /t/5/13/6985/3172.tile. It lies inside
// the one range the vector layer gets in makeConfig.
const TileID kTile(13, 6985, 3172);
const char* kLastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
// The same moment as kLastModified, in seconds since 1970. The two must change together, since the
// cache test compares the parsed header with this number.
constexpr int64_t kLastModifiedSeconds = 1445412480;

// Records what the manager reports so that the test thread can read it under the lock. A request
// counts as done at onData, which also comes after a failure, then with no bytes.
class TestRequest : public TileStreamingRequest {
 public:
  TestRequest(uint32_t layer, const TileID& tile, int32_t mode = kTileDBCacheAndNetwork, bool compressed = true)
      : TileStreamingRequest(layer, tile, mode, compressed) {}

  bool allowRetry = true;
  // Counts how often the manager asked about a retry, including the times allowRetry refused it.
  // Zero therefore means that no attempt got as far as the retry question.
  std::atomic<int> retryQuestions{0};

  bool shouldRetry(int32_t code, uint32_t* delayMs) override {
    ++retryQuestions;
    // With allowRetry off the base rule is not consulted, so *delayMs stays untouched and the
    // base's growing delay does not advance.
    return allowRetry && TileStreamingRequest::shouldRetry(code, delayMs);
  }
  void onFinished(int32_t code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is notified here: wait() is released by onData, so a waiter that wakes finds the
    // code already stored.
    codes_.push_back(code);
  }
  void onData() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++dataCalls_;
    bytes_ = getData();
    cv_.notify_all();
  }
  // True once onData came; code is the result (0 unless onFinished preceded it).
  bool wait(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return dataCalls_ > 0; });
  }
  bool isDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataCalls_ > 0;
  }
  int code() {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 stands both for success and for no code yet, so it means something only after wait() has
    // returned true.
    return codes_.empty() ? 0 : codes_.back();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_ ? std::string(bytes_->begin(), bytes_->end()) : std::string();
  }
  int finishedCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(codes_.size()) + 100 * (dataCalls_ - 1);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> codes_;
  int dataCalls_ = 0;
  std::shared_ptr<TileBytes> bytes_;
};

void drainQueue(TileStreamingManager& manager);

// Owns the server, the configuration and the manager, and rebuilds the process-wide disk cache for
// each test. The manager is not started here, because some tests first change the configuration or
// check calls on a stopped manager.
class TileStreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Until a test sets its own handler each request gets a 404, which the trim test uses as a
    // cheap failed transfer.
    handler_ = [](const ReceivedRequest&) { return status(404); };
    server_ = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) {
      // Held while the handler runs, so handlers run one at a time and setHandler waits for a
      // running one before it replaces it.
      std::lock_guard<std::mutex> lock(handlerMutex_);
      return handler_(r);
    });
    makeConfig(server_->url("/t/5/%u/%u/%u.tile"));
  }

  // Builds the three layers and recreates the cache manager from them. A test may call it again
  // for another template or extra flags, but before it starts the manager; a cache pointer taken
  // earlier is then stale.
  void makeConfig(const std::string& tmpl, uint16_t extraFlags = 0) {
    LayerSpec vector;
    vector.id = kLayer;
    // Adds to the default flags of LayerSpec, while the two layers below replace them.
    vector.flags |= extraFlags;
    vector.tileUrlTemplate = tmpl;
    vector.dbUri = "http://127.0.0.1:1/map/road_v1.sqlite";
    // Only level 13 has a range, up to 10000 in x and y. The out-of-range test relies on this with
    // x 20000 and with a tile of level 12.
    vector.extent[13] = TileRange{0, 0, 10000, 10000};
    LayerSpec image;
    image.id = kImageLayer;
    image.flags = kLayerMapLayer;
    image.sourceKind = kSourceJpeg;
    image.name = "sat";
    image.tileUrlTemplate = server_->url("/img/%u/%u/%u.jpg");
    LayerSpec noUrl;
    noUrl.id = kNoUrlLayer;
    noUrl.flags = kLayerMapLayer;
    config_ = makeConfiguration(dir_.path, {vector, image, noUrl});
    TileDiskCacheManager::destroy();
    TileDiskCacheManager::create();
    TileDiskCacheManager::GetInstance()->openLayerDatabases(config_);
    // The cache checks its file in the background; these tests start with it ready.
    ASSERT_TRUE(cache()->ensureOpen());
  }

  // The manager stops first so that its thread no longer uses the server or the cache when they
  // go. Tests that have already stopped it are fine, as a second stop just returns false.
  void TearDown() override {
    manager_.stop();
    server_.reset();
    TileDiskCacheManager::destroy();
  }

  void setHandler(LocalHttpServer::Handler h) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = std::move(h);
  }

  // Looked up on each call instead of being kept, because makeConfig destroys and recreates the
  // manager that owns the database.
  TileDiskCache* cache() { return TileDiskCacheManager::GetInstance()->findDatabase(kLayer); }

  // Posts a request and blocks until its onData. Pass retry = false when a transient error is
  // expected: the first retry waits 5200 ms, so a repeated failure would outlast the 10 second
  // wait. The request expects compressed data, so image tiles are requested by hand instead.
  std::shared_ptr<TestRequest> fetch(uint32_t layer, const TileID& tile, int32_t mode = kTileDBCacheAndNetwork,
                                     bool retry = true) {
    auto r = std::make_shared<TestRequest>(layer, tile, mode);
    r->allowRetry = retry;
    EXPECT_TRUE(manager_.requestTile(r));
    EXPECT_TRUE(r->wait()) << "no result for " << tileIdToString(tile);
    return r;
  }

  static ScriptedResponse tileReply(const std::vector<uint8_t>& plain) {
    ScriptedResponse s;
    s.body = asText(TileWriter::compress(plain));
    // The cache test overwrites this entry as headers[0], so it has to stay the first header.
    s.headers.push_back({"Last-Modified", kLastModified});
    return s;
  }

  TempDir dir_;
  std::mutex handlerMutex_;
  LocalHttpServer::Handler handler_;
  std::unique_ptr<LocalHttpServer> server_;
  std::shared_ptr<ConfigurationData> config_;
  TileStreamingManager manager_;
};

TEST_F(TileStreamingTest, MissingFreshAndStaleTilesThroughTheCache) {
  const auto v1 = sampleTile(kLayer, 10);
  const auto v2 = sampleTile(kLayer, 11);
  std::vector<uint8_t> served = v1;
  std::vector<std::string> conditions;
  setHandler([&](const ReceivedRequest& r) {
    // Noted for unconditional requests too, as an empty string, so the index matches the order of
    // requests: conditions[1] belongs to the second one.
    conditions.push_back(r.header("If-Modified-Since"));
    if (!r.header("If-Modified-Since").empty() && served == v1) return status(304);
    ScriptedResponse s = tileReply(served);
    if (served == v2) s.headers[0].second = "Thu, 22 Oct 2015 07:28:00 GMT";
    return s;
  });
  ASSERT_TRUE(manager_.start(config_));
  EXPECT_FALSE(manager_.start(config_));

  // Missing: fetched, stored as received (compressed) with the reply's time, delivered inflated.
  auto r = fetch(kLayer, kTile);
  EXPECT_EQ(r->code(), 0);
  EXPECT_EQ(r->text(), asText(v1));
  ASSERT_EQ(server_->requestCount(), 1);
  EXPECT_EQ(server_->requests()[0].path, "/t/5/13/6985/3172.tile");
  std::vector<uint8_t> stored;
  int64_t lm = 0;
  ASSERT_EQ(cache()->readTile(kTile, &stored, &lm, false), TileDiskCache::kFresh);
  EXPECT_EQ(stored, TileWriter::compress(v1));
  EXPECT_EQ(lm, kLastModifiedSeconds);

  // Fresh: no network.
  EXPECT_EQ(fetch(kLayer, kTile)->text(), asText(v1));
  EXPECT_EQ(server_->requestCount(), 1);

  // Stale: a conditional request; 304 delivers the cached copy and renews the row.
  cache()->setUpdateStamp(cache()->updateStamp() + 100);
  // The new tile is not offered yet, so the handler answers 304 with no body; the text can only
  // come from the cached row.
  EXPECT_EQ(fetch(kLayer, kTile)->text(), asText(v1));
  ASSERT_EQ(server_->requestCount(), 2);
  EXPECT_EQ(conditions[1], kLastModified);
  EXPECT_EQ(cache()->readTile(kTile, nullptr, nullptr, false), TileDiskCache::kFresh);

  // Stale again, and the server has a new tile: 200 replaces the row.
  served = v2;
  // Raising the database's stamp makes rows stored under the old one stale, with no need to wait
  // or to touch the clock.
  cache()->setUpdateStamp(cache()->updateStamp() + 100);
  EXPECT_EQ(fetch(kLayer, kTile)->text(), asText(v2));
  EXPECT_EQ(server_->requestCount(), 3);
  ASSERT_EQ(cache()->readTile(kTile, &stored, &lm, false), TileDiskCache::kFresh);
  EXPECT_EQ(stored, TileWriter::compress(v2));
  // The second reply is dated exactly one day later, 86400 seconds, which shows that the row's
  // time was replaced along with its bytes.
  EXPECT_EQ(lm, kLastModifiedSeconds + 86400);

  // Network-only mode neither reads nor writes the cache.
  const TileID other(13, 1, 1);
  // The row for this tile is fresh, so a fourth request proves that the cache was not asked.
  EXPECT_EQ(fetch(kLayer, kTile, kTileDBNetworkOnly)->text(), asText(v2));
  EXPECT_EQ(server_->requestCount(), 4);
  EXPECT_EQ(fetch(kLayer, other, kTileDBNetworkOnly)->code(), 0);
  EXPECT_EQ(cache()->readTile(other, nullptr, nullptr, false), TileDiskCache::kAbsent);

  // A stored row with an empty blob is deleted and fetched again.
  const TileID empty(13, 2, 2);
  ASSERT_TRUE(cache()->insertTile(empty, nullptr, 0, 0));
  EXPECT_EQ(fetch(kLayer, empty)->text(), asText(v2));
  // Four requests up to the network-only fetch of kTile, a fifth for the other tile and a sixth
  // for this one.
  EXPECT_EQ(server_->requestCount(), 6);
  EXPECT_EQ(cache()->readTile(empty, &stored, nullptr, false), TileDiskCache::kFresh);
  EXPECT_FALSE(stored.empty());
}

TEST_F(TileStreamingTest, FailuresBecomeTileErrors) {
  // One scripted reply and the error it must become. A null logText means that no message is
  // checked beyond the common error line.
  struct Case {
    const char* name;
    std::function<ScriptedResponse()> reply;
    int code;
    const char* logText;
  };
  const Case cases[] = {
      {"404", [] { return status(404); }, kTileErrorAbsent, nullptr},
      {"403", [] { return status(403); }, kTileErrorAbsent, nullptr},
      {"301", [] { return status(301); }, kTileErrorRedirect, nullptr},
      {"503", [] { return status(503); }, kTileErrorServer, nullptr},
      {"418", [] { return status(418); }, kTileErrorOther, nullptr},
      {"304 without a cached copy", [] { return status(304); }, kTileErrorOther, nullptr},
      {"empty body", [] { return status(200); }, kTileErrorEmpty, "successed but tile size is zero!"},
      {"not zlib", [] { ScriptedResponse s; s.body = "garbage!"; return s; }, kTileErrorEmpty, "uncompress error!!!"},
      {"truncated zlib",
       [] {
         ScriptedResponse s;
         s.body = asText(TileWriter::compress(sampleTile(kLayer)));
         // Half of a valid stream begins correctly and then ends early, so it covers inflation
         // that fails part of the way, unlike the garbage body that fails from the start.
         s.body.resize(s.body.size() / 2);
         return s;
       },
       kTileErrorEmpty, "uncompress error!!!"},
      {"dropped connection", [] { ScriptedResponse s; s.dropWithoutReply = true; return s; }, kTileErrorConnection,
       nullptr},
      {"cut body",
       [] {
         ScriptedResponse s;
         s.body = std::string(4000, 'x');
         // 100 of 4000 bytes arrive, so the transfer itself fails and the result is a connection
         // error, not an inflate error.
         s.sendOnlyBodyBytes = 100;
         return s;
       },
       kTileErrorConnection, nullptr},
  };
  ASSERT_TRUE(manager_.start(config_));
  uint32_t x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture cap(true);
    setHandler([&](const ReceivedRequest&) { return c.reply(); });
    const int before = server_->requestCount();
    // A new tile for each case, starting at x = 101, so that no earlier case can influence the
    // cache lookup.
    const TileID tile(13, ++x, 1);
    // Final codes run with the real retry rule, so they also show that they are not retried.
    const bool transient = isTransientTileError(c.code);
    // Transient codes get retry = false and end after their first failure. Final codes keep the
    // base rule, and the exact request count below would expose a retry.
    auto r = fetch(kLayer, tile, kTileDBCacheAndNetwork, !transient);
    EXPECT_EQ(r->code(), c.code);
    EXPECT_EQ(r->text(), "");
    if (transient)
      EXPECT_GE(server_->requestCount(), before + 1);  // libcurl itself may retry a dead reused connection
    else
      EXPECT_EQ(server_->requestCount(), before + 1);
    EXPECT_TRUE(cap.containsTag("TileStreaming", "error=" + std::to_string(c.code) + " layer=5 tile=" +
                                                     tileIdToString(tile)));
    if (c.logText) {
      EXPECT_TRUE(cap.containsTag("TileStreaming", c.logText));
    }
    // Nothing unusable stays in the cache.
    EXPECT_EQ(cache()->readTile(tile, nullptr, nullptr, false), TileDiskCache::kAbsent);
  }

  // A refused connection.
  LayerSpec closed;
  closed.id = kLayer;
  closed.tileUrlTemplate = "http://127.0.0.1:" + std::to_string(findClosedPort()) + "/t/%u/%u/%u";
  manager_.stop();
  auto config = makeConfiguration(dir_.path + "/closed", {closed});
  ASSERT_TRUE(manager_.start(config));
  EXPECT_EQ(fetch(kLayer, kTile, kTileDBNetworkOnly, false)->code(), kTileErrorConnection);
}

TEST_F(TileStreamingTest, RequestsEndingBeforeTheNetwork) {
  ASSERT_TRUE(manager_.start(config_));
  auto cancelled = std::make_shared<TestRequest>(kLayer, kTile);
  // Cancelling does not answer the request by itself. It is still accepted by the manager, which
  // then reports the cancelled code.
  cancelled->cancel();
  ASSERT_TRUE(manager_.requestTile(cancelled));
  ASSERT_TRUE(cancelled->wait());
  EXPECT_EQ(cancelled->code(), kTileErrorCancelled);

  EXPECT_EQ(fetch(99, kTile)->code(), kTileErrorOther);                     // no such layer
  EXPECT_EQ(fetch(kLayer, TileID(13, 20000, 1))->code(), kTileErrorOutOfRange);
  EXPECT_EQ(fetch(kLayer, TileID(12, 1, 1))->code(), kTileErrorOutOfRange);  // level without a range
  EXPECT_EQ(fetch(kNoUrlLayer, kTile)->code(), kTileErrorOther);
  // Offline-only mode without an offline map: absent, and never retried.
  EXPECT_EQ(fetch(kLayer, kTile, kTileDBOfflineOnly)->code(), kTileErrorAbsent);
  EXPECT_EQ(server_->requestCount(), 0);

  // Not started: refused without an answer.
  manager_.stop();
  EXPECT_FALSE(manager_.stop());
  auto late = std::make_shared<TestRequest>(kLayer, kTile);
  // A false return means that the caller keeps the request and gets no callback, so waiting for it
  // would run into the time limit.
  EXPECT_FALSE(manager_.requestTile(late));
  EXPECT_FALSE(late->isDone());
  EXPECT_FALSE(manager_.postCacheMaintenance());
  EXPECT_FALSE(manager_.postCacheLimitChanged());
}

TEST(TileStreamingRequest, RetryRuleAndDelays) {
  struct Case {
    int code;
    bool retried;
  };
  for (Case c : {Case{1, true}, Case{3, true}, Case{5, true}, Case{6, true}, Case{2, false}, Case{4, false},
                 Case{7, false}, Case{8, false}, Case{1000, false}}) {
    // A new request for each code, because every granted retry lengthens the next delay and would
    // carry over.
    TestRequest r(kLayer, kTile);
    uint32_t delay = 0;
    EXPECT_EQ(r.shouldRetry(c.code, &delay), c.retried) << c.code;
    TestRequest offline(kLayer, kTile, kTileDBOfflineOnly);
    EXPECT_FALSE(offline.shouldRetry(c.code, &delay)) << c.code;
  }
  TestRequest r(kLayer, kTile);
  std::vector<uint32_t> delays;
  for (int i = 0; i < 17; ++i) {
    uint32_t d = 0;
    ASSERT_TRUE(r.shouldRetry(kTileErrorServer, &d));
    delays.push_back(d);
  }
  // The n-th delay is 5000 + 200 * n ms, capped at 8000. The first is 5200, the 14th 7800 and the
  // 15th reaches 8000; the 17th would be 8400 without the cap.
  EXPECT_EQ(delays[0], 5200u);
  EXPECT_EQ(delays[1], 5400u);
  EXPECT_EQ(delays[13], 7800u);
  EXPECT_EQ(delays[14], 8000u);
  EXPECT_EQ(delays[16], 8000u);
}

TEST_F(TileStreamingTest, ServerErrorsAreRetriedAfterTheirDelay) {
  TestClock clock;
  // fetch_sub returns the old value, so 2 gives two 503 replies and then tiles. It goes below zero
  // on later requests, which is why each later part sets it again.
  std::atomic<int> failures{2};
  setHandler([&](const ReceivedRequest&) {
    if (failures.fetch_sub(1) > 0) return status(503);
    return tileReply(sampleTile(kLayer));
  });
  ASSERT_TRUE(manager_.start(config_));
  auto r = std::make_shared<TestRequest>(kLayer, kTile);
  ASSERT_TRUE(manager_.requestTile(r));
  // Each step advances the engine clock and wakes the thread with a harmless message;
  // an idle thread has then sent every retry that was due.
  auto step = [&](double ms) {
    clock.advance(ms);
    manager_.postCacheMaintenance();
  };
  // The server counts a request before the engine has seen its answer: wait
  // until the n-th failure is handled and its retry queued before moving the clock.
  auto retryQueued = [&](TestRequest& req, int n) {
    if (!waitFor([&] { return req.retryQuestions.load() == n; })) return false;
    // The counter rises at the start of shouldRetry, before the retry is queued. A probe request
    // answered after it shows that the thread has finished with the failure, so the delay is
    // measured from the unmoved clock.
    drainQueue(manager_);
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return server_->requestCount() == 1; }));
  ASSERT_TRUE(retryQueued(*r, 1));
  // One millisecond short of the first delay of 5200; the step of 1 below reaches it exactly. The
  // second retry is tested in the same way with 5399 + 1.
  step(5199);
  ASSERT_TRUE(manager_.waitUntilIdle(10000));
  EXPECT_EQ(server_->requestCount(), 1);
  step(1);
  ASSERT_TRUE(waitFor([&] { return server_->requestCount() == 2; }));
  ASSERT_TRUE(retryQueued(*r, 2));
  step(5399);
  ASSERT_TRUE(manager_.waitUntilIdle(10000));
  EXPECT_EQ(server_->requestCount(), 2);
  step(1);
  ASSERT_TRUE(r->wait());
  EXPECT_EQ(r->code(), 0);
  EXPECT_EQ(r->text(), asText(sampleTile(kLayer)));
  EXPECT_EQ(r->getRetryCount(), 2);

  // Cancelled while waiting for its retry: ends with 8 when the delay expires.
  failures = 1;
  auto c = std::make_shared<TestRequest>(kLayer, TileID(13, 5, 5));
  ASSERT_TRUE(manager_.requestTile(c));
  ASSERT_TRUE(waitFor([&] { return server_->requestCount() == 4; }));
  ASSERT_TRUE(retryQueued(*c, 1));
  // Cancelling does not pull the request out of the retry queue: it stays unanswered until its
  // delay ends, and then no further request goes to the server.
  c->cancel();
  ASSERT_TRUE(manager_.waitUntilIdle(10000));
  EXPECT_FALSE(c->isDone());
  step(5200);
  ASSERT_TRUE(c->wait());
  EXPECT_EQ(c->code(), kTileErrorCancelled);
  EXPECT_EQ(server_->requestCount(), 4);

  // Stopped while a retry waits: the queued request ends as cancelled.
  failures = 1;
  auto s = std::make_shared<TestRequest>(kLayer, TileID(13, 6, 6));
  ASSERT_TRUE(manager_.requestTile(s));
  ASSERT_TRUE(waitFor([&] { return server_->requestCount() == 5; }));
  ASSERT_TRUE(retryQueued(*s, 1));
  ASSERT_TRUE(manager_.stop());
  // Checked without waiting: stop() has to answer queued requests before it returns.
  ASSERT_TRUE(s->isDone());
  EXPECT_EQ(s->code(), kTileErrorCancelled);
}

TEST_F(TileStreamingTest, AlternateHostAndNetworkReports) {
  makeConfig("http://localhost:" + std::to_string(server_->port()) + "/t/5/%u/%u/%u.tile");
  setHandler([&](const ReceivedRequest&) { return tileReply(sampleTile(kLayer)); });
  struct Report {
    int status, kind;
    std::string url;
    unsigned long bytes;
  };
  // The callback lambda captures nothing, so it reaches the list through statics. They outlive the
  // test body, hence the clear() for repeated runs.
  static std::mutex reportMutex;
  static std::vector<Report> reports;
  reports.clear();
  manager_.setNetworkCallback(
      [](signed char status, short kind, const char* url, unsigned long bytes, int, bool, void* user) {
        EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
        std::lock_guard<std::mutex> lock(reportMutex);
        reports.push_back({status, kind, url ? url : "", bytes});
        return true;
      },
      reinterpret_cast<void*>(0x1234));
  EXPECT_FALSE(manager_.setAlternateHostName(kLayer, "127.0.0.1"));  // not started
  ASSERT_TRUE(manager_.start(config_));
  // Only a bare host is accepted: a path, user information, an escape, a space, an empty name and
  // a port are each refused.
  for (const char* bad : {"evil.example/x", "user@127.0.0.1", "127.0.0.1%2f", "a b", "", "127.0.0.1:80"})
    EXPECT_FALSE(manager_.setAlternateHostName(kLayer, bad)) << bad;
  LogCapture cap(true);
  ASSERT_TRUE(manager_.setAlternateHostName(kLayer, "127.0.0.1"));
  auto r = fetch(kLayer, kTile);
  EXPECT_EQ(r->code(), 0);
  EXPECT_TRUE(cap.containsTag("TileStreaming", "from localhost to 127.0.0.1"));
  const std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/t/5/13/6985/3172.tile";
  // The report may come after the request has been answered, so fetch() returning is not enough.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(reportMutex);
    return !reports.empty();
  }));
  std::lock_guard<std::mutex> lock(reportMutex);
  EXPECT_EQ(reports[0].status, 0);
  EXPECT_EQ(reports[0].kind, 0);
  EXPECT_EQ(reports[0].url, url);
  // The size counts the body as received, still compressed, not the inflated tile.
  EXPECT_EQ(reports[0].bytes, TileWriter::compress(sampleTile(kLayer)).size());
}

// A tile that trickles just above the low-speed limit holds the host's one
// connection only until the transfer time limit: then it ends as a time-out and
// waits for its retry, and the tiles queued behind it (of its own group, and an
// image tile of the other group that waited for the connection) all arrive.
TEST_F(TileStreamingTest, ASlowTileHoldsTheOthersOnlyUntilTheTransferTimeLimit) {
  ScopedTransferTimeLimit limit(1000);
  const TileID slow(13, 50, 50);
  setHandler([&](const ReceivedRequest& r) {
    ScriptedResponse s;
    if (r.path == "/t/5/13/50/50.tile") {
      // 6000 bytes in pieces of 3 every 20 ms take 40 seconds, so only the 1000 ms limit can end
      // this transfer within the test's waits.
      s.body = std::string(6000, 's');
      s.chunkBytes = 3;  // 150 bytes per second
      s.chunkDelayMs = 20;
      return s;
    }
    if (r.path.rfind("/img/", 0) == 0) {
      s.body = r.path;
      return s;
    }
    return tileReply(sampleTile(kLayer));
  });
  LogCapture cap(true);
  ASSERT_TRUE(manager_.start(config_));
  auto trickling = std::make_shared<TestRequest>(kLayer, slow, kTileDBNetworkOnly);
  ASSERT_TRUE(manager_.requestTile(trickling));
  // The slow tile must hold the connection before the others are posted, otherwise they could
  // overtake it and the test would prove nothing.
  ASSERT_TRUE(waitFor([&] { return server_->requestCount() == 1; }));
  std::vector<std::shared_ptr<TestRequest>> queued;
  for (uint32_t x = 1; x <= 4; ++x)
    queued.push_back(std::make_shared<TestRequest>(kLayer, TileID(13, x, 60), kTileDBNetworkOnly));
  queued.push_back(std::make_shared<TestRequest>(kImageLayer, kTile, kTileDBNetworkOnly, false));
  for (auto& r : queued) ASSERT_TRUE(manager_.requestTile(r));
  for (auto& r : queued) {
    ASSERT_TRUE(r->wait(5000)) << tileIdToString(r->getTileId()) << " waits behind the slow tile";
    EXPECT_EQ(r->code(), 0);
    // The queued tiles may wait but must not fail: a time-out charged to one of them would show up
    // here as a retry question.
    EXPECT_EQ(r->retryQuestions.load(), 0) << tileIdToString(r->getTileId());
  }
  EXPECT_EQ(queued.back()->text(), "/img/13/6985/3172.jpg");
  ASSERT_TRUE(waitFor([&] { return trickling->retryQuestions.load() >= 1; }, 5000));
  EXPECT_FALSE(trickling->isDone());
  EXPECT_TRUE(cap.containsTag("TileStreaming", "error=3 layer=5 tile=13/50/50"));
  EXPECT_TRUE(
      cap.containsTag("HttpClient", "stopped at its time limit of 1000 ms: " + server_->url("/t/5/13/50/50.tile")));
}

TEST_F(TileStreamingTest, ImageTilesUseTheirOwnGroupAndNoInflation) {
  setHandler([&](const ReceivedRequest& r) {
    ScriptedResponse s;
    // The path is not zlib data and would fail as a compressed tile. Getting it back unchanged
    // shows that the flag false skips inflation.
    s.body = r.path;
    return s;
  });
  ASSERT_TRUE(manager_.start(config_));
  auto r = std::make_shared<TestRequest>(kImageLayer, kTile, kTileDBCacheAndNetwork, false);
  ASSERT_TRUE(manager_.requestTile(r));
  ASSERT_TRUE(r->wait());
  EXPECT_EQ(r->text(), "/img/13/6985/3172.jpg");
}

// Every message before this one has been handled once its answer arrives.
void drainQueue(TileStreamingManager& manager) {
  // Layer 99 does not exist, so the answer comes without a transfer, and with retries off it comes
  // at once.
  auto r = std::make_shared<TestRequest>(99, kTile);
  r->allowRetry = false;
  ASSERT_TRUE(manager.requestTile(r));
  ASSERT_TRUE(r->wait());
}

uint64_t fileSize(const std::string& path) {
  // A file that cannot be examined counts as size 0, so a main file that first appears during
  // maintenance also counts as growth.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

TEST_F(TileStreamingTest, CheckpointsAtMostEveryFiveSeconds) {
  TestClock clock;
  ASSERT_TRUE(manager_.start(config_));
  const std::vector<uint8_t> blob(40 * 1024, 7);
  // A few pages stay in the WAL until a checkpoint copies them into the main file.
  auto grewAfterMaintenance = [&](int x) {
    EXPECT_TRUE(cache()->insertTile(TileID(13, x, 1), blob.data(), blob.size(), 0));
    // Measured after the insert, so that only what the maintenance message moves into the main
    // file counts as growth.
    const uint64_t before = fileSize(cache()->path());
    EXPECT_TRUE(manager_.postCacheMaintenance());
    drainQueue(manager_);
    return fileSize(cache()->path()) > before;
  };
  EXPECT_TRUE(grewAfterMaintenance(1));
  clock.advance(5000);
  // Exactly 5000 ms after the last checkpoint is still too early; the extra millisecond below
  // makes the next one due.
  EXPECT_FALSE(grewAfterMaintenance(2));
  clock.advance(1);
  EXPECT_TRUE(grewAfterMaintenance(3));
}

TEST_F(TileStreamingTest, LimitChangeTrimsAtOnceDrainedTransfersOncePerMinute) {
  TestClock clock;
  constexpr uint64_t kTarget = 10 * 1024 * 1024;  // the smallest size a trim aims for
  TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance();
  const std::vector<uint8_t> blob(1024 * 1024, 3);
  int next = 0;
  auto fill = [&] {
    // Fills to more than 12 MiB, two blobs above the trim target, so a trim is clearly visible.
    // The counter runs on between calls, so a second fill adds new tiles.
    while (cache()->getSize() <= kTarget + 2 * blob.size())
      ASSERT_TRUE(cache()->insertTile(TileID(13, ++next, 2), blob.data(), blob.size(), 0));
  };
  ASSERT_TRUE(manager_.start(config_));
  fill();
  // A limit far below the smallest trim target, so the target of 10 MiB decides how far the cache
  // shrinks.
  dc->setSizeLimit(1);
  ASSERT_TRUE(manager_.postCacheLimitChanged());
  drainQueue(manager_);
  EXPECT_LE(cache()->getSize(), kTarget);

  // After transfers drain, the next trim waits for a minute since the last one.
  fill();
  // The 404 is wanted: a failed transfer also drains and triggers the trim check, and it adds no
  // tile to the cache. The clock has not moved since the first trim, so the size stays up.
  EXPECT_NE(fetch(kLayer, TileID(13, 1, 9), kTileDBCacheAndNetwork, false)->code(), 0);
  drainQueue(manager_);
  EXPECT_GT(cache()->getSize(), kTarget);
  clock.advance(60001);
  EXPECT_NE(fetch(kLayer, TileID(13, 1, 10), kTileDBCacheAndNetwork, false)->code(), 0);
  drainQueue(manager_);
  EXPECT_LE(cache()->getSize(), kTarget);
}

TEST_F(TileStreamingTest, OfflineOnlyModeReadsTheOfflineMap) {
  makeConfig(server_->url("/t/5/%u/%u/%u.tile"), kLayerOffline);
  writeMapDb(dir_.path + "/full/layer_5_000000000_road_v1.db", {{kTile, TileWriter::compress(sampleTile(kLayer))}});
  EmbeddedMapManager::createInstance();
  ASSERT_TRUE(EmbeddedMapManager::getInstance()->Initialize(config_));
  ASSERT_TRUE(EmbeddedMapManager::getInstance()->loadLocalDBs());
  ASSERT_TRUE(manager_.start(config_));
  EXPECT_EQ(fetch(kLayer, kTile, kTileDBOfflineOnly)->text(), asText(sampleTile(kLayer)));
  LogCapture cap(true);
  EXPECT_EQ(fetch(kLayer, TileID(13, 1, 1), kTileDBOfflineOnly)->code(), kTileErrorAbsent);
  EXPECT_TRUE(cap.containsTag("TileStreaming", "tile not found: layerId(5) tile(13/1/1)"));
  EXPECT_EQ(server_->requestCount(), 0);
  // Stopped here and not left to TearDown, so that the manager's thread is finished before the
  // offline map instance is destroyed.
  manager_.stop();
  EmbeddedMapManager::destroyInstance();
}

}  // namespace

namespace {

TEST_F(TileStreamingTest, CacheHitsWriteTheirAccessTimesOnceASecondLater) {
  TestClock clock;
  setHandler([&](const ReceivedRequest&) { return tileReply(sampleTile(kLayer)); });
  ASSERT_TRUE(manager_.start(config_));
  const TileID a(13, 7, 7), b(13, 8, 8);
  for (const TileID& t : {a, b}) {
    // The rows are written directly, so both fetches are cache hits and the server sees no
    // request.
    const auto bytes = TileWriter::compress(sampleTile(kLayer));
    ASSERT_TRUE(cache()->insertTile(t, bytes.data(), bytes.size(), 0));
  }
  EXPECT_EQ(fetch(kLayer, a)->code(), 0);
  EXPECT_EQ(fetch(kLayer, b)->code(), 0);
  EXPECT_EQ(server_->requestCount(), 0);
  // Both hits are noted; nothing is written until the engine clock has moved a second.
  EXPECT_TRUE(cache()->hasPendingAccessTimes());
  clock.advance(999);
  manager_.postCacheMaintenance();
  // The check below expects that nothing was written, which proves something only once the
  // maintenance message has been handled.
  drainQueue(manager_);
  EXPECT_TRUE(cache()->hasPendingAccessTimes());
  // 999 + 1 reaches the full second, and the next message lets the thread write both access times.
  clock.advance(1);
  manager_.postCacheMaintenance();
  EXPECT_TRUE(waitFor([&] { return !cache()->hasPendingAccessTimes(); }));
}

}  // namespace
