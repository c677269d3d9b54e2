// A headless view over tiles served from a loopback server: the layers and
// style sheet of the test, a camera over one level-16 tile at view level 18,
// and frames rendered until the wanted stacks have arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "MapEngine/Camera/SampleLevelTable.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/LayerTestConfig.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Tile/ServiceTileLruCache.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "base/AsyncTaskQueues.h"
#include "base/TimeUtil.h"
#include "qel/CameraConfig.h"
#include "support/GLTestHarness.h"
#include "support/LocalHttpServer.h"
#include "support/TileWriter.h"

namespace qel::test {

class TiledViewFixture : public GLTestHarness {
 protected:
  static constexpr int kSize = 256;
  using Pixel = std::array<uint8_t, 4>;

  // Remembers that the engine asked for a frame, for hosts that render on request.
  struct NullObserver : RendererObserver {
    void requestRender() override { requested = true; }
    std::atomic<bool> requested{false};
  };

  TiledViewFixture() : GLTestHarness(kSize, kSize) {}

  static TileID centreTile() { return TileID(16, 55884, 25379); }

  // Serves layer id -> compressed tile bytes for the centre tile, empty tiles
  // elsewhere; adjust, when given, may change each reply.
  using ReplyAdjuster = std::function<void(const ReceivedRequest&, ScriptedResponse&)>;
  void serve(std::map<uint32_t, TileWriter::Layer> tiles, ReplyAdjuster adjust = nullptr) {
    std::map<std::string, std::string> bodies;
    for (auto& entry : tiles) {
      const auto c = TileWriter::compress(TileWriter::encode(entry.second));
      bodies["/" + std::to_string(entry.first) + "/16/" + std::to_string(centreTile().x) + "/" +
             std::to_string(centreTile().y)] = std::string(c.begin(), c.end());
      const auto e = TileWriter::compress(TileWriter::encode(TileWriter::Layer{entry.first, 2, {}}));
      bodies["empty" + std::to_string(entry.first)] = std::string(e.begin(), e.end());
    }
    server_ = std::make_unique<LocalHttpServer>([bodies, adjust](const ReceivedRequest& r) {
      ScriptedResponse response;
      auto it = bodies.find(r.path);
      if (it != bodies.end()) {
        response.body = it->second;
      } else {
        const std::string layer = r.path.substr(1, r.path.find('/', 1) - 1);
        auto empty = bodies.find("empty" + layer);
        response.body = empty != bodies.end() ? empty->second : std::string();
      }
      if (adjust) adjust(r, response);
      return response;
    });
  }

  std::string tileUrl(uint32_t layerId) const { return server_->url("/" + std::to_string(layerId) + "/%u/%u/%u"); }

  void SetUp() override {
    GLTestHarness::SetUp();
    ASSERT_TRUE(gl().valid()) << gl().error();
    createAsyncTaskQueues();
  }

  void TearDown() override {
    close();
    GLTestHarness::TearDown();
  }

  // Ends the view and the tile streaming, so a test can open another view.
  // The built tiles go too, as at an engine's teardown: every test's
  // configuration has the same identifier, so another test's tile would match.
  void close() {
    if (engine_) engine_->releaseGL();
    engine_.reset();
    if (TileStreamingManager* m = TileStreamingManager::getInstance()) m->stop();
    TileStreamingManager::destroyInstance();
    getServiceTileLruCache().clear();
  }

  // Starts streaming and the view; prepare changes the render state before GL set-up.
  void open(const std::shared_ptr<ConfigurationData>& config, const std::function<void(ViewRenderState&)>& prepare,
            const std::function<bool()>& ready, ViewLevel level = ViewLevel{18, 0}) {
    TileStreamingManager* streaming = TileStreamingManager::createInstance();
    ASSERT_TRUE(streaming);
    streaming->start(config);
    engine_ = std::make_unique<MapViewEngine>(&observer_);
    ASSERT_TRUE(engine_->Init(config, kSize, kSize));
    ViewRenderState* state = engine_->getRenderState();
    state->dpi = 160;
    state->densityScale = 1.0f;
    state->tileDBMode = 0;
    if (prepare) prepare(*state);
    engine_->initGL();
    engine_->resize(kSize, kSize);
    engine_->setViewRect(0, 0, kSize, kSize);
    camera_ = std::make_unique<CameraTransform>(nullptr);
    std::string levels;
    for (int l = 4; l <= 19; ++l) {
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) + ",\"scale\":" +
                std::to_string(std::ldexp(1000.0, 19 - l)) + ",\"zoom\":" + std::to_string(std::min(l, 16)) + "}";
    }
    camera_->setLevelTable(parseLevelTable(R"({"minLevel":4,"maxLevel":19,"vector":{"levels":[)" + levels + "]}}"));
    CameraConfig tilts;
    for (uint32_t l = 0; l < 25; ++l) tilts.setEntry(l, 60.0f);
    camera_->setCameraConfig(tilts);
    camera_->setViewport(0, 0, kSize, kSize);
    camera_->setScreenCenter((kSize - 1) / 2, (kSize - 1) / 2);
    camera_->setCenter(world(8191.5f, 8191.5f), false);
    camera_->setViewLevel(level, false);
    for (int i = 0; i < 300 && !ready(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready()) << "the tiles never arrived";
  }

  void frame() {
    camera_->update(getElapsedMilliseconds());
    engine_->renderFrame(camera_->getState());
  }

  bool hasStacks(int32_t kind) {
    LayerManager* manager = engine_ ? engine_->getLayerManager() : nullptr;
    if (!manager) return false;
    for (auto* s : manager->getRenderStacks())
      if (s->getRenderKind() == kind) return true;
    return false;
  }

  static Vector2<double> world(float tx, float ty) {
    const TileGeoFrame frame(centreTile());
    return {frame.originX + tx * frame.unitSize, frame.originY + ty * frame.unitSize};
  }

  // The screen column through the view's middle, bottom row first.
  std::vector<Pixel> column() {
    std::vector<Pixel> pixels;
    for (int y = 0; y < kSize; ++y) pixels.push_back(gl().readPixel(kSize / 2, y));
    return pixels;
  }

  static bool near(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
  }
  static size_t count(const std::vector<Pixel>& pixels, const Pixel& colour, int tolerance = 3) {
    size_t n = 0;
    for (const Pixel& p : pixels) n += near(p, colour, tolerance);
    return n;
  }

  NullObserver observer_;
  std::unique_ptr<LocalHttpServer> server_;
  std::unique_ptr<MapViewEngine> engine_;
  std::unique_ptr<CameraTransform> camera_;
};

}  // namespace qel::test
