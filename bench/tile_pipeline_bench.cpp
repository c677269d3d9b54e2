// Tiles per second through the whole tile pipeline (streaming thread, inflate,
// worker parse, tile data build), served from the tile disk cache and from a
// keep-alive server on 127.0.0.1.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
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
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/ServiceLayer/TileSourceObserver.h"
#include "MapEngine/Tile/ServiceLayerTileReq.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "base/AsyncTaskQueues.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"

namespace {

constexpr uint32_t kLayer = 5;
constexpr int kBatch = 64;

// A version-2 tile of one line stack with 300 roads of 16 points.
std::vector<uint8_t> roadTile() {
  std::vector<uint8_t> b;
  auto u8 = [&](unsigned v) { b.push_back(uint8_t(v)); };
  auto u16 = [&](unsigned v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  auto patch32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  u32(kLayer), u8(2), u32(0), u16(1);
  const size_t stack = b.size();
  u32(200), u32(0), u8(2), u16(300);
  for (int i = 0; i < 300; ++i) {
    const size_t start = b.size();
    u32(0), u16(1), u16(16);
    for (int k = 0; k < 16; ++k) u16(k ? 15 : (i % 60) * 270), u16(k ? ((k % 2) ? 9 : uint16_t(-9)) : (i / 60) * 800);
    const std::string props = "grade=" + std::to_string(i % 9) + ";name=Road " + std::to_string(i);
    u16(0), u16(uint16_t(props.size()));
    b.insert(b.end(), props.begin(), props.end());
    patch32(start, uint32_t(b.size() - start));
  }
  patch32(stack + 4, uint32_t(b.size() - stack));
  std::vector<uint8_t> out(compressBound(b.size()));
  uLongf n = out.size();
  compress2(out.data(), &n, b.data(), b.size(), 6);
  out.resize(n);
  return out;
}

class TileServer {
 public:
  explicit TileServer(const std::vector<uint8_t>& body) {
    mReply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
             std::string(body.begin(), body.end());
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(mFd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    mAccept = std::thread([this] { acceptLoop(); });
  }
  ~TileServer() {
    mStop = true;
    mAccept.join();
    for (auto& t : mWorkers) t.join();
    ::close(mFd);
  }
  int port() const { return mPort; }

 private:
  void acceptLoop() {
    while (!mStop) {
      pollfd p{mFd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      mWorkers.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (!mStop) {
      size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        buffer.erase(0, end + 4);
        if (::send(fd, mReply.data(), mReply.size(), MSG_NOSIGNAL) < 0) break;
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, 50);
      if (n == 0) continue;
      if (n < 0) break;
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
  }

  std::string mReply;
  int mFd = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mAccept;
  std::vector<std::thread> mWorkers;
};

struct Counter : qel::TileSourceObserver {
  std::mutex mutex;
  std::condition_variable cv;
  int ended = 0;
  std::atomic<int> failed{0};
  void onRequestFailed() override {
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
    qel::makeDirectories((dir + "/data/map_tile").c_str());
    auto env = std::make_shared<qel::Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
    config = std::make_shared<qel::ConfigurationData>(1, qel::ConfigurationLoaderParams(), nullptr, nullptr,
                                                      std::make_shared<qel::LayerConfiguration>(std::move(layers)),
                                                      nullptr, nullptr, env);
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
    FileUtil::removeDirectoryTree(dir.c_str(), false);
  }

  // Requests kBatch tiles and waits until every one has ended.
  int failures = 0;

  void runBatch(int32_t mode, int round) {
    auto counter = std::make_shared<Counter>();
    std::vector<std::shared_ptr<qel::ServiceLayerTileReq>> requests;
    for (int i = 0; i < kBatch; ++i) {
      auto feature = std::make_shared<qel::ServiceLayerTileFeature>();
      feature->layerType = 2;  // not kept in the parsed-tile cache: every tile goes the whole way
      feature->configuration = config;
      requests.push_back(std::make_shared<qel::ServiceLayerTileReq>(
          kLayer, qel::TileID(13, uint32_t(i), uint32_t(mode == 0 ? round : 0)), mode, std::move(feature),
          std::weak_ptr<qel::TileSourceObserver>(counter)));
      requests.back()->start();
    }
    std::unique_lock<std::mutex> lock(counter->mutex);
    counter->cv.wait(lock, [&] { return counter->ended == kBatch; });
    failures += counter->failed.load();
  }
};

void BM_TilesFromDiskCache(benchmark::State& state) {
  Pipeline p("http://127.0.0.1:9/unused/%u/%u/%u");
  const auto tile = roadTile();
  qel::TileDiskCache* cache = qel::TileDiskCacheManager::GetInstance()->findDatabase(kLayer);
  for (int i = 0; i < kBatch; ++i) cache->insertTile(qel::TileID(13, uint32_t(i), 0), tile.data(), tile.size(), 0);
  for (auto _ : state) p.runBatch(qel::kTileDBCacheAndNetwork, 0);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["failed"] = p.failures;
}
BENCHMARK(BM_TilesFromDiskCache)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TilesFromLoopbackServer(benchmark::State& state) {
  TileServer server(roadTile());
  Pipeline p("http://127.0.0.1:" + std::to_string(server.port()) + "/t/%u/%u/%u");
  int round = 0;
  for (auto _ : state) p.runBatch(qel::kTileDBNetworkOnly, ++round);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["failed"] = p.failures;
}
BENCHMARK(BM_TilesFromLoopbackServer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
