// The base map drawn from tiles: a Landscape layer with an area and a road,
// served over a loopback server, streamed, built and drawn headless.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <sys/system_properties.h>
#include "LayerTestConfig.h"
#include "MCL/parser/ResourceConfigurationParser.h"
#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/ResourceParseContext.h"
#include "MapEngine/Camera/SampleLevelTable.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/ExternalRenderer.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/ServiceLayer.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Tile/ServiceTileLruCache.h"
#include "MapEngine/Tile/TileCoverStrategy.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "base/AsyncTaskQueues.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "base/TimeUtil.h"
#include "support/GLTestHarness.h"
#include "support/LocalHttpServer.h"
#include "support/TileWriter.h"

namespace qel::test {
namespace {

constexpr int kSize = 256;
// The one tile with content; the camera is centred on it, and test positions are given in its
// units.
const TileID kTile(16, 55884, 25379);

// Ignores requests for a frame, because renderMap drives the frames itself in a loop.
struct NullObserver : RendererObserver {
  void requestRender() override {}
};

// Area (stencil 1, black outline) and a road with a red casing.
const char* kStyles = R"({"100":{
  "1":[{"geometry":{"fill":"#3366cc","stroke":"#000000","stroke-width":"2"}}],
  "2":[{"geometry":{"buffer":"12","stroke-width":"4","fill":"#ffffff","stroke":"#ff0000"}}],
  "3":[{"icon":{"icon":"PKG:icon","width":"16","height":"16"}}],
  "4":[{"geometry":{"stroke":"#ff00ff","stroke-width":"3"}}]}})";

// A well-formed tile whose layer has no stacks, so the neighbours of the centre tile load normally
// and add nothing to the picture.
std::string emptyTileBytes() {
  const auto compressed = TileWriter::compress(TileWriter::encode(TileWriter::Layer{100, 2, {}}));
  return std::string(compressed.begin(), compressed.end());
}

// Encodes one tile with four stacks, whose ids 1 to 4 are the style keys in kStyles. Positions are
// tile units with y growing downward, so the road at y 4000 lies above the area, which starts at
// 9000. The polygon repeats its first point to close the ring.
std::string tileBytes() {
  using W = TileWriter;
  W::Layer layer{100, 2,
                 {{1, W::kPolygon, {W::Feature({{{4000, 9000}, {12000, 9000}, {12000, 14000}, {4000, 14000}, {4000, 9000}}})}},
                  {2, W::kPolyline, {W::Feature({{{1000, 4000}, {15000, 4000}}})}},
                  {3, W::kPoint, {W::Feature({{{13000, 11500}}})}},
                  // A thin line leaving the view on both sides: drawn clipped, in screen pixels.
                  {4, W::kPolyline, {W::Feature({{{-10000, 7000}, {26000, 7000}}})}}}};
  const auto compressed = W::compress(W::encode(layer));
  return std::string(compressed.begin(), compressed.end());
}

// Runs the chain from server to pixel: renderMap builds an engine and camera and renders until the
// tile has arrived, then pixelAt turns a tile position into a read-back colour. A test can call
// renderMap again once it has closed the engine and destroyed the streaming manager.
class FirstMapTest : public GLTestHarness {
 protected:
  FirstMapTest() : GLTestHarness(kSize, kSize) {}

  void SetUp() override {
    GLTestHarness::SetUp();
    ASSERT_TRUE(gl().valid()) << gl().error();
    const std::string bytes = tileBytes();
    const std::string empty = emptyTileBytes();
    // Level, x and y in the order of the layer's URL template, so the handler can pick out the
    // centre tile by comparing paths.
    const std::string path = "/" + std::to_string(kTile.level) + "/" + std::to_string(kTile.x) + "/" +
                             std::to_string(kTile.y);
    // The strings are captured by value because the handler goes on answering requests after SetUp
    // has returned.
    server_ = std::make_unique<LocalHttpServer>([bytes, empty, path](const ReceivedRequest& r) {
      ScriptedResponse response;
      response.body = r.path == path ? bytes : empty;  // every other tile of the view is empty
      return response;
    });
    createAsyncTaskQueues();
  }

  void TearDown() override {
    // The engine goes first, while the GL context still exists and before the streaming manager is
    // stopped. The null check covers a test that failed before the manager was created.
    closeEngine();
    if (TileStreamingManager* m = TileStreamingManager::getInstance()) m->stop();
    TileStreamingManager::destroyInstance();
    // As at an engine's teardown; the next test's tiles have the same keys.
    getServiceTileLruCache().clear();
    GLTestHarness::TearDown();
  }

  // Releases GL objects before the engine is destroyed. It may be called twice, as the background
  // test does: the second call finds no engine and does nothing.
  void closeEngine() {
    if (engine_) engine_->releaseGL();
    engine_.reset();
  }

  // Builds the view, then renders frames until the tile is drawn (or a few seconds pass).
  // tileZoom is the tile level shown at view level 18.
  void renderMap(bool roadOutline, bool tileGrid, int tileZoom = 16,
                 std::shared_ptr<ResourceConfiguration> resources = nullptr) {
    TestLayer layer;
    layer.id = 100;
    layer.stacks = {{1, 0, 1}, {2, 0x200}, {3, 0x4}, {4, 0}};
    layer.tileUrl = server_->url("/%u/%u/%u");
    auto config = makeConfiguration({layer}, kStyles, {100}, std::move(resources));
    ASSERT_TRUE(config);
    // The manager is a shared instance, started with the same configuration as the engine.
    // TearDown, or a test that renders twice, has to stop and destroy it before the next start.
    TileStreamingManager* streaming = TileStreamingManager::createInstance();
    ASSERT_TRUE(streaming);
    streaming->start(config);

    engine_ = std::make_unique<MapViewEngine>(&observer_);
    ASSERT_TRUE(engine_->Init(config, kSize, kSize));
    ViewRenderState* state = engine_->getRenderState();
    state->dpi = 160;
    // With a scale of 1 the sizes in the styles are screen pixels, which the pixel offsets in the
    // tests rely on.
    state->densityScale = 1.0f;
    state->tileDBMode = 0;
    state->showRoadOutline = roadOutline;
    if (tileGrid) state->properties["debug.showTileGrid"] = "1";
    engine_->initGL();
    // The point icons' atlas: one green image.
    auto icon = std::make_shared<Surface>(GL_RGBA, 8, 8);
    // One solid colour, so enlarging the 8 x 8 image to the 16 x 16 of the style leaves every
    // inner pixel green. The page and image names together form the style's "PKG:icon".
    const uint8_t green[4] = {0, 255, 0, 255};
    icon->fill(green);
    if (TextureBook* book = engine_->getEngineContext()->getTextureBook()) {
      book->getOrCreateImagePage("PKG")->addImage("icon", icon);
    }
    engine_->resize(kSize, kSize);
    engine_->setViewRect(0, 0, kSize, kSize);

    camera_ = std::make_unique<CameraTransform>(nullptr);
    // Levels above 16 still show level-16 tiles, so a tile fills most of the view.
    std::string levels;
    // Each view level halves the scale of the one before it, ending at 1000 for level 19, while
    // the tile level stops at tileZoom. View level 18 thus gets scale 2000 and tile level 16 by
    // default; with tileZoom 0 every view level shows tile level 0.
    for (int l = 4; l <= 19; ++l) {
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) +
                ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) + ",\"zoom\":" + std::to_string(std::min(l, tileZoom)) + "}";
    }
    camera_->setLevelTable(parseLevelTable(R"({"minLevel":4,"maxLevel":19,"vector":{"levels":[)" + levels + "]}}"));
    camera_->setViewport(0, 0, kSize, kSize);
    camera_->setScreenCenter((kSize - 1) / 2, (kSize - 1) / 2);
    const TileGeoFrame frame(kTile);
    // The middle of the tile, in units running from 0 to 16383.
    camera_->setCenter(world(8191.5f, 8191.5f), false);
    camera_->setViewLevel(ViewLevel{18, 0}, false);
    // Tiles arrive asynchronously, so frames repeat until both the area and the road have a stack.
    // With 10 ms between frames, 300 tries give at least three seconds. Another tileZoom never
    // shows the tile with content, so 20 frames are enough there.
    for (int i = 0; i < (tileZoom == 16 ? 300 : 20); ++i) {
      camera_->update(getElapsedMilliseconds());
      engine_->renderFrame(camera_->getState());
      if (drawnStacks() >= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more frame with a fresh camera state; this is the one the tests read back.
    camera_->update(getElapsedMilliseconds());
    engine_->renderFrame(camera_->getState());
  }

  // Text for a failed assertion: how far each layer got with its tiles, and which paths the server
  // was asked for. That separates a tile never requested from one that was requested but not
  // drawn.
  std::string diagnose() {
    std::string text;
    LayerManager* manager = engine_->getLayerManager();
    if (!manager) return "no layer manager";
    text += "layers " + std::to_string(manager->getLayers().size());
    for (const auto& layer : manager->getLayers()) {
      auto cover = layer->getTileCover();
      text += " cover " + std::to_string(cover ? cover->tiles().size() : 0) + " level " +
              std::to_string(cover ? cover->level() : 0) + " current " + std::to_string(layer->getCurrentTiles().size());
    }
    text += " requests";
    for (const auto& r : server_->requests()) text += " " + r.path;
    text += " stacks " + std::to_string(manager->getRenderStacks().size());
    return text;
  }

  // Counts area and road stacks only. The manager also lists fixed stacks that exist without any
  // tile, so the plain list size would not show that the tile has arrived.
  size_t drawnStacks() {
    LayerManager* manager = engine_->getLayerManager();
    if (!manager) return 0;
    size_t n = 0;
    for (auto* s : manager->getRenderStacks()) n += (s->getRenderKind() == POLYGON || s->getRenderKind() == ROAD);
    return n;
  }

  // Scales tile units to world units and adds the tile's origin, so (0, 0) is the tile's origin
  // corner.
  static Vector2<double> world(float tx, float ty) {
    const TileGeoFrame frame(kTile);
    return {frame.originX + tx * frame.unitSize, frame.originY + ty * frame.unitSize};
  }

  // The pixel under a tile point, offset by whole screen pixels (y downward).
  std::array<uint8_t, 4> pixelAt(float tx, float ty, int dx = 0, int dy = 0) {
    Vector2<float> screen;
    EXPECT_TRUE(engine_->getCamera()->worldToScreen(world(tx, ty), screen));
    const int x = int(std::lround(screen.x)) + dx;
    const int y = int(std::lround(screen.y)) + dy;
    // Screen rows count from the top but GL rows from the bottom: screen row 0 is read as row 255.
    return gl().readPixel(x, kSize - 1 - y);
  }

  // Declared before the engine, which is given its address, so it outlives the engine.
  NullObserver observer_;
  std::unique_ptr<LocalHttpServer> server_;
  std::unique_ptr<MapViewEngine> engine_;
  std::unique_ptr<CameraTransform> camera_;
};

const std::array<uint8_t, 4> kClear{247, 243, 230, 255};
const std::array<uint8_t, 4> kFill{0x33, 0x66, 0xcc, 255};
const std::array<uint8_t, 4> kRoad{255, 255, 255, 255};
const std::array<uint8_t, 4> kCasing{255, 0, 0, 255};
const std::array<uint8_t, 4> kOutline{0, 0, 0, 255};

TEST_F(FirstMapTest, AreaRoadAndCasingFromBufferObjects) {
  // Reports SDK 29 and reloads the capabilities, so that this render runs with what they allow
  // there. The property is put back before the first assertion of the test, since a failed one
  // returns at once and would leave the setting to later tests.
  platform::setSystemProperty("ro.build.version.sdk", "29");
  reloadGlCapabilityForTesting();
  renderMap(true, false);
  platform::setSystemProperty("ro.build.version.sdk", "");
  reloadGlCapabilityForTesting();
  ASSERT_GE(drawnStacks(), 2u) << diagnose();
  EXPECT_TRUE(pixelNear(pixelAt(8000, 11500), kFill, 2)) << "area centre";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 4000), kRoad, 2)) << "road body";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 4000, 0, 8), kCasing, 2)) << "casing beside the road";
  EXPECT_TRUE(pixelNear(pixelAt(4000, 11500, -1, 0), kOutline, 40)) << "outline just outside the area";
  EXPECT_TRUE(pixelNear(pixelAt(13000, 11500), {0, 255, 0, 255}, 2)) << "point icon";
  saveFrameIfFailed(gl());
}

TEST_F(FirstMapTest, AreaRoadAndCasing) {
  renderMap(true, false);
  ASSERT_GE(drawnStacks(), 2u) << diagnose();
  // Left of the area, which starts at x 4000, and well below the road, so only the clear colour
  // may show.
  EXPECT_TRUE(pixelNear(pixelAt(2000, 12000), kClear, 2)) << "no content";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 11500), kFill, 2)) << "area centre";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 4000), kRoad, 2)) << "road body";
  // Body 12 px wide, casing 4 px each side: 8 px from the centre line is casing.
  EXPECT_TRUE(pixelNear(pixelAt(8000, 4000, 0, 8), kCasing, 2)) << "casing beside the road";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 4000, 0, -8), kCasing, 2)) << "casing beside the road";
  // Body and casing end 6 + 4 = 10 px from the centre line, so 12 px is past both.
  EXPECT_TRUE(pixelNear(pixelAt(8000, 4000, 0, 12), kClear, 2)) << "beyond the casing";
  // All eleven rows lie within the body's half width of 6 px. The wide tolerance makes this check
  // stricter, because a colour merely close to the casing fails too.
  for (int d = -5; d <= 5; ++d) EXPECT_FALSE(pixelNear(pixelAt(8000, 4000, 0, d), kCasing, 40)) << "body " << d;
  EXPECT_TRUE(pixelNear(pixelAt(4000, 11500, -1, 0), kOutline, 40)) << "outline just outside the area";
  EXPECT_TRUE(pixelNear(pixelAt(13000, 11500), {0, 255, 0, 255}, 2)) << "point icon";
  // The ends of the line lie far outside the tile, yet its middle must survive the clipping. At 3
  // px wide it reaches 1.5 px to each side, so 4 px away is clear again.
  EXPECT_TRUE(pixelNear(pixelAt(8000, 7000), {255, 0, 255, 255}, 2)) << "thin line";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 7000, 0, 4), kClear, 2)) << "beside the thin line";
  // 16 density-independent pixels at the view's density.
  const float half = 8.0f * engine_->getViewContext()->getDensityScale();
  // At a density scale of 1 the half width is 8, which puts the two checks at 4 px, inside the
  // icon, and 10 px, outside it.
  EXPECT_TRUE(pixelNear(pixelAt(13000, 11500, int(half) - 4, 0), {0, 255, 0, 255}, 2)) << "icon width";
  EXPECT_FALSE(pixelNear(pixelAt(13000, 11500, int(half) + 2, 0), {0, 255, 0, 255}, 40)) << "beyond the icon";
  saveFrameIfFailed(gl());
}

TEST_F(FirstMapTest, NoOutlinesWithRoadOutlineOff) {
  renderMap(false, false);
  ASSERT_GE(drawnStacks(), 2u) << diagnose();
  // The switch also governs the area's outline: this pixel is black in the tests that have it on.
  EXPECT_TRUE(pixelNear(pixelAt(4000, 11500, -1, 0), kClear, 2)) << "outline drawn";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 11500), kFill, 2));
  saveFrameIfFailed(gl());
}

// A resource package whose background image is one solid colour.
std::shared_ptr<ResourceConfiguration> backgroundResources(const std::string& root) {
  // Builds the package in a given directory: the parsed text names the image, and a green PNG is
  // then written to the path the package reports for it. Returns null if parsing or writing fails.
  ResourceParseContext context;
  context.resourceRoot = root;
  std::string text = R"({"id":1,"code":"MAP_RESOURCE_DEFAULT","contentType":"Binary",
      "resources":[{"code":"BGIMAGE","properties":{"fileId":"3"}}]})";
  // Parsing happens in place and may alter the text, hence a writable string that lives until the
  // call is done.
  auto package = ResourceConfigurationParser::parseInsitu(context, &text[0]);
  if (!package) return nullptr;
  // The package's directory has to exist before the image can be written into it.
  mkdir(package->getRootDir().c_str(), 0775);
  Surface image(GL_RGBA, 4, 4);
  const uint8_t green[4] = {0, 200, 0, 255};
  image.fill(green);
  if (!writePng(image, package->getItemPath("BGIMAGE").c_str())) return nullptr;
  ResourcePackageMap packages;
  packages["MAP_RESOURCE_DEFAULT"] = package;
  return std::make_shared<ResourceConfiguration>(std::move(packages));
}

TEST_F(FirstMapTest, TileBackgroundFillsTilesButNotALevelZeroTile) {
  char tmpl[] = "/tmp/qel_bgimage_XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  auto resources = backgroundResources(tmpl);
  ASSERT_TRUE(resources);
  renderMap(true, false, 16, resources);
  ASSERT_GE(drawnStacks(), 2u) << diagnose();
  EXPECT_TRUE(pixelNear(pixelAt(2000, 12000), {0, 200, 0, 255}, 2)) << "background image under the tile";
  EXPECT_TRUE(pixelNear(pixelAt(8000, 11500), kFill, 2));
  saveFrameIfFailed(gl(), "_level16");
  // The second render creates its own engine and streaming manager, so the first pair is taken
  // down here in the order TearDown uses.
  closeEngine();
  TileStreamingManager::getInstance()->stop();
  TileStreamingManager::destroyInstance();
  // The same resources with tile level 0 for every view level: the centre must keep the clear
  // colour although a background image is available.
  renderMap(true, false, 0, resources);
  EXPECT_TRUE(pixelNear(gl().readPixel(kSize / 2, kSize / 2), kClear, 2)) << "level-0 placeholder drawn";
  saveFrameIfFailed(gl(), "_level0");
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST_F(FirstMapTest, TileGridWithDebugSwitch) {
  renderMap(true, true);
  ASSERT_GE(drawnStacks(), 2u) << diagnose();
  // The tile's west edge, away from the area and the road.
  EXPECT_TRUE(pixelNear(pixelAt(0, 12000), {0, 0, 255, 255}, 40)) << "grid line";
  EXPECT_TRUE(pixelNear(pixelAt(2000, 12000), kClear, 2));
  saveFrameIfFailed(gl());
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// Keeps the phase of each draw call in the order of the calls and draws nothing itself.
struct PhaseRecorder : ExternalRenderer {
  void draw(int phase, int) override { phases.push_back(phase); }
  std::vector<int> phases;
};

class LayerManagerHooksTest : public GLTestHarness {};

TEST_F(LayerManagerHooksTest, FixedStacksDrawTheHooksInPassOrder) {
  auto view = std::make_shared<ViewContext>(std::make_shared<QELShaderManager>(), nullptr);
  // The manager must draw into the harness's framebuffer, since that is where the pixel is read
  // from.
  view->setDefaultFramebuffer(static_cast<int32_t>(gl().framebuffer()));
  LayerManager manager(view, nullptr);
  auto recorder = std::make_shared<PhaseRecorder>();
  // The hooks are handed over before the stacks are built and updated, and rendering comes last.
  manager.initRenderers({recorder});
  manager.build();
  manager.update();
  std::vector<int32_t> passes;
  for (auto* s : manager.getRenderStacks()) passes.push_back(s->drawOrder());
  // No tile layer is present, so these are the fixed stacks alone, in rising order with gaps
  // between the numbers.
  EXPECT_EQ(passes, (std::vector<int32_t>{1, 5, 6, 7, 8, 9, 11, 13, 14, 15}));
  manager.render();
  // Each phase comes exactly once and in rising order. There are ten stacks but nine phases, so
  // the two lists do not pair up one to one.
  EXPECT_EQ(recorder->phases, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The fixed stacks alone leave the clear colour.
  EXPECT_TRUE(pixelNear(gl().readPixel(32, 32), kClear, 1));
}

}  // namespace
}  // namespace qel::test
