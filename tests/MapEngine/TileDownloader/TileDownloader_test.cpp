/*
 * Runs bulk tile downloads against a local HTTP server and checks three results: the status codes
 * given to the host callback, the requests the server counted and the tiles left in the disk
 * cache. The fixture opens the layer databases, and run() starts a downloader on a fixed tile list
 * and blocks until the recorder's last status is 202 or 203. The recorder and the server's request
 * count carry over between runs, so a test that runs twice clears the statuses and stops the
 * previous downloader first. Further tests drive the batch writer, the route corridor list and the
 * route and area downloaders directly.
 */
#include "MapEngine/TileDownloader/TileDownloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <tuple>

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/TileDownloader/AreaTileDownloader.h"
#include "MapEngine/TileDownloader/AreaTileGenerator.h"
#include "MapEngine/TileDownloader/AreaTileDownloaderNotifier.h"
#include "MapEngine/TileDownloader/AreaTileDownloaderErrorNotifier.h"
#include "MapEngine/TileDownloader/RouteTileDownloader.h"
#include "MapEngine/TileDownloader/RouteTileListGenerator.h"
#include "MapEngine/TileDownloader/TileBulkWriter.h"
#include "MapEngine/TileDownloader/TileRequestHandle.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/SmallFileSystem.h"

using namespace qel;
using namespace qel::test;

namespace {

constexpr uint32_t kLayer = 5;
constexpr uint32_t kUncachedLayer = 6;

// Host callbacks record what they were given.
struct Recorder {
  std::mutex mutex;
  std::vector<std::tuple<int, unsigned long, unsigned long>> statuses;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<std::pair<int, std::string>> network;

  static bool onStatus(int code, unsigned long a, unsigned long b, void* user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->statuses.emplace_back(code, a, b);
    return true;
  }
  static void onError(int status, const char* url, void* user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // A null URL is stored as an empty string, because building a std::string from null is
    // undefined.
    self->errors.emplace_back(status, url ? url : "");
  }
  static bool onNetwork(signed char status, short kind, const char* url, unsigned long, int, bool, void* user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Status and kind are folded into one number, so status 0 with kind 3 is stored as 3 and
    // status 2 with kind 3 as 203.
    self->network.emplace_back(status * 100 + kind, url ? url : "");
    return true;
  }
  // Copies the codes under the lock, so the caller compares a snapshot that a late callback cannot
  // change.
  std::vector<int> codes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> out;
    for (auto& s : statuses) out.push_back(std::get<0>(s));
    return out;
  }
  // 202 ends a finished download and 203 a failed one. Only the last code counts, so a 202 left
  // from an earlier run would end the next wait at once. codes() takes the mutex itself, so this
  // must not be called with it held.
  bool ended() {
    auto c = codes();
    return !c.empty() && (c.back() == 202 || c.back() == 203);
  }
};

class ListGenerator : public TileListGenerator {
 public:
  explicit ListGenerator(std::vector<TileDownloadItem> list) : list_(std::move(list)) {}
  // Returns a copy, so a repeated call gives the same list again.
  std::vector<TileDownloadItem> generate() override { return list_; }

 private:
  std::vector<TileDownloadItem> list_;
};

// Lists tiles x = 0 to count - 1 of one row at level 13; a count of 0 gives an empty list.
std::vector<TileDownloadItem> row(uint32_t layer, uint32_t count, uint32_t y = 1) {
  std::vector<TileDownloadItem> list;
  for (uint32_t x = 0; x < count; ++x) list.push_back({layer, TileID(13, x, y)});
  return list;
}

class BulkDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler is looked up for each request, so a test can replace it while the server runs.
    // The lock stays held during the call, so replies are made one at a time and a handler may
    // write to captured locals without a lock of its own.
    server_ = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) {
      std::lock_guard<std::mutex> lock(handlerMutex_);
      return handler_ ? handler_(r) : ScriptedResponse();
    });
    // Echoing the path as the body lets a test tell from the cached bytes which tile was fetched.
    setHandler([](const ReceivedRequest& r) {
      ScriptedResponse s;
      s.body = r.path;
      return s;
    });
    // This layer keeps the default flags, which include kLayerDiskCache. The second one replaces
    // them with kLayerMapLayer alone, so it has no database to write to.
    LayerSpec cached;
    cached.id = kLayer;
    cached.tileUrlTemplate = server_->url("/t/%u/%u/%u");
    LayerSpec uncached;
    uncached.id = kUncachedLayer;
    uncached.flags = kLayerMapLayer;
    uncached.name = "plain";
    uncached.tileUrlTemplate = server_->url("/u/%u/%u/%u");
    config_ = makeConfiguration(dir_.path, {cached, uncached});
    // The manager is one global instance, so it is replaced before this test's folder is opened.
    TileDiskCacheManager::destroy();
    TileDiskCacheManager::create();
    TileDiskCacheManager::GetInstance()->openLayerDatabases(config_);
    // The cache checks its file in the background; these tests start with it ready.
    ASSERT_TRUE(cache()->ensureOpen());
  }
  void TearDown() override {
    // The downloader has to stop first: it still sends requests to the server and writes to the
    // databases that the next steps take away.
    if (downloader_) downloader_->stop();
    downloader_.reset();
    server_.reset();
    TileDiskCacheManager::destroy();
  }
  void setHandler(LocalHttpServer::Handler h) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = std::move(h);
  }
  // Looks the database up on each call, so the result stays right after a test has destroyed and
  // recreated the manager.
  TileDiskCache* cache() { return TileDiskCacheManager::GetInstance()->findDatabase(kLayer); }

  void run(std::vector<TileDownloadItem> list, bool throttled = false) {
    // The new downloader is built before the assignment destroys the old one, which is why callers
    // stop the old one beforehand.
    downloader_ = std::make_unique<TileDownloader>(
        config_, std::make_shared<AreaTileDownloaderNotifier>(&Recorder::onStatus, &rec_),
        std::make_shared<ListGenerator>(std::move(list)), std::make_shared<TileBulkWriter>(50));
    downloader_->setErrorNotifier(std::make_shared<AreaTileDownloaderErrorNotifier>(&Recorder::onError, &rec_));
    downloader_->setThrottled(throttled);
    downloader_->start();
    // A timeout here leaves run() but not the calling test, which carries on with its own checks.
    ASSERT_TRUE(waitFor([&] { return rec_.ended(); }, 30000));
  }

  TempDir dir_;
  std::mutex handlerMutex_;
  LocalHttpServer::Handler handler_;
  std::unique_ptr<LocalHttpServer> server_;
  std::shared_ptr<ConfigurationData> config_;
  std::unique_ptr<TileDownloader> downloader_;
  Recorder rec_;
};

TEST_F(BulkDownloadTest, FetchesEveryTileAndReportsProgress) {
  run(row(kLayer, 25));
  using S = std::tuple<int, unsigned long, unsigned long>;
  // Progress comes once per batch as tiles done and total: 10, 20 and then the remaining 5, making
  // 25 of 25. The list is shorter than the writer's 50, so the tiles are in the cache only because
  // the download flushes before it ends.
  EXPECT_EQ(rec_.statuses, (std::vector<S>{{200, 0, 0}, {201, 10, 25}, {201, 20, 25}, {201, 25, 25}, {202, 0, 0}}));
  EXPECT_EQ(server_->requestCount(), 25);
  EXPECT_LE(server_->maxConcurrent(), TileDownloader::kBatchSize);
  std::vector<uint8_t> bytes;
  for (uint32_t x = 0; x < 25; ++x) {
    ASSERT_EQ(cache()->readTile(TileID(13, x, 1), &bytes, nullptr, false), TileDiskCache::kFresh) << x;
    EXPECT_EQ(asText(bytes), "/t/13/" + std::to_string(x) + "/1");
  }

  // Everything fresh now: nothing is sent and no progress is reported.
  rec_.statuses.clear();
  downloader_->stop();
  run(row(kLayer, 25));
  EXPECT_EQ(rec_.codes(), (std::vector<int>{200, 202}));
  // The server's count runs on across both runs, so 25 means that the second one sent nothing.
  EXPECT_EQ(server_->requestCount(), 25);
}

TEST_F(BulkDownloadTest, ConditionalRepliesEmptyBodiesAndErrors) {
  // Row 1 is stale in the cache; the server answers it with 304.
  std::vector<uint8_t> old{7, 7};
  cache()->insertTile(TileID(13, 1, 1), old.data(), old.size(), 1445412480);
  // Moving the update stamp past the one the tile was stored under makes it stale, while its bytes
  // and its time stay in the cache for the conditional request.
  cache()->setUpdateStamp(cache()->updateStamp() + 10);
  std::string condition;
  setHandler([&](const ReceivedRequest& r) {
    ScriptedResponse s;
    if (r.path == "/t/13/1/1") {
      condition = r.header("If-Modified-Since");
      s.status = 304;
    } else if (r.path == "/t/13/2/1") {
      s.status = 200;  // empty body
    } else if (r.path == "/t/13/3/1") {
      s.status = 404;
    } else {
      s.body = r.path;
    }
    return s;
  });
  run(row(kLayer, 5));
  // Five tiles fit in one batch, hence a single 201. Neither the empty body nor the 404 keeps the
  // download from ending with 202.
  EXPECT_EQ(rec_.codes(), (std::vector<int>{200, 201, 202}));
  EXPECT_EQ(condition, "Wed, 21 Oct 2015 07:28:00 GMT");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(cache()->readTile(TileID(13, 1, 1), &bytes, nullptr, false), TileDiskCache::kFresh);  // renewed
  // The 304 carried no body, so the old bytes must survive while the tile becomes fresh.
  EXPECT_EQ(bytes, old);
  EXPECT_EQ(cache()->readTile(TileID(13, 2, 1), nullptr, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_EQ(cache()->readTile(TileID(13, 3, 1), nullptr, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_EQ(cache()->readTile(TileID(13, 4, 1), nullptr, nullptr, false), TileDiskCache::kFresh);
  // The empty 200 reply leaves its tile absent too, but it is not reported as an error; only the
  // 404 is.
  ASSERT_EQ(rec_.errors.size(), 1u);
  EXPECT_EQ(rec_.errors[0], std::make_pair(404, server_->url("/t/13/3/1")));
}

TEST_F(BulkDownloadTest, FailedWritesAndEmptyListsReportFailure) {
  LogCapture cap(true);
  // A layer without a tile cache cannot store its replies: the last write fails, so does the download.
  run(row(kUncachedLayer, 3));
  EXPECT_EQ(rec_.codes(), (std::vector<int>{200, 201, 203}));
  EXPECT_TRUE(cap.containsTag("TileDownloader", "download failed."));

  rec_.statuses.clear();
  downloader_->stop();
  // With nothing to fetch there is no progress report, and the end is 203 rather than 202.
  run({});
  EXPECT_EQ(rec_.codes(), (std::vector<int>{200, 203}));

  // A full cache fails the download at its last flush.
  rec_.statuses.clear();
  downloader_->stop();
  // A limit of 1 makes the cache count as full, so the fetched tiles of row 9 are refused when
  // they are written.
  TileDiskCacheManager::GetInstance()->setSizeLimit(1);
  run(row(kLayer, 2, 9));
  EXPECT_EQ(rec_.codes(), (std::vector<int>{200, 201, 203}));
  EXPECT_TRUE(cap.containsTag("TileBulkWriter", "disk cache is full!"));
}

// On a full disk the tiles are not stored, so the download ends failed, not finished.
TEST_F(BulkDownloadTest, FullDiskFailsTheDownload) {
  test::SmallFileSystem fs("2m");
  if (!fs.ok) GTEST_SKIP() << "cannot mount a small file system here";
  LayerSpec cached;
  cached.id = kLayer;
  cached.tileUrlTemplate = server_->url("/t/%u/%u/%u");
  // run() passes config_ to the downloader, so it has to be replaced along with the manager; both
  // then use the small file system.
  config_ = makeConfiguration(fs.path, {cached});
  TileDiskCacheManager::destroy();
  TileDiskCacheManager::create();
  TileDiskCacheManager::GetInstance()->openLayerDatabases(config_);
  setHandler([](const ReceivedRequest& r) {
    ScriptedResponse s;
    // 100 bodies of a little over 30000 bytes come to about 3 MB, more than the 2 MB file system
    // can hold.
    s.body = r.path + std::string(30000, 'x');
    return s;
  });
  run(row(kLayer, 100));
  // back() on an empty vector is undefined, and a timeout inside run() would not have ended this
  // test.
  ASSERT_FALSE(rec_.codes().empty());
  EXPECT_EQ(rec_.codes().back(), 203);
  TileDiskCacheManager::destroy();  // closes the files before the mount goes
}

TEST_F(BulkDownloadTest, BulkWriterBatchesPerLayer) {
  // This downloader is never started; it serves as the owner that each request handle needs.
  TileDownloader owner(config_, nullptr, nullptr, nullptr);
  // Builds a finished reply as if it had come from the network. The caller holds a reference and
  // gives it up with release() right after write(), so the writer must keep hold of what it still
  // has to store.
  auto reply = [&](uint32_t x, size_t bytes) {
    auto* r = new TileRequestHandle(&owner, {kLayer, TileID(14, x, 0)}, 0);
    r->httpStatus = 200;
    r->onData(std::string(bytes, 'b').data(), 1, bytes);
    return r;
  };
  TileBulkWriter writer(50);
  for (uint32_t x = 0; x < 49; ++x) {
    TileRequestHandle* r = reply(x, 10);
    ASSERT_TRUE(writer.write(r));
    r->release();
  }
  // 49 replies are one short of the limit, so nothing has reached the database yet.
  EXPECT_EQ(cache()->readTile(TileID(14, 0, 0), nullptr, nullptr, false), TileDiskCache::kAbsent);
  TileRequestHandle* r = reply(49, 10);
  ASSERT_TRUE(writer.write(r));  // the 50th reply writes the batch
  r->release();
  EXPECT_EQ(cache()->readTile(TileID(14, 49, 0), nullptr, nullptr, false), TileDiskCache::kFresh);

  // 1 MiB of bodies writes before the batch is full.
  r = reply(100, 600000);
  ASSERT_TRUE(writer.write(r));
  r->release();
  EXPECT_EQ(cache()->readTile(TileID(14, 100, 0), nullptr, nullptr, false), TileDiskCache::kAbsent);
  // One body of 600000 bytes is below 1048576, but two make 1200000, so this second reply writes
  // both although the batch holds just two.
  r = reply(101, 600000);
  ASSERT_TRUE(writer.write(r));
  r->release();
  EXPECT_EQ(cache()->readTile(TileID(14, 100, 0), nullptr, nullptr, false), TileDiskCache::kFresh);
  // Flushing with no replies pending counts as success.
  EXPECT_TRUE(writer.flush());
}

TEST(RouteTileList, CorridorCells) {
  const double h = kWorldHalfExtent;
  const uint8_t L = 10;
  const double s = tileSizeTable()[L];
  // Turns a position in tile units into world coordinates. x grows from the left edge at -h and y
  // is counted down from the top edge at h, so at(5.5, 5.5) is the centre of tile (5, 5).
  auto at = [&](double fx, double fy) { return Vector2<double>{fx * s - h, h - fy * s}; };
  auto list = [&](std::vector<Vector2<double>> pts) { return RouteTileListGenerator::levelTiles(pts, L); };

  // A single point makes no segment, so it marks no cell.
  EXPECT_TRUE(list({at(5.5, 5.5)}).empty());
  const auto same = list({at(5.5, 5.5), at(5.5, 5.5)});
  // Two equal points make a segment of zero length inside cell (5, 5). The cell and its neighbours
  // give columns 4 to 6 and rows 4 to 6, listed from the lowest tile to the highest.
  ASSERT_EQ(same.size(), 9u);
  EXPECT_EQ(same.front(), TileID(L, 4, 4));
  EXPECT_EQ(same.back(), TileID(L, 6, 6));
  // Cells 5, 6 and 7 widened by one give columns 4 to 8 and rows 4 to 6.
  EXPECT_EQ(list({at(5.5, 5.5), at(7.5, 5.5)}).size(), 15u);  // three cells: 5 x 3
  // Through a corner: y steps first, so the cell below is visited, not the one to the right.
  const auto corner = list({at(5.5, 5.5), at(6.5, 6.5)});
  EXPECT_EQ(corner.size(), 15u);
  const std::set<TileID> cells(corner.begin(), corner.end());
  EXPECT_TRUE(cells.count(TileID(L, 4, 7)));
  EXPECT_FALSE(cells.count(TileID(L, 7, 4)));
  // Column 0, row 0: no wrap below 0.
  const auto edge = list({at(0.5, 0.5), at(0.5, 0.5)});
  // Columns 0 to 1 and rows 0 to 1 remain of the 3 x 3 block.
  EXPECT_EQ(edge.size(), 4u);
  // Two segments sharing their joint cell mark it once.
  EXPECT_EQ(list({at(5.2, 5.5), at(5.8, 5.5), at(5.8, 5.6)}).size(), 9u);
}

TEST_F(BulkDownloadTest, RouteDownloadPausesBetweenBatches) {
  const double h = kWorldHalfExtent;
  const double s = tileSizeTable()[13];
  // 2 cells along x at level 13: a corridor of 4 x 3 = 12 tiles, two throttled batches.
  std::vector<Vector2<double>> route{{100.5 * s - h, h - 50.5 * s}, {101.5 * s - h, h - 50.5 * s}};
  RouteTileDownloader route1(config_);
  const auto start = std::chrono::steady_clock::now();
  // Layer 99 is not in the configuration and adds no tiles, so the server sees 12 requests and not
  // 24.
  ASSERT_TRUE(route1.startDownload({{kLayer, {13}}, {99, {13}}}, std::move(route), &Recorder::onStatus,
                                   &Recorder::onNetwork, &rec_));
  ASSERT_TRUE(waitFor([&] { return rec_.ended(); }, 30000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(TileDownloader::kPauseMs));
  // The first 201 follows the batch of 10 and the second the batch of 2, with the pause between
  // them.
  EXPECT_EQ(rec_.codes(), (std::vector<int>{200, 201, 201, 202}));
  EXPECT_EQ(server_->requestCount(), 12);
  // This tile and the next are opposite corners of the corridor.
  EXPECT_EQ(cache()->readTile(TileID(13, 99, 49), nullptr, nullptr, false), TileDiskCache::kFresh);
  EXPECT_EQ(cache()->readTile(TileID(13, 102, 51), nullptr, nullptr, false), TileDiskCache::kFresh);
  {
    // The extra scope frees the recorder's mutex before the downloader is used again, as its
    // callbacks take the same mutex.
    std::lock_guard<std::mutex> lock(rec_.mutex);
    ASSERT_EQ(rec_.network.size(), 12u);
    EXPECT_EQ(rec_.network[0].first, 3);  // status 0, kind 3
  }
  // A second start is refused even after the first download finished.
  EXPECT_FALSE(route1.startDownload({{kLayer, {13}}}, {}, nullptr, nullptr, nullptr));
  route1.stopDownload();
}

TEST_F(BulkDownloadTest, AreaDownloads) {
  AreaTileDownloader area;
  ASSERT_TRUE(area.initialize(config_));
  const std::string names = area.GetAreaNameList();
  EXPECT_EQ(names.compare(0, std::string("전국;강원도").size(), "전국;강원도"), 0);
  LogCapture cap(true);
  // Indexes below and above the valid range are refused before a download starts, so no status
  // reaches the recorder.
  EXPECT_FALSE(area.StartDownload(-1, false, &Recorder::onStatus, nullptr, nullptr, &rec_));
  EXPECT_FALSE(area.StartDownload(18, false, &Recorder::onStatus, nullptr, nullptr, &rec_));
  EXPECT_TRUE(cap.contains("failed, invalid area index:18"));

  // Area 0 contributes nothing at its inverted level-1 rectangle.
  std::vector<std::unique_ptr<AreaListItem>> areas;
  auto item = std::make_unique<AreaListItem>();
  // A rectangle is level, left, top, right, bottom with both ends included. The first has top 66
  // above bottom 11 and is empty; the second has columns 14 to 17 and rows 3 to 5, so 4 x 3 tiles.
  // The tileCount of 1 does not limit the list.
  item->rects = {{1, 28, 66, 35, 11}, {0, 14, 3, 17, 5}};
  item->tileCount = 1;
  areas.push_back(std::move(item));
  const auto list = AreaTileGenerator(&areas, 0, {kLayer, kUncachedLayer}).generate();
  ASSERT_EQ(list.size(), 4u * 3u * 2u);
  // The layer changes fastest, then y, then x: both layers of (14, 3) come before (14, 4).
  EXPECT_EQ(list[0].tile, TileID(0, 14, 3));
  EXPECT_EQ(list[1].layerId, kUncachedLayer);
  EXPECT_EQ(list[2].tile, TileID(0, 14, 4));

  // Seoul: 14 x 10 tiles at level 4 and 28 x 18 at level 5, for the one cached layer.
  ASSERT_TRUE(area.StartDownload(9, true, &Recorder::onStatus, &Recorder::onError, &Recorder::onNetwork, &rec_));
  ASSERT_TRUE(waitFor([&] { return rec_.ended(); }, 60000));
  const auto codes = rec_.codes();
  EXPECT_EQ(codes.front(), 200);
  EXPECT_EQ(codes.back(), 202);
  // 14 x 10 = 140 and 28 x 18 = 504 add up to 644. The uncached layer would have doubled that.
  EXPECT_EQ(server_->requestCount(), 644);
  // The entry before the final 202 is the last progress report, and its first number is the count
  // of tiles done.
  EXPECT_EQ(std::get<1>(rec_.statuses[rec_.statuses.size() - 2]), 644u);
  EXPECT_EQ(cache()->readTile(TileID(5, 8139, 2412), nullptr, nullptr, false), TileDiskCache::kFresh);
  area.stopDownload();
  area.destroy();
}

}  // namespace
