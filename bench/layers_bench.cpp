// Render stacks of a dense city tile built on worker threads, and the frame
// time of a dense city view at level 16 drawn headless on Mesa.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "../tests/MapEngine/ServiceLayer/LayerTestConfig.h"
#include "MCL/util/Environment.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/ServiceLayerGeometryBuilder.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackBuilding.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileGeometry.h"
#include "MapEngine/Tile/TileStack.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "base/AsyncTaskQueues.h"
#include "base/FileSystem.h"
#include "base/TimeUtil.h"
#include "host/HeadlessGLContext.h"
#include "qel/CameraConfig.h"

#include "TileBytes.h"
#include "TileServer.h"

namespace {

using qel::test::TestLayer;

using qel::bench::Bytes;
using qel::bench::circleRing;
using qel::bench::feature;
using qel::bench::stack;

// Blocks of areas with courtyards, a street grid as roads and thin lines.
std::vector<uint8_t> cityTile() {
  // Header of the tile: the layer id comes first and the u16 at the end is the number of stacks,
  // which must match the stack calls below.
  Bytes o;
  o.u32(100), o.u8(2), o.u32(0), o.u16(3);
  // A 50 by 50 grid with a pitch of 320 units. Each ring is 280 units wide, which leaves 40
  // between neighbours; block 51 starts at (330, 330). The last block ends at 15980, inside the
  // tile's 0 to 16383.
  stack(o, 1, 3, 2500, [&](unsigned i) {
    const int x = int(i % 50) * 320 + 10, y = int(i / 50) * 320 + 10;
    feature(o, {circleRing(x + 150, y + 150, 140, 12)}, "kind=" + std::to_string(i % 3));
  });
  // 60 columns by 20 rows of roads with 16 points each. Odd points are shifted by 9 units, so
  // consecutive segments are never collinear and each inner point is a real bend.
  stack(o, 2, 2, 1200, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    for (int k = 0; k < 16; ++k) line.push_back({int(i % 60) * 270 + k * 15, int(i / 60) * 800 + (k % 2) * 9});
    feature(o, {line}, "grade=" + std::to_string(i % 9));
  });
  // 30 columns by 20 rows of straight horizontal lines, 420 units long, set 400 units below the
  // start of each road row.
  stack(o, 3, 2, 600, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    for (int k = 0; k < 8; ++k) line.push_back({int(i % 30) * 540 + k * 60, int(i / 30) * 800 + 400});
    feature(o, {line}, "kind=1");
  });
  return o.b;
}

// The keys are the layer id and the stack codes that cityTile writes. The kind of an area cycles
// through 0, 1 and 2, so the condition matches 833 of the 2500 areas.
const char* kStyles = R"({"100":{
  "1":[{"priority":1,"condition":"$kind == 1","geometry":{"fill":"#d0c8b0","stroke":"#a09080","stroke-width":"1"}},
       {"priority":9,"geometry":{"fill":"#c8d0b0","stroke":"#90a080","stroke-width":"1"}}],
  "2":[{"geometry":{"buffer":"6","stroke-width":"1","fill":"#ffffff","stroke":"#c0c0c0"}}],
  "3":[{"geometry":{"stroke-width":"1","stroke":"#5070a0"}}]}})";

// The default environment serves callers that only build stacks. Default arguments do not apply
// through a function pointer, so measureCityFrames passes both arguments.
std::shared_ptr<qel::ConfigurationData> cityConfiguration(const std::string& url,
                                                          std::shared_ptr<qel::Environment> environment = nullptr) {
  TestLayer layer;
  layer.id = 100;
  layer.stacks = {{1, 0, 1}, {2, 0x200}, {3, 0}};
  layer.tileUrl = url;
  return qel::test::makeConfiguration({layer}, kStyles, {100}, nullptr, std::move(environment));
}

void BM_BuildRenderStacksOfDenseTile(benchmark::State& state) {
  // These statics are initialised once, even when two threads enter together, and are then shared
  // by the threads. The parsed tile and the feature below belong to one thread each.
  static const std::vector<uint8_t> bytes = cityTile();
  static auto config = cityConfiguration("");
  static auto styles = std::make_shared<qel::QELStyleCache>(config, "day:map", 1.0f);
  auto tile = qel::VectorTileData::parse(100, qel::TileID(16, 55884, 25379), bytes.data(), bytes.size());
  auto feature = std::make_shared<qel::ServiceLayerTileFeature>();
  feature->layerType = 1;
  feature->configuration = config;
  feature->styleCache = styles;
  for (auto _ : state) {
    // Each iteration builds the tile data anew from the same parsed tile, so parsing is not part
    // of the result.
    auto data = qel::ServiceLayerTileDataFactory::createTileData(feature, tile);
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));  // tiles
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));  // of the tile the stacks come from
}
// Real time makes the one-thread and two-thread rates comparable: throughput is measured against
// elapsed time, not against processor time.
BENCHMARK(BM_BuildRenderStacksOfDenseTile)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(2)->UseRealTime();

// Reference: a plain copy of the same tile's bytes.
void BM_MemcpyDenseTile(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = cityTile();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    // The copy is never read, so ClobberMemory is needed to make the compiler treat its bytes as
    // used and keep the memcpy.
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpyDenseTile)->Unit(benchmark::kMicrosecond);

// A dense block of building footprints (octagons of 4 to 30 floors) beside the
// city tile's areas and roads.
std::vector<uint8_t> buildingTile(unsigned buildings) {
  Bytes o;
  o.u32(100), o.u8(2), o.u32(0), o.u16(2);
  // The smallest square grid that holds the count. For 3000 buildings the side is 55, the pitch
  // 16000 / 55 = 290 and the radius 116, so footprints are 232 wide with gaps of 58. The count
  // must be at least 1, as a side of 0 would divide by zero.
  const unsigned side = unsigned(std::ceil(std::sqrt(double(buildings))));
  const int pitch = 16000 / int(side);
  stack(o, 4, 3, buildings, [&](unsigned i) {
    const int x = int(i % side) * pitch + 100, y = int(i / side) * pitch + 100;
    const int r = pitch * 2 / 5;
    // The floor count runs through 4 to 30 and starts again every 27 buildings, which mixes low
    // and high walls across the block.
    feature(o, {circleRing(x + r, y + r, r, 8)}, "bd_floor=" + std::to_string(4 + i % 27));
  });
  // A 20 by 20 grid of roads with a pitch of 800, each 600 units long with the same 9 unit zigzag
  // as in the city tile.
  stack(o, 2, 2, 400, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    for (int k = 0; k < 16; ++k) line.push_back({int(i % 20) * 800 + k * 40, int(i / 20) * 800 + (k % 2) * 9});
    feature(o, {line}, "grade=1");
  });
  return o.b;
}

// Stacks 4 and 5 share fill and stroke, so the flat reference differs from the buildings only by
// the wall properties. The tile has no stack 5; its style is applied to the footprints of stack 4.
const char* kBuildingStyles = R"({"100":{
  "2":[{"geometry":{"buffer":"6","stroke-width":"1","fill":"#ffffff","stroke":"#c0c0c0"}}],
  "4":[{"geometry":{"fill":"#d8cfc6","stroke":"#a89f94","stroke-width":"1","model-wall-color":"#c7bcae","model-wall-opacity":"1"}}],
  "5":[{"geometry":{"fill":"#d8cfc6","stroke":"#a89f94","stroke-width":"1"}}]}})";

std::shared_ptr<qel::ConfigurationData> buildingConfiguration(const std::string& url,
                                                              std::shared_ptr<qel::Environment> environment = nullptr) {
  TestLayer layer;
  layer.id = 100;
  layer.stacks = {{2, 0x200}, {4, 0x2, 0, 3}, {5, 0}};  // 5: the same footprints as flat areas
  layer.tileUrl = url;
  return qel::test::makeConfiguration({layer}, kBuildingStyles, {100}, nullptr, std::move(environment));
}

// The cheap reference for a mesh build: the same rings extruded into the same
// vertex layout (position, colour, wall-pattern coordinate and cell per vertex;
// roof and wall triangles; roof and vertical outline edges), written once into
// new buffers reserved from the counts, with no styles, objects or index.
struct PlainExtrusion {
  // The first four arrays run in parallel, one entry per vertex, and indices points into them. The
  // outline has its own vertices and its own numbering.
  std::vector<qel::Vector3<float>> positions;
  std::vector<qel::Color<unsigned char>> colours;
  std::vector<qel::Vector3<float>> patternCoords;
  std::vector<qel::Vector2<float>> cells;
  std::vector<uint32_t> indices;
  std::vector<qel::Vector3<float>> outline;
  std::vector<qel::Color<unsigned char>> outlineColours;
  std::vector<uint32_t> outlineIndices;

  size_t build(const qel::TileStack& footprints, double metresPerUnit) {
    const size_t points = footprints.totalPointCount();
    // Upper bounds per point: one roof vertex plus four for the wall edge that starts there, and
    // three roof indices plus six wall indices. A closed ring of 9 points has 8 edges and needs 9
    // + 32 = 41 vertices, below the 45 reserved, so the arrays do not grow during the build.
    positions.reserve(5 * points);
    colours.reserve(5 * points);
    patternCoords.reserve(5 * points);
    cells.reserve(5 * points);
    indices.reserve(9 * points);
    outline.reserve(2 * points);
    outlineColours.reserve(2 * points);
    outlineIndices.reserve(4 * points);
    const qel::Color<unsigned char> roof{216, 207, 198, 255}, wall{199, 188, 174, 255}, edge{168, 159, 148, 255};
    const qel::Vector2<float> cell(0.25f, 0.5f);
    for (size_t f = 0; f < footprints.featureCount(); ++f) {
      const qel::TileGeometry& g = *footprints.featureAt(f);
      auto it = g.properties().find("bd_floor");
      // Only a value stored as int32_t counts. A missing property or one of another type gives
      // height 0, while 4 floors give 12.
      const int32_t* floors = it != g.properties().end() ? std::get_if<int32_t>(&it->second) : nullptr;
      const float h = floors ? 3.0f * float(*floors) : 0.0f;
      const auto& p = g.points();
      // Taken before the roof vertices are added, because the triangle indices count from the
      // feature's own first point and must be shifted by this base.
      const size_t base = positions.size();
      for (const auto& v : p) {
        positions.emplace_back(v.x, v.y, h);
        colours.push_back(roof);
        patternCoords.emplace_back(0.0f, 0.0f, 0.0f);
        cells.emplace_back(0.0f, 0.0f);
      }
      for (uint16_t i : g.triangleIndices()) indices.push_back(uint32_t(base + i));
      for (const qel::PartRange& part : g.partSizes()) {
        // Both ends of a part are inclusive. Skipping ranges that are reversed or run past the
        // points keeps p[i + 1] valid below; a part with a single point gives no wall.
        if (part.first > part.last || part.last >= p.size()) continue;
        for (size_t i = part.first; i < part.last; ++i) {
          // Each wall gets four vertices of its own instead of sharing corners, since the pattern
          // coordinate restarts at 0 on every edge and a corner would need two values.
          const uint32_t k = uint32_t(positions.size());
          const float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
          // The edge length is scaled to metres for the pattern only; the positions keep tile
          // units in x and y.
          const float u = float(std::sqrt(double(dx) * dx + double(dy) * dy) * metresPerUnit);
          positions.emplace_back(p[i].x, p[i].y, 0.0f);
          positions.emplace_back(p[i].x, p[i].y, h);
          positions.emplace_back(p[i + 1].x, p[i + 1].y, 0.0f);
          positions.emplace_back(p[i + 1].x, p[i + 1].y, h);
          colours.insert(colours.end(), 4, wall);
          // The order follows the positions: foot and top of the start, then foot and top of the
          // end. The second coordinate is h at the foot and 0 at the top, so the pattern is
          // measured down from the roof edge. The third is 1 on walls and 0 on roofs.
          patternCoords.emplace_back(0.0f, h, 1.0f);
          patternCoords.emplace_back(0.0f, 0.0f, 1.0f);
          patternCoords.emplace_back(u, h, 1.0f);
          patternCoords.emplace_back(u, 0.0f, 1.0f);
          cells.insert(cells.end(), 4, cell);
          // Two triangles share the diagonal from k to k + 3 and have the same winding. With k =
          // 100 they are 100, 102, 103 and 100, 103, 101.
          const uint32_t quad[6] = {k, k + 2, k + 3, k, k + 3, k + 1};
          indices.insert(indices.end(), quad, quad + 6);
        }
      }
      const size_t o = outline.size();
      for (size_t i = 0; i < p.size(); ++i) {
        outline.emplace_back(p[i].x, p[i].y, h);
        outline.emplace_back(p[i].x, p[i].y, 0.0f);
        outlineColours.insert(outlineColours.end(), 2, edge);
        // Each point adds a roof vertex at k and its foot at k + 1. From the second point on, a
        // line also joins the roof to the previous point's roof: with o = 0 and i = 1, the lines
        // are 0 to 2 and 2 to 3.
        const uint32_t k = uint32_t(o + 2 * i);
        if (i > 0) {
          outlineIndices.push_back(k - 2);
          outlineIndices.push_back(k);
        }
        outlineIndices.push_back(k);
        outlineIndices.push_back(k + 1);
      }
    }
    return positions.size();
  }
};

// Footprints to extruded meshes (walls, roofs, outlines, R-tree) per second,
// beside the cheap references of the same footprints as flat filled polygons
// (argument 0) and as a plain extrusion into reserved buffers (argument 2).
void BM_BuildingMeshesOfDenseBlock(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = buildingTile(3000);
  static auto config = buildingConfiguration("");
  static auto styles = std::make_shared<qel::QELStyleCache>(config, "day:map", 1.0f);
  auto tile = qel::VectorTileData::parse(100, qel::TileID(16, 55884, 25379), bytes.data(), bytes.size());
  const qel::TileStack* footprints = nullptr;
  // A failed parse leaves tile null, so the loop does not run and the check below reports it. The
  // pointer found here is owned by tile, which must stay alive through the measurement.
  for (size_t i = 0; tile && i < tile->stackCount(); ++i)
    if (tile->stackAt(i)->stackCode() == 4) footprints = tile->stackAt(i).get();
  if (!footprints) {
    state.SkipWithError("the building tile did not parse");
    return;
  }
  auto feature = std::make_shared<qel::ServiceLayerTileFeature>();
  feature->layerType = 1;
  feature->configuration = config;
  feature->styleCache = styles;
  feature->bdaPattern = std::make_shared<qel::BdaPattern>(config, styles);
  // Loaded before the loop, so the first measured build does not pay for the pattern.
  feature->bdaPattern->ensureLoaded();
  const int64_t mode = state.range(0);
  // Mode 0 takes the flat style of stack 5. The plain extrusion of mode 2 does not use the style.
  qel::QELStackStyle* style = styles->findStackStyle(100, mode == 0 ? 5 : 4);
  size_t vertices = 0;
  for (auto _ : state) {
    if (mode == 2) {
      // Fresh buffers per build, as a stack's own arrays are.
      PlainExtrusion plain;
      vertices = plain.build(*footprints, qel::TileGeoFrame(tile->tileId()).unitSize);
      benchmark::DoNotOptimize(plain.positions.data());
      continue;
    }
    // Declared before the stacks that receive its address, so it is destroyed after them.
    qel::ServiceLayerTileData data(tile->tileId(), feature);
    if (mode == 1) {
      qel::ServiceLayerStackBuilding stack(&data);
      stack.bdaPattern = feature->bdaPattern;
      stack.processStack(footprints, nullptr, style);
      // Reset for each build, so the counter reports the vertices of one mesh and not the sum over
      // the iterations.
      vertices = 0;
      for (auto& v : stack.vertexData) vertices += size_t(v->vertexCount);
      benchmark::DoNotOptimize(stack.objects.data());
    } else {
      qel::ServiceLayerStackData stack(&data);
      qel::processPolygonStack(stack, *feature, *footprints, *style);
      vertices = 0;
      for (auto& v : stack.vertexData) vertices += size_t(v->vertexCount);
      benchmark::DoNotOptimize(stack.vertexData.data());
    }
  }
  // All three modes work on the same footprints, so their rates per footprint compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(footprints->featureCount()));  // footprints
  state.counters["vertices"] = double(vertices);
  state.SetLabel(mode == 1 ? "extruded buildings" : mode == 2 ? "reference: plain extrusion" : "reference: flat polygons");
}
BENCHMARK(BM_BuildingMeshesOfDenseBlock)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);


struct NoRedraw : qel::RendererObserver {
  // The loops below draw every frame themselves, so a request for a redraw has nothing to do.
  void requestRender() override {}
};

// Serves the tile, opens a 512 x 512 view at the level and tilt given, loads
// the view's tiles until ready says so, then measures frames that only draw.
template <typename Prepare, typename Ready>
void measureCityFrames(benchmark::State& state, const std::vector<uint8_t>& raw,
                       std::shared_ptr<qel::ConfigurationData> (*makeConfig)(const std::string&,
                                                                             std::shared_ptr<qel::Environment>),
                       int level, int maxTileZoom, float tilt, Prepare&& prepare, Ready&& ready) {
  // size goes in as the buffer's capacity and comes back as the compressed length, to which the
  // string is then cut.
  uLongf size = compressBound(raw.size());
  std::string compressed(size, '\0');
  compress(reinterpret_cast<Bytef*>(&compressed[0]), &size, raw.data(), raw.size());
  compressed.resize(size);
  // Started before the configuration is made, because the tile URL contains its port.
  qel::bench::TileServer server(compressed);
  qel::platform::HeadlessGLContext gl(512, 512);
  if (!gl.valid()) {
    state.SkipWithError("no headless GL context");
    return;
  }
  createAsyncTaskQueues();
  // The streaming manager files what it loads in the disk cache, as in the
  // engine; the cache lives in a folder of its own, removed afterwards.
  char tmpl[] = "/tmp/qel_layers_bench_XXXXXX";
  // Stays empty when mkdtemp fails, and the run is skipped then. The removal at the end therefore
  // works only on a folder made here.
  const std::string dir = mkdtemp(tmpl) ? tmpl : "";
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  auto environment = std::make_shared<qel::Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
  // The cache folder has to be there before the layer databases are opened in it.
  qel::makeDirectories(environment->getDataDirectory(qel::Environment::kTileCacheDir).c_str());
  auto config = makeConfig("http://127.0.0.1:" + std::to_string(server.port()) + "/%u/%u/%u", environment);
  // The disk cache is set up before streaming starts, since loaded tiles are filed in it. The end
  // of the function takes the two down in the opposite order.
  qel::TileDiskCacheManager::create();
  qel::TileDiskCacheManager::GetInstance()->openLayerDatabases(config);
  qel::TileStreamingManager::createInstance()->start(config);
  NoRedraw observer;
  {
    // The inner scope destroys the engine before streaming stops and while the observer it points
    // to still exists.
    qel::MapViewEngine engine(&observer);
    engine.Init(config, 512, 512);
    qel::ViewRenderState* render = engine.getRenderState();
    render->dpi = 160;
    render->densityScale = 1.0f;
    render->tileDBMode = 0;
    // The caller's settings go into the render state before GL is set up and before the first
    // frame.
    prepare(*render);
    engine.initGL();
    engine.resize(512, 512);
    engine.setViewRect(0, 0, 512, 512);
    std::string levels;
    for (int l = 4; l <= 19; ++l) {
      // The tile zoom is capped: with a maxTileZoom of 16, view levels 17 to 19 use zoom 16, while
      // 19 leaves each level with its own zoom.
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) +
                ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) + ",\"zoom\":" + std::to_string(std::min(l, maxTileZoom)) + "}";
    }
    rapidjson::Document doc;
    doc.Parse((R"({"minLevel":4,"maxLevel":19,"vector":{"levels":[)" + levels + "]}}").c_str());
    qel::CameraTransform camera(nullptr);
    camera.setLevelTable(qel::MapScale::parse(doc));
    qel::CameraConfig tilts;
    for (uint32_t l = 0; l < 25; ++l) tilts.setEntry(l, 60.0f);
    camera.setCameraConfig(tilts);
    camera.setViewport(0, 0, 512, 512);
    camera.setScreenCenter(255, 255);
    const qel::TileGeoFrame frame(qel::TileID(16, 55884, 25379));
    // The tile spans units 0 to 16383, so 8191.5 is its middle. This puts the camera over the
    // centre of the tile the build benchmarks also parse.
    camera.setCenter({frame.originX + 8191.5 * frame.unitSize, frame.originY + 8191.5 * frame.unitSize}, false);
    camera.setViewLevel(qel::ViewLevel{uint8_t(level), 0}, false);
    camera.setTiltAngle(tilt, false);
    // Load the view's tiles first; the measured frames only draw.
    for (int i = 0; i < 500; ++i) {
      // Tiles arrive in the background, so drawing is repeated with 10 ms pauses until ready
      // accepts the layers. After 500 passes, at least 5 s of waiting, the measurement starts in
      // any case.
      camera.update(qel::getElapsedMilliseconds());
      engine.renderFrame(camera.getState());
      if (ready(*engine.getLayerManager())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto _ : state) {
      camera.update(qel::getElapsedMilliseconds());
      engine.renderFrame(camera.getState());
      // Waits for the drawing itself, so that a frame's time includes the rendering and not just
      // the submission of its commands.
      glFinish();
    }
    // Read here because the layers belong to the engine, which is gone after this block.
    state.counters["stacks"] = double(engine.getLayerManager()->getRenderStacks().size());
    // GL objects go on the GL thread, before the engine does.
    engine.releaseGL();
  }
  qel::TileStreamingManager::getInstance()->stop();
  qel::TileStreamingManager::destroyInstance();
  qel::TileDiskCacheManager::destroy();
  std::error_code ignored;
  // The overload with an error code reports a failed removal through ignored instead of throwing.
  std::filesystem::remove_all(dir, ignored);
}

size_t stacksOfKind(const qel::LayerManager& manager, int32_t kind) {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (auto* s : manager.getRenderStacks()) n += s->getRenderKind() == kind;
  return n;
}

void BM_FrameOfDenseCityAtLevel16(benchmark::State& state) {
  // A maxTileZoom of 19 leaves the zoom of level 16 uncapped, and a tilt of 0 gives the untilted
  // view. Loading ends once at least nine polygon stacks are there.
  measureCityFrames(state, cityTile(), &cityConfiguration, 16, 19, 0.0f, [](qel::ViewRenderState&) {},
                    [](const qel::LayerManager& m) { return stacksOfKind(m, qel::POLYGON) >= 9; });
}
BENCHMARK(BM_FrameOfDenseCityAtLevel16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace

// The frame time of a tilted (45 degrees) view of the dense building block at
// level 17, with extruded buildings (1) and with the building type set to
// none (0) on the same tiles.
void BM_TiltedFrameOfDenseCity(benchmark::State& state) {
  const int32_t type = state.range(0) != 0 ? 3 : 0;
  // Level 17 with a cap of 16 draws zoom 16 tiles one level closer. The type is captured by value
  // and set through prepare, before the first frame.
  measureCityFrames(state, buildingTile(3000), &buildingConfiguration, 17, 16, 45.0f,
                    [type](qel::ViewRenderState& r) { r.buildingSettings.setShowType(type); },
                    [](const qel::LayerManager& m) { return stacksOfKind(m, qel::BUILDING) >= 1; });
  state.SetLabel(type != 0 ? "with buildings" : "without buildings");
}
// The fixed 30 iterations keep the benchmark library from calling the function again with growing
// counts, which would repeat the whole setup and tile loading.
BENCHMARK(BM_TiltedFrameOfDenseCity)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
