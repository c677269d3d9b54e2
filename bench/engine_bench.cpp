// Engine start to the first frame of a view, and the frame time of a view of
// empty tiles (served on loopback), on a headless GL context with a small
// offline configuration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <zlib.h>

#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ApplicationStyleItem.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/Environment.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "base/FileSystem.h"
#include "base/Log.h"
#include "host/HeadlessGLContext.h"

#include "TileBytes.h"
#include "TileServer.h"

namespace {

using namespace qel;

// The layer's tiles: layer 5 without stacks, as the server sends them.
std::string emptyTile() {
  // The closing u16 is the stack count, zero here. compressBound gives only an upper limit for the
  // buffer; compress writes the real length back into size, and the string is cut to it so that no
  // padding bytes are served.
  qel::bench::Bytes o;
  o.u32(5), o.u8(2), o.u32(0), o.u16(0);
  uLongf size = compressBound(uLong(o.b.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(&z[0]), &size, o.b.data(), uLong(o.b.size()));
  z.resize(size);
  return z;
}

struct BenchConfig {
  std::string dir;
  std::shared_ptr<ConfigurationData> data;
  // This initialiser runs before the constructor body, so the port is already known when the tile
  // URL is built there.
  qel::bench::TileServer server{emptyTile()};

  BenchConfig() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/qel_engine_bench_XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    const std::string json = R"({"layers":[{"id":5,"name":"road","version":"1"}],)"
                             R"("styles":[{"id":"day","code":"day","types":["map"],"version":"1","layers":[5]}],)"
                             R"("properties":{"defaultStyle":"day:map"}})";
    std::shared_ptr<ApplicationConfiguration> app(parseApplicationConfiguration(json.data(), json.size(), {}));
    const std::string styleDir = dir + "/styles";
    makeDirectories(styleDir.c_str());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // createStyleConfiguration is given the folder.
    std::ofstream(styleDir + "/" + app->getStyleItems().front()->getLocalFileName())
        << R"([{"style":"day","type":"map","styles":{"5":{"2":[{"geometry":{"stroke-width":"3"}}]}}}])";
    auto styles = createStyleConfiguration(app, styleDir, false, true, true);

    std::string levels;
    // The scale doubles with each level down from 19: level 19 gets 1000, level 18 gets 2000 and
    // level 4 gets 1000 * 2^15 = 32768000.
    for (int l = 4; l <= 19; ++l) {
      if (!levels.empty()) levels += ",";
      levels += "{\"view\":" + std::to_string(l) + ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) +
                ",\"zoom\":" + std::to_string(l) + "}";
    }
    auto settings = std::make_shared<SettingConfiguration>();
    auto table = std::make_unique<rapidjson::Document>();
    // Parse copies the strings it needs into the document, so the temporary JSON text may die
    // after this call.
    table->Parse(("{\"minLevel\":4,\"maxLevel\":19,\"vector\":{\"levels\":[" + levels + "]}}").c_str());
    settings->store("MAP_LEVEL_CONFIG", std::move(table));

    auto record = std::make_unique<LayerInfoRecord>();
    record->id = 5;
    record->flags = kLayerMapLayer;
    record->type = 1;
    record->tileUrlTemplate = "http://127.0.0.1:" + std::to_string(server.port()) + "/tile/%u/%u/%u.tile";
    std::vector<std::unique_ptr<LayerInfo>> layers;
    layers.push_back(std::make_unique<LayerInfo>(std::move(record)));
    ConfigurationLoaderParams options;
    options.flags = 0x1;  // offline
    options.fullMapDir = dir + "/full";
    auto env = std::make_shared<Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
    makeDirectories((dir + "/data/map_tile").c_str());
    data = std::make_shared<ConfigurationData>(1, options, app, nullptr,
                                               std::make_shared<LayerConfiguration>(std::move(layers)), styles,
                                               settings, env);
  }
  // Draws until the view has its tiles (no request for 100 ms, at most 5 s), so
  // that taking the view down cancels no request in flight.
  void settle(Interface_map* view) const {
    using Clock = std::chrono::steady_clock;
    // The request times are compared as raw steady_clock ticks, so lastRequest() has to count in
    // the same clock and unit.
    const auto start = Clock::now();
    const int64_t quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)).count();
    while (Clock::now() - start < std::chrono::seconds(5)) {
      view->renderScene();
      const int64_t now = Clock::now().time_since_epoch().count();
      // Quiet time counts from the start when no request has come since then, so at least 100 ms
      // pass before the loop can end early. With a last request 40 ms in, it ends once 140 ms have
      // passed.
      const int64_t last = std::max(server.lastRequest(), start.time_since_epoch().count());
      if (now - last > quiet) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~BenchConfig() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};


void BM_EngineStartToFirstFrame(benchmark::State& state) {
  platform::HeadlessGLContext gl(256, 256);
  if (!gl.valid() || !gl.makeCurrent()) {
    state.SkipWithError("no GL context");
    return;
  }
  // Built outside the loop, so that writing the folder and parsing the configuration stay out of
  // the measured time.
  BenchConfig config;
  ConfigurationRoot::get()->setActiveConfigurationData(config.data);
  for (auto _ : state) {
    CNaviController* controller = CNaviController::createInstance();
    controller->loadLevelConfiguration();
    Interface_map* view = controller->createView(256, 256);
    view->initGL();
    view->setScreenSize(256, 256);
    view->renderScene();
    // Waits until the GL work is done; without it the time would cover little more than issuing
    // the commands.
    glFinish();
    // Settling and teardown are not timed. GL resources are released while the context is current
    // and the view still exists, then the view goes before its controller.
    state.PauseTiming();
    config.settle(view);
    view->releaseGL();
    controller->destroyView(view);
    CNaviController::destroyInstance();
    state.ResumeTiming();
  }
  // Clears the active configuration before config leaves scope and takes its folder and server
  // with it.
  ConfigurationRoot::get()->setActiveConfigurationData(nullptr);
}
// The count is fixed because settling adds at least 100 ms of untimed waiting per iteration, 4 s
// over the 40.
BENCHMARK(BM_EngineStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_EmptyViewFrame(benchmark::State& state) {
  platform::HeadlessGLContext gl(256, 256);
  if (!gl.valid() || !gl.makeCurrent()) {
    state.SkipWithError("no GL context");
    return;
  }
  BenchConfig config;
  ConfigurationRoot::get()->setActiveConfigurationData(config.data);
  CNaviController* controller = CNaviController::createInstance();
  controller->loadLevelConfiguration();
  Interface_map* view = controller->createView(256, 256);
  view->initGL();
  view->setScreenSize(256, 256);
  view->renderScene();
  // Lets the first tiles arrive, so that the loop starts from a loaded view.
  config.settle(view);
  double x = 14135678.0;
  for (auto _ : state) {
    // A moving camera, so every frame recomputes its view areas.
    x += 1.0;
    view->mapMoveTo(x, 4518253.0, false);
    view->renderScene();
    glFinish();
  }
  // The camera moved during the loop and may have asked for more tiles, so the view settles again
  // before it is taken down.
  config.settle(view);
  view->releaseGL();
  controller->destroyView(view);
  CNaviController::destroyInstance();
  ConfigurationRoot::get()->setActiveConfigurationData(nullptr);
}
BENCHMARK(BM_EmptyViewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
