// Render stacks of a dense city tile built on worker threads, and the frame
// time of a dense city view at level 16 drawn headless on Mesa.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../tests/MapEngine/ServiceLayer/LayerTestConfig.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/RendererObserver.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "base/AsyncTaskQueues.h"
#include "base/TimeUtil.h"
#include "gl/HeadlessGLContext.h"

#include "TileBytes.h"

namespace {

using qel::test::TestLayer;

using qel::bench::Bytes;
using qel::bench::feature;

// Blocks of areas with courtyards, a street grid as roads and thin lines.
std::vector<uint8_t> cityTile() {
  Bytes o;
  o.u32(100), o.u8(2), o.u32(0), o.u16(3);
  auto stack = [&](uint32_t code, uint8_t type, unsigned count, auto&& make) {
    const size_t start = o.b.size();
    o.u32(code), o.u32(0), o.u8(type), o.u16(count);
    for (unsigned i = 0; i < count; ++i) make(i);
    o.patch32(start + 4, uint32_t(o.b.size() - start));
  };
  stack(1, 3, 2500, [&](unsigned i) {
    const int x = int(i % 50) * 320 + 10, y = int(i / 50) * 320 + 10;
    std::vector<std::pair<int, int>> outer;
    for (int k = 0; k < 12; ++k) {
      const double a = k * 2 * M_PI / 12;
      outer.push_back({x + 150 + int(140 * std::cos(a)), y + 150 + int(140 * std::sin(a))});
    }
    outer.push_back(outer.front());
    feature(o, {outer}, "kind=" + std::to_string(i % 3));
  });
  stack(2, 2, 1200, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    for (int k = 0; k < 16; ++k) line.push_back({int(i % 60) * 270 + k * 15, int(i / 60) * 800 + (k % 2) * 9});
    feature(o, {line}, "grade=" + std::to_string(i % 9));
  });
  stack(3, 2, 600, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    for (int k = 0; k < 8; ++k) line.push_back({int(i % 30) * 540 + k * 60, int(i / 30) * 800 + 400});
    feature(o, {line}, "kind=1");
  });
  return o.b;
}

const char* kStyles = R"({"100":{
  "1":[{"priority":1,"condition":"$kind == 1","geometry":{"fill":"#d0c8b0","stroke":"#a09080","stroke-width":"1"}},
       {"priority":9,"geometry":{"fill":"#c8d0b0","stroke":"#90a080","stroke-width":"1"}}],
  "2":[{"geometry":{"buffer":"6","stroke-width":"1","fill":"#ffffff","stroke":"#c0c0c0"}}],
  "3":[{"geometry":{"stroke-width":"1","stroke":"#5070a0"}}]}})";

std::shared_ptr<qel::ConfigurationData> cityConfiguration(const std::string& url) {
  TestLayer layer;
  layer.id = 100;
  layer.stacks = {{1, 0, 1}, {2, 0x200}, {3, 0}};
  layer.tileUrl = url;
  return qel::test::makeConfiguration({layer}, kStyles, {100});
}

void BM_BuildRenderStacksOfDenseTile(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = cityTile();
  static auto config = cityConfiguration("");
  static auto styles = std::make_shared<qel::QELStyleCache>(config, "day:map", 1.0f);
  auto tile = qel::VectorTileData::parse(100, qel::TileID(16, 55884, 25379), bytes.data(), bytes.size());
  auto feature = std::make_shared<qel::ServiceLayerTileFeature>();
  feature->layerType = 1;
  feature->configuration = config;
  feature->styleCache = styles;
  for (auto _ : state) {
    auto data = qel::ServiceLayerTileDataFactory::createTileData(feature, tile);
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));  // tiles
}
BENCHMARK(BM_BuildRenderStacksOfDenseTile)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(2)->UseRealTime();

// Answers every GET on 127.0.0.1 with the same zlib-compressed tile.
class TileServer {
 public:
  explicit TileServer(std::string body) : body_(std::move(body)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { run(); });
  }
  ~TileServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buffer[4096];
      // Keep-alive: answer each request on the connection until it closes.
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 200) <= 0) break;
        const ssize_t r = read(c, buffer, sizeof(buffer));
        if (r <= 0) break;
        request.append(buffer, size_t(r));
        size_t end;
        while ((end = request.find("\r\n\r\n")) != std::string::npos) {
          request.erase(0, end + 4);
          const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
          if (write(c, head.data(), head.size()) < 0 || write(c, body_.data(), body_.size()) < 0) break;
        }
      }
      close(c);
    }
  }
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct NoRedraw : qel::RendererObserver {
  void requestRender() override {}
};

void BM_FrameOfDenseCityAtLevel16(benchmark::State& state) {
  const std::vector<uint8_t> raw = cityTile();
  uLongf size = compressBound(raw.size());
  std::string compressed(size, '\0');
  compress(reinterpret_cast<Bytef*>(&compressed[0]), &size, raw.data(), raw.size());
  compressed.resize(size);
  TileServer server(compressed);
  qel::platform::HeadlessGLContext gl(512, 512);
  if (!gl.valid()) {
    state.SkipWithError("no headless GL context");
    return;
  }
  createAsyncTaskQueues();
  auto config = cityConfiguration("http://127.0.0.1:" + std::to_string(server.port()) + "/%u/%u/%u");
  qel::TileStreamingManager::createInstance()->start(config);
  NoRedraw observer;
  {
    qel::MapViewEngine engine(&observer);
    engine.Init(config, 512, 512);
    qel::ViewRenderState* render = engine.getRenderState();
    render->dpi = 160;
    render->densityScale = 1.0f;
    render->tileDBMode = 0;
    engine.initGL();
    engine.resize(512, 512);
    engine.setViewRect(0, 0, 512, 512);
    std::string levels;
    for (int l = 4; l <= 19; ++l) {
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) +
                ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) + ",\"zoom\":" + std::to_string(l) + "}";
    }
    rapidjson::Document doc;
    doc.Parse((R"({"minLevel":4,"maxLevel":19,"vector":{"levels":[)" + levels + "]}}").c_str());
    qel::CameraTransform camera(nullptr);
    camera.setLevelTable(qel::MapScale::parse(doc));
    camera.setViewport(0, 0, 512, 512);
    camera.setScreenCenter(255, 255);
    const qel::TileGeoFrame frame(qel::TileID(16, 55884, 25379));
    camera.setCenter({frame.originX + 8191.5 * frame.unitSize, frame.originY + 8191.5 * frame.unitSize}, false);
    camera.setViewLevel(qel::ViewLevel{16, 0}, false);
    // Load the view's tiles first; the measured frames only draw.
    for (int i = 0; i < 500; ++i) {
      camera.update(qel::getElapsedMilliseconds());
      engine.renderFrame(camera.getState());
      size_t polygons = 0;
      for (auto* s : engine.getLayerManager()->getRenderStacks()) polygons += s->getRenderKind() == qel::POLYGON;
      if (polygons >= 9) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto _ : state) {
      camera.update(qel::getElapsedMilliseconds());
      engine.renderFrame(camera.getState());
      glFinish();
    }
    state.counters["stacks"] = double(engine.getLayerManager()->getRenderStacks().size());
  }
  qel::TileStreamingManager::getInstance()->stop();
  qel::TileStreamingManager::destroyInstance();
}
BENCHMARK(BM_FrameOfDenseCityAtLevel16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
