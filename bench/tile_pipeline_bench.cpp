// Tiles per second through the whole tile pipeline (streaming thread, inflate,
// worker parse, tile data build), served from the tile disk cache and from a
// keep-alive server on 127.0.0.1.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/ServiceLayerTileReq.h"
#include "MapEngine/Tile/TileSourceObserver.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "base/AsyncTaskQueues.h"
#include "base/FileSystem.h"

#include "LoopbackServer.h"
#include "TileBytes.h"

namespace {

// Drives batches of 64 tile requests through the engine's services and waits for each batch to
// end. Pipeline starts the services around one layer and stops them again, and runBatch() issues
// the requests and blocks on a Counter that they report to. Both benchmarks use the same
// compressed tile: one writes it to the disk cache first, the other lets a local server answer
// with it. Failed requests count as ended too, so a failure shows up in the "failed" counter
// instead of stalling the batch.
constexpr uint32_t kLayer = 5;
constexpr int kBatch = 64;

// A version-2 tile of one line stack with 300 roads of 16 points.
std::vector<uint8_t> roadTile() {
  qel::bench::Bytes o;
  o.u32(kLayer), o.u8(2), o.u32(0), o.u16(1);
  qel::bench::stack(o, 200, 2, 300, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    // Roads lie in rows of 60, so 300 fill five rows. Road 61 starts at (270, 800) and zigzags by
    // 9 units in steps of 15.
    for (int k = 0; k < 16; ++k) line.push_back({int(i % 60) * 270 + k * 15, int(i / 60) * 800 + (k % 2) * 9});
    qel::bench::feature(o, {line}, "grade=" + std::to_string(i % 9) + ";name=Road " + std::to_string(i));
  });
  const std::vector<uint8_t>& b = o.b;
  // compressBound gives the largest size the result can take. n passes the buffer size in and
  // comes back as the compressed length, to which the buffer is then cut.
  std::vector<uint8_t> out(compressBound(b.size()));
  uLongf n = out.size();
  compress2(out.data(), &n, b.data(), b.size(), 6);
  out.resize(n);
  return out;
}

// Answers every tile request on 127.0.0.1 with body, keeping connections open.
class TileServer : public qel::bench::KeepAliveServer {
 public:
  // Header and body are joined once up front, so the length always matches the body sent.
  explicit TileServer(const std::vector<uint8_t>& body)
      : KeepAliveServer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                        std::string(body.begin(), body.end())) {}
};

struct Counter : qel::TileSourceObserver {
  std::mutex mutex;
  std::condition_variable cv;
  int ended = 0;
  // Atomic because it is raised outside the mutex.
  std::atomic<int> failed{0};
  void onRequestFailed() override {
    // Counted before bump(), so once the waiter sees all requests ended, the failures are complete
    // as well.
    ++failed;
    bump();
  }
  void onRequestDone() override { bump(); }
  void bump() {
    std::lock_guard<std::mutex> lock(mutex);
    ++ended;
    cv.notify_all();
  }
};

// The engine services of the pipeline around one layer.
struct Pipeline {
  std::string dir;
  std::shared_ptr<qel::ConfigurationData> config;

  explicit Pipeline(const std::string& urlTemplate) {
    char tmpl[] = "/tmp/tile_pipeline_bench_XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    auto r = std::make_unique<qel::LayerInfoRecord>();
    r->id = kLayer;
    r->flags = qel::kLayerMapLayer | qel::kLayerDiskCache;
    r->name = "road";
    r->tileUrlTemplate = urlTemplate;
    std::vector<std::unique_ptr<qel::LayerInfo>> layers;
    layers.push_back(std::make_unique<qel::LayerInfo>(std::move(r)));
    // The folder is made before openLayerDatabases() runs below.
    qel::makeDirectories((dir + "/data/map_tile").c_str());
    auto env = std::make_shared<qel::Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
    config = std::make_shared<qel::ConfigurationData>(1, qel::ConfigurationLoaderParams(), nullptr, nullptr,
                                                      std::make_shared<qel::LayerConfiguration>(std::move(layers)),
                                                      nullptr, nullptr, env);
    // The services start in order: cache manager, layer databases, task queues, and streaming
    // last. The destructor takes them down the other way round, so streaming has gone before the
    // queues and databases do.
    qel::TileDiskCacheManager::create();
    qel::TileDiskCacheManager::GetInstance()->openLayerDatabases(config);
    createAsyncTaskQueues();
    qel::TileStreamingManager::createInstance()->start(config);
  }
  ~Pipeline() {
    qel::TileStreamingManager::destroyInstance();
    qel::getAsyncTaskQueues()->shutdown();
    destroyAsyncTaskQueues();
    qel::TileDiskCacheManager::destroy();
    // The engine's tree removal logs every non-empty folder it meets on the way;
    // the benchmark's own scratch folder goes quietly.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Requests kBatch tiles and waits until every one has ended.
  int failures = 0;

  void runBatch(int32_t mode, int round) {
    // Requests get only a weak pointer, so this local keeps the counter alive until the batch is
    // over.
    auto counter = std::make_shared<Counter>();
    std::vector<std::shared_ptr<qel::ServiceLayerTileReq>> requests;
    for (int i = 0; i < kBatch; ++i) {
      auto feature = std::make_shared<qel::ServiceLayerTileFeature>();
      feature->layerType = 2;  // not kept in the parsed-tile cache: every tile goes the whole way
      feature->configuration = config;
      // In mode 0 the last tile index is the round, so every round asks for new tiles. In other
      // modes it stays 0, the row that the disk cache benchmark fills.
      requests.push_back(std::make_shared<qel::ServiceLayerTileReq>(
          kLayer, qel::TileID(13, uint32_t(i), uint32_t(mode == 0 ? round : 0)), mode, std::move(feature),
          std::weak_ptr<qel::TileSourceObserver>(counter), &qel::ServiceLayerTileDataFactory::createTileData));
      // Requests start while later ones are still being built, so some may end before the wait
      // below. The count in the predicate takes care of that.
      requests.back()->start();
    }
    std::unique_lock<std::mutex> lock(counter->mutex);
    counter->cv.wait(lock, [&] { return counter->ended == kBatch; });
    // Adds up over all batches of the run.
    failures += counter->failed.load();
  }
};

void BM_TilesFromDiskCache(benchmark::State& state) {
  Pipeline p("http://127.0.0.1:9/unused/%u/%u/%u");
  const auto tile = roadTile();
  // The layer's database is opened by the Pipeline constructor, so the lookup has to follow it.
  qel::TileDiskCache* cache = qel::TileDiskCacheManager::GetInstance()->findDatabase(kLayer);
  // Stores the tiles (0..63, 0) at level 13, exactly those that runBatch() requests with round 0.
  for (int i = 0; i < kBatch; ++i) cache->insertTile(qel::TileID(13, uint32_t(i), 0), tile.data(), tile.size(), 0);
  for (auto _ : state) p.runBatch(qel::kTileDBCacheAndNetwork, 0);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["failed"] = p.failures;
}
BENCHMARK(BM_TilesFromDiskCache)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TilesFromLoopbackServer(benchmark::State& state) {
  // Declared before the pipeline, which needs its port for the URL. The server is thus destroyed
  // last, after streaming has stopped.
  TileServer server(roadTile());
  Pipeline p("http://127.0.0.1:" + std::to_string(server.port()) + "/t/%u/%u/%u");
  int round = 0;
  // Raised before use, so rounds start at 1.
  for (auto _ : state) p.runBatch(qel::kTileDBNetworkOnly, ++round);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["failed"] = p.failures;
}
BENCHMARK(BM_TilesFromLoopbackServer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
