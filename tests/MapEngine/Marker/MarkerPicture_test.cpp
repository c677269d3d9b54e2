// Every marker kind of this set drawn headless over an empty map: a ground
// image, a circle, a point icon, a point text and a popup, probed at their pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/Camera/SampleLevelTable.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/CircleMaskItem.h"
#include "MapEngine/Marker/CircleObjectData.h"
#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerGround.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerLocation.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Marker/MarkerPolygon.h"
#include "MapEngine/Marker/MarkerPolyline.h"
#include "MapEngine/Marker/MarkerPopup.h"
#include "MapEngine/Marker/MarkerRenderer.h"
#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Marker/MaskBlendSupport.h"
#include "MapEngine/Marker/MaskRenderGroup.h"
#include "MapEngine/Marker/OBJModel.h"
#include "MapEngine/Marker/PolygonMaskItem.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/LayerTestConfig.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/POIRenderHelper.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Texture/RenderTarget.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "base/TimeUtil.h"
#include "qel/CameraConfig.h"
#include "support/GLTestHarness.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// The view is square and this many pixels wide; the probe coordinates of the tests below are
// chosen for it.
constexpr int kSize = 128;
using Pixel = std::array<uint8_t, 4>;
// Tests that need readable text skip themselves when this file cannot be read.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The tests draw each frame themselves through frame(), so requests for one can be ignored.
struct NullObserver : RendererObserver {
  void requestRender() override {}
};

// Fills the image by repeating the first bits / 8 bytes of the colour, with rows packed tightly: a
// 4 by 4 image of 24 bits has a stride of 12 and 48 bytes. The colour must hold at least as many
// bytes as one pixel takes.
std::shared_ptr<MarkerImage> imageOf(uint16_t w, uint16_t h, uint16_t bits, const uint8_t* rgba) {
  auto image = std::make_shared<MarkerImage>();
  image->width = w;
  image->height = h;
  image->bitsPerPixel = bits;
  const uint32_t bytes = bits / 8;
  image->stride = w * bytes;
  image->pixels.resize(static_cast<size_t>(image->stride) * h);
  for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = rgba[i % bytes];
  return image;
}

// Brings up the whole engine over an empty map, with a camera of its own, and offers helpers that
// place markers by screen pixel. One dp is one pixel here, so the sizes in marker options can be
// compared directly with probed pixels.
class MarkerPictureTest : public GLTestHarness {
 protected:
  MarkerPictureTest() : GLTestHarness(kSize, kSize) {}

  void SetUp() override {
    GLTestHarness::SetUp();
    ASSERT_TRUE(gl().valid()) << gl().error();
    startTextRenderer();
    // A style whose one layer is not a service layer: the map stays empty.
    TestLayer layer;
    layer.id = 100;
    layer.flags = 0;
    config_ = makeConfiguration({layer}, "{}", {100});
    ASSERT_TRUE(config_);
    engine_ = std::make_unique<MapViewEngine>(&observer_);
    ASSERT_TRUE(engine_->Init(config_, kSize, kSize));
    ViewRenderState* state = engine_->getRenderState();
    // 160 dpi at density 1 makes one dp one pixel.
    state->dpi = 160;
    state->densityScale = 1.0f;
    engine_->initGL();
    engine_->resize(kSize, kSize);
    engine_->setViewRect(0, 0, kSize, kSize);
    camera_ = std::make_unique<CameraTransform>(nullptr);
    std::string levels;
    // Each level halves the scale of the one before: 1000 at level 19, 8000 at level 16, where the
    // tests run. The table is written out as JSON because the camera takes its levels through the
    // parser.
    for (int l = 4; l <= 19; ++l) {
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) +
                ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) + ",\"zoom\":" + std::to_string(l) + "}";
    }
    camera_->setLevelTable(parseLevelTable(R"({"minLevel":4,"maxLevel":19,"vector":{"levels":[)" + levels + "]}}"));
    camera_->setViewport(0, 0, kSize, kSize);
    // Integer division puts the centre at pixel 63, so a marker placed at 64 stands one pixel
    // beside it.
    camera_->setScreenCenter((kSize - 1) / 2, (kSize - 1) / 2);
    camera_->setCenter({14135678.0, 4518253.0}, false);
    camera_->setViewLevel(ViewLevel{16, 0}, false);
    // The first frame hands the camera's state to the engine. worldAt() asks the engine and not
    // the camera, so markers can be placed by screen pixel from here on.
    frame();
  }

  // Runs also when SetUp stopped early, hence the null checks. GL objects are released while the
  // harness still holds its context, and the harness itself goes last.
  void TearDown() override {
    if (engine_) engine_->releaseGL();
    engine_.reset();
    if (TextRenderer* renderer = TextRenderer::getInstance()) renderer->finalize();
    TextRenderer::destroyInstance();
    GLTestHarness::TearDown();
  }

  // Marker texts are measured and drawn on the text renderer's thread; without
  // the font file it runs fontless and texts never become ready.
  void startTextRenderer() {
    // Only remembered here; the renderer is started either way, and the text tests look at the
    // flag.
    hasFont_ = access(kFont, R_OK) == 0;
    auto package = std::make_shared<ResourcePackage>("/tmp", 4, "FONTS", "fonts", "1", kPackageData);
    auto record = std::make_unique<ResourceItemRecord>();
    record->fullPath = kFont;
    record->code = "VRLFONT";
    package->addResource(std::make_shared<ResourceItem>(std::move(record)));
    ResourcePackageMap packages;
    packages["FONTS"] = package;
    TextRenderer* renderer = TextRenderer::createInstance();
    renderer->finalize();
    renderer->initialize(std::make_shared<ConfigurationData>(
        1, ConfigurationLoaderParams{}, nullptr, std::make_shared<ResourceConfiguration>(std::move(packages)), nullptr,
        nullptr, nullptr, nullptr));
  }

  // The camera is updated first because the engine draws from the state that this update computes.
  // A camera setter called by a test therefore shows from the next frame on.
  void frame() {
    camera_->update(getElapsedMilliseconds());
    engine_->renderFrame(camera_->getState());
  }
  // Answers for the camera of the last frame. After a camera change a test has to draw a frame
  // before the result refers to the new view.
  Vector2<double> worldAt(int x, int y) { return engine_->screenToWorld(x, y); }
  // A black 16-pixel text marker "HWMH" at screen point (x, y), without fading.
  std::shared_ptr<MarkerPoint> addTextMarker(int x, int y) {
    // The level range 0 to 25 spans the levels used here, so the marker is not hidden by the zoom.
    // The same range is set on the other markers of these tests.
    auto o = std::make_unique<MarkerPointOptions>();
    o->position = worldAt(x, y);
    o->renderType = 1;  // text only
    o->text = "HWMH";
    o->textFillColor = Color<unsigned char>{0, 0, 0, 255};
    o->fontSize = 16.0f;
    o->animationEnabled = false;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    auto point = std::make_shared<MarkerPoint>(markers(), std::move(o));
    EXPECT_TRUE(markers()->addMarker(point));
    return point;
  }
  // Draws frames until the marker's text is ready (at most 20 seconds).
  bool drawUntilReady(MarkerPoint& point) {
    // The text comes from another thread, so readiness can only be polled. At least one frame is
    // drawn before the first look, because the POI object may not exist until then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    POIObjectData* poi = nullptr;
    do {
      frame();
      poi = point.getPoiObject();
    } while (!(poi && poi->isReady()) && std::chrono::steady_clock::now() < deadline);
    return poi && poi->isReady();
  }
  // A last level (23) deep enough that 12 px are less than one world unit, shown.
  void zoomBelowOneUnitPerTwelvePixels() {
    // Levels 4 to 22 keep the usual halving, which would give 62.5 at level 23; the scale of 10
    // there makes the last step much deeper. The closing frame makes worldAt() measure at the new
    // zoom.
    std::string levels;
    for (int l = 4; l <= 23; ++l) {
      const double scale = l == 23 ? 10.0 : std::ldexp(1000.0, 19 - l);
      levels += std::string(levels.empty() ? "" : ",") + "{\"view\":" + std::to_string(l) +
                ",\"scale\":" + std::to_string(scale) + ",\"zoom\":" + std::to_string(l) + "}";
    }
    camera_->setLevelTable(parseLevelTable(R"({"minLevel":4,"maxLevel":23,"vector":{"levels":[)" + levels + "]}}"));
    camera_->setViewLevel(ViewLevel{23, 0}, false);
    frame();
  }
  // Screen pixel (y downward).
  Pixel pixel(int x, int y) { return gl().readPixel(x, kSize - 1 - y); }
  MarkerManager* markers() { return engine_->getEngineContext()->getMarkerManager(); }
  ViewContext* view() { return engine_->getViewContext().get(); }

  // Stretches a 4 by 4 red image over the pixels 8 to 40 in both directions. corner1 is the lower
  // left corner on screen and corner2 the upper right, so that both world coordinates grow from
  // the first to the second.
  std::shared_ptr<MarkerGround> addGround(uint16_t bits) {
    const uint8_t red[4] = {255, 0, 0, 255};
    auto options = std::make_unique<MarkerGroundOptions>();
    options->image = imageOf(4, 4, bits, red);
    options->corner1 = worldAt(8, 40);
    options->corner2 = worldAt(40, 8);
    options->minViewLevel = 0;
    options->maxViewLevel = 25;
    auto ground = std::make_shared<MarkerGround>(markers(), std::move(options));
    EXPECT_TRUE(markers()->addMarker(ground));
    return ground;
  }

  // The radius is given in pixels and turned into world units by measuring the same distance along
  // x at the centre. That holds for the untilted camera used here. A radius of 0 pixels gives
  // exactly 0. Without a stroke the disc has a single colour.
  std::shared_ptr<MarkerCircle> addCircle(int cx, int cy, int radiusPx, bool touchable) {
    auto options = std::make_unique<MarkerCircleOptions>();
    options->center = worldAt(cx, cy);
    options->radius = static_cast<float>(worldAt(cx + radiusPx, cy).x - options->center.x);
    options->fillColor = Color<unsigned char>{0, 0, 255, 255};
    options->strokeWidth = 0.0f;
    options->touchable = touchable;
    options->minViewLevel = 0;
    options->maxViewLevel = 25;
    auto circle = std::make_shared<MarkerCircle>(markers(), std::move(options));
    EXPECT_TRUE(markers()->addMarker(circle));
    return circle;
  }

  // The engine keeps a pointer to the observer, so the observer is declared first and destroyed
  // after the engine.
  NullObserver observer_;
  bool hasFont_ = false;
  std::shared_ptr<ConfigurationData> config_;
  std::unique_ptr<MapViewEngine> engine_;
  std::unique_ptr<CameraTransform> camera_;
};

// The colour of the map where nothing is drawn; probes compare with it to show that a marker does
// not reach a pixel.
const Pixel kClear{247, 243, 230, 255};

// Remembers the last reported hit, so that a test can tell which marker answered and with what
// properties. An id of 0 stands for no report: tests that look for a miss set lastId back to 0
// before the tap.
struct RecordingListener : MapViewCallback {
  bool onHitObject(int32_t, int32_t id, const HitRecord& record, bool*, double, double) override {
    lastId = id;
    last = record;
    return true;
  }
  bool onHitCalloutPopup(int32_t, int32_t, const HitRecord&, double, double) override { return false; }
  void onCameraChanged(uint32_t, const CameraChangeRecord*) override {}
  void onCameraAnimationBegan() override {}
  void onCameraAnimationEnded() override {}
  int32_t lastId = 0;
  HitRecord last;
};

// One marker in each quarter of the view, far enough apart that each probe can meet only one of
// them.
TEST_F(MarkerPictureTest, EachKindDrawsAtItsPlace) {
  addGround(32);
  // The disc covers y from 80 to 112, so the probe at 118 further down lies outside it.
  addCircle(96, 96, 16, false);

  const uint8_t green[4] = {0, 255, 0, 255};
  auto pointOptions = std::make_unique<MarkerPointOptions>();
  pointOptions->position = worldAt(96, 24);
  pointOptions->image = imageOf(8, 8, 32, green);
  pointOptions->reuseIdentifier = "green";
  pointOptions->iconSize = Vector2<float>(16.0f, 16.0f);
  pointOptions->animationEnabled = false;
  pointOptions->minViewLevel = 0;
  pointOptions->maxViewLevel = 25;
  ASSERT_TRUE(markers()->addMarker(std::make_shared<MarkerPoint>(markers(), std::move(pointOptions))));

  const uint8_t yellow[4] = {255, 255, 0, 255};
  auto popupOptions = std::make_unique<MarkerPopupOptions>();
  popupOptions->position = worldAt(24, 100);
  popupOptions->image = imageOf(8, 8, 32, yellow);
  popupOptions->reuseIdentifier = "yellow";
  popupOptions->iconSize = Vector2<float>(16.0f, 16.0f);
  popupOptions->animationEnabled = false;
  popupOptions->minViewLevel = 0;
  popupOptions->maxViewLevel = 25;
  ASSERT_TRUE(markers()->addMarker(std::make_shared<MarkerPopup>(markers(), std::move(popupOptions))));

  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(pixelNear(pixel(24, 24), {255, 0, 0, 255}, 3)) << "ground";
  EXPECT_TRUE(pixelNear(pixel(96, 96), {0, 0, 255, 255}, 3)) << "disc";
  EXPECT_TRUE(pixelNear(pixel(96, 24), {0, 255, 0, 255}, 3)) << "point icon";
  // The popup hangs above its point (anchor at its bottom centre).
  EXPECT_TRUE(pixelNear(pixel(24, 92), {255, 255, 0, 255}, 3)) << "popup";
  EXPECT_TRUE(pixelNear(pixel(64, 64), kClear, 3)) << "empty map between them";
  EXPECT_TRUE(pixelNear(pixel(96, 118), kClear, 3)) << "outside the disc";
  saveFrameIfFailed(gl());
}

// Accepts the dark core of black glyphs and their darker edge pixels. The white stroke and the
// bright map colour lie far above the limit.
bool isInk(const Pixel& p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; }

// Checks two things against each other: the box that the POI object reports, and the pixels that
// are really dark.
TEST_F(MarkerPictureTest, PointTextDrawsInItsBoxCentredOnThePoint) {
  if (!hasFont_) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  auto point = addTextMarker(64, 64);
  ASSERT_TRUE(drawUntilReady(*point)) << "the marker's text never became ready";
  POIObjectData* poi = point->getPoiObject();
  frame();

  const ScreenBounds box = poi->getScreenRect();
  // An empty or collapsed box would also be centred on the point, so its size is checked before
  // its position.
  ASSERT_GT(box.maxX - box.minX, 16.0f);
  ASSERT_GT(box.maxY - box.minY, 6.0f);
  EXPECT_NEAR((box.minX + box.maxX) / 2, 64.0f, 1.5f);
  EXPECT_NEAR((box.minY + box.maxY) / 2, 64.0f, 1.5f);

  // Ink inside the box, on both halves of the word; none outside it (the
  // white stroke and edge smoothing may spill a pixel or two).
  int inkLeft = 0, inkRight = 0, inkOutside = 0;
  const float margin = 2.0f;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // The whole frame is scanned and not only the box, since ink in a wrong place would
      // otherwise go unseen.
      if (!isInk(pixel(x, y))) continue;
      const bool inside = x >= box.minX - margin && x <= box.maxX + margin && y >= box.minY - margin &&
                          y <= box.maxY + margin;
      if (!inside) ++inkOutside;
      else if (x < 64) ++inkLeft;
      else ++inkRight;
    }
  }
  // Ink on both sides of the middle shows that the word is drawn across its box and not cut off or
  // pushed to one side.
  EXPECT_GT(inkLeft, 8);
  EXPECT_GT(inkRight, 8);
  EXPECT_EQ(inkOutside, 0);
  EXPECT_TRUE(pixelNear(pixel(64, 20), kClear, 3)) << "empty map above the text";
  saveFrameIfFailed(gl());
}

// A text marker that moves keeps its rendered text: the frame right after the
// move draws the text at its new place. A new text is rendered anew.
TEST_F(MarkerPictureTest, MovedPointTextStaysDrawn) {
  if (!hasFont_) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  auto point = addTextMarker(32, 64);
  ASSERT_TRUE(drawUntilReady(*point)) << "the marker's text never became ready";
  // Counts dark pixels in a window 52 wide and 40 high. Around 32 it covers x from 6 to 57, around
  // 96 from 70 to 121, so the two windows share no pixel and old text cannot be taken for new.
  auto inkAround = [&](int cx) {
    int ink = 0;
    for (int y = 44; y < 84; ++y) {
      for (int x = cx - 26; x < cx + 26; ++x) ink += isInk(pixel(x, y)) ? 1 : 0;
    }
    return ink;
  };
  frame();
  ASSERT_GT(inkAround(32), 16);

  // Only one frame follows the move. Waiting for readiness here would hide a label that was reset
  // and rendered a second time.
  point->setPosition(worldAt(96, 64).x, worldAt(96, 64).y);
  frame();
  EXPECT_TRUE(point->getPoiObject()->isReady()) << "the move reset the label";
  EXPECT_GT(inkAround(96), 16) << "no text at the new place in the frame after the move";
  EXPECT_EQ(inkAround(32), 0) << "text left at the old place";

  point->setText("MH");
  frame();
  // The label carries the new string right after the next frame, while its picture may still be on
  // the way; that is waited for separately below.
  ASSERT_TRUE(point->getPoiObject() && point->getPoiObject()->label);
  EXPECT_EQ(point->getPoiObject()->label->text1.text, "MH");
  ASSERT_TRUE(drawUntilReady(*point)) << "the new text never became ready";
  saveFrameIfFailed(gl());
}

// Only images of 24 and 32 bits become a texture. With 8 or 16 bits the render object is still
// made and prepared, but its texture stays 0.
TEST_F(MarkerPictureTest, GroundImageBitDepths) {
  const uint8_t red[4] = {255, 0, 0, 255};
  struct Case {
    uint16_t bits;
    bool uploaded;
  };
  for (const Case c : {Case{8, false}, Case{16, false}, Case{24, true}, Case{32, true}}) {
    auto options = std::make_unique<MarkerGroundOptions>();
    options->image = imageOf(4, 4, c.bits, red);
    // The marker is never given to the manager, so the test walks its render object through
    // create, synchronize, prepare and release by hand.
    MarkerGround ground(markers(), std::move(options));
    std::unique_ptr<MarkerRenderObjectData> ro(ground.createRenderObject(view()));
    ro->synchronize(ground);
    ro->prepare(view(), 0);
    EXPECT_EQ(static_cast<MarkerGroundRenderObjectData*>(ro.get())->getTexture() != 0, c.uploaded) << c.bits << " bits";
    ro->releaseGL();
  }
}

TEST_F(MarkerPictureTest, GroundTextureGoesWithARenderObjectThatWasNeverReleased) {
  const uint8_t red[4] = {255, 0, 0, 255};
  auto options = std::make_unique<MarkerGroundOptions>();
  options->image = imageOf(4, 4, 32, red);
  MarkerGround ground(markers(), std::move(options));
  std::unique_ptr<MarkerRenderObjectData> ro(ground.createRenderObject(view()));
  ro->synchronize(ground);
  ro->prepare(view(), 0);
  const GLuint texture = static_cast<MarkerGroundRenderObjectData*>(ro.get())->getTexture();
  ASSERT_NE(texture, 0u);
  // GL reports a name as a texture only once it has been bound, so this shows that the texture
  // really exists before its removal is checked.
  ASSERT_TRUE(glIsTexture(texture));
  // The destructor alone has to delete the texture. The GL context is current here, which it needs
  // for that.
  ro.reset();  // no releaseGL before it goes
  EXPECT_FALSE(glIsTexture(texture));
}

// The disc is hit 15 pixels from its centre and missed at 25, with a radius of 20. The comparison
// is strict: for the dot even a tap on the centre has distance 0, which is not less than 0.
TEST_F(MarkerPictureTest, CircleHitIsStrictlyInsideTheRawRadius) {
  auto disc = addCircle(64, 64, 20, true);
  auto dot = addCircle(20, 20, 0, true);
  frame();
  EXPECT_TRUE(markers()->pick(view(), 64, 64));
  EXPECT_TRUE(markers()->pick(view(), 64 + 15, 64));
  EXPECT_FALSE(markers()->pick(view(), 64 + 25, 64));
  // Radius 0: collected (its render object exists) but never hit.
  EXPECT_NE(dot->getRenderObject(), nullptr);
  EXPECT_FALSE(markers()->pick(view(), 20, 20));
  // A removed marker stops answering at once.
  markers()->removeMarker(*disc);
  // No frame is drawn between the removal and this tap, so the answer cannot depend on the next
  // collection.
  EXPECT_FALSE(markers()->pick(view(), 64, 64));
}

// Random layouts of overlapping circles (touchable or not, ties in render
// order and priority, radius 0) with ground markers among them; some circles
// move or are removed after the frame. Each tap must report the marker that
// the per-marker test finds first in tap order: render order descending,
// priority ascending, newest first.
TEST_F(MarkerPictureTest, TapReportsTheFirstMarkerThePerMarkerTestHits) {
  // The expected answer comes from asking each marker's own hitTest in tap order, so the test
  // holds whatever shortcuts pick() takes to find its candidates.
  auto listener = std::make_shared<RecordingListener>();
  engine_->getEngineContext()->getPickerManager()->setListener(listener);
  for (const unsigned seed : {1u, 7u, 42u, 1234u, 99991u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Layout, changes and taps are drawn from one generator, so the seed named in the trace
    // repeats a failing round with the same standard library. The order of the calls matters: an
    // extra one shifts everything after it.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    struct Placed {
      // Order and priority are kept beside the marker, so the expected tap order is worked out
      // without reading them back.
      std::shared_ptr<Marker> marker;
      int order;
      float priority;
      int cx, cy, r;  // circles only; ground markers have r = -1
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 60; ++i) {
      const int order = uniform(0, 2);
      const float priority = static_cast<float>(uniform(0, 1));
      std::shared_ptr<Marker> marker;
      int cx = uniform(20, kSize - 20), cy = uniform(20, kSize - 20), r = -1;
      // Every fifth marker is a ground image, which makes 12 of them among 48 circles.
      if (i % 5 == 4) {
        marker = addGround(32);
        const Vector2<double> a = worldAt(cx - 10, cy + 10), b = worldAt(cx + 10, cy - 10);
        // The helper places all ground images on the same spot; this moves each to its own square
        // of 20 pixels around the drawn centre.
        static_cast<MarkerGround&>(*marker).setBounds(a.x, a.y, b.x, b.y);
        marker->setTouchable(uniform(0, 3) != 0);
      } else {
        // One circle in five has radius 0 and must never be reported, though taps are aimed at its
        // centre.
        r = uniform(0, 4) == 0 ? 0 : uniform(3, 40);
        marker = addCircle(cx, cy, r, uniform(0, 3) != 0);
      }
      marker->setRenderOrder(order);
      marker->setShowPriority(priority);
      placed.push_back({marker, order, priority, cx, cy, r});
    }
    frame();
    // Changes after the frame: moved and resized circles, a removed one.
    for (Placed& p : placed) {
      auto* circle = dynamic_cast<MarkerCircle*>(p.marker.get());
      // About one circle in six is changed, and no frame follows before the taps. The new radius
      // is 5 pixels more than p.r, which keeps the old value, so the rim taps chosen later lie
      // inside the changed discs.
      if (!circle || uniform(0, 5) != 0) continue;
      p.cx = uniform(20, kSize - 20);
      p.cy = uniform(20, kSize - 20);
      const Vector2<double> c = worldAt(p.cx, p.cy);
      circle->setPosition(c.x, c.y);
      circle->setRadius(static_cast<float>(worldAt(p.cx + p.r + 5, p.cy).x - c.x));
    }
    // Index 3 is always a circle, since only indexes 4, 9, 14 and so on are ground images. The
    // list still holds the marker, so its id stays readable and the search below can skip it.
    markers()->removeMarker(*placed[3].marker);
    const int32_t removedId = placed[3].marker->getId();

    std::vector<const Placed*> tapOrder;
    for (const Placed& p : placed) tapOrder.push_back(&p);
    // The stable sort leaves equal keys in the order of insertion, oldest first. Newest first is
    // reached in the next step, which turns each run round: A, B with equal keys becomes B, A.
    std::stable_sort(tapOrder.begin(), tapOrder.end(), [](const Placed* a, const Placed* b) {
      if (a->order != b->order) return a->order > b->order;
      return a->priority < b->priority;
    });
    // Newest first within equal keys: reverse each run of equal keys.
    for (size_t begin = 0; begin < tapOrder.size();) {
      size_t end = begin;
      // A run ends where order or priority changes. Starting end at begin makes each run at least
      // one entry long, so the outer loop moves on.
      while (end < tapOrder.size() && tapOrder[end]->order == tapOrder[begin]->order &&
             tapOrder[end]->priority == tapOrder[begin]->priority)
        ++end;
      std::reverse(tapOrder.begin() + static_cast<long>(begin), tapOrder.begin() + static_cast<long>(end));
      begin = end;
    }

    std::vector<std::pair<int, int>> taps;
    // Each round has 80 random taps and three for each of the 48 circles, 224 in all. Rim taps may
    // lie beyond the right edge of the view, which is fine for a comparison of two answers.
    for (int i = 0; i < 80; ++i) taps.emplace_back(uniform(0, kSize - 1), uniform(0, kSize - 1));
    // Centres and the pixels on and just inside each circle's rim.
    for (const Placed& p : placed) {
      if (p.r < 0) continue;
      taps.emplace_back(p.cx, p.cy);
      taps.emplace_back(p.cx + p.r, p.cy);
      taps.emplace_back(p.cx + p.r - 1, p.cy);
    }
    for (const auto& [x, y] : taps) {
      SCOPED_TRACE("tap " + std::to_string(x) + "," + std::to_string(y));
      int32_t expected = 0;
      for (const Placed* p : tapOrder) {
        // Markers that may not be touched are passed over, so a touchable one beneath them can
        // still be hit.
        if (p->marker->getId() == removedId || !p->marker->getOptions().touchable) continue;
        if (p->marker->hitTest(view(), x, y)) {
          expected = p->marker->getId();
          break;
        }
      }
      // Without this reset a miss would show the id of the tap before.
      listener->lastId = 0;
      EXPECT_EQ(markers()->pick(view(), x, y), expected != 0);
      EXPECT_EQ(listener->lastId, expected);
    }
    // The marker taken out earlier is removed a second time here, so a repeated removal has to be
    // tolerated. The frame afterwards gives the next seed an empty map.
    for (const Placed& p : placed) markers()->removeMarker(*p.marker);
    frame();
  }
}

TEST_F(MarkerPictureTest, CircleRadiusLabelAndStyle) {
  auto circle = addCircle(64, 64, 20, false);
  // The fraction is cut off and not rounded: 1234.9 is labelled "1234 m".
  circle->setRadius(1234.9f);
  circle->setVisibleRadius(true);
  circle->setStrokeWidth(2.0f);
  frame();
  auto* ro = static_cast<MarkerCircleRenderObject*>(circle->getRenderObject());
  ASSERT_TRUE(ro && ro->getCircle());
  CircleObjectData* object = ro->getCircle();
  ASSERT_NE(object->getRadiusLabel(), nullptr);
  EXPECT_EQ(object->getRadiusLabel()->text1.text, "1234 m");
  EXPECT_FLOAT_EQ(object->strokeColor[3], 153.0f / 255.0f);  // the stroke colour once the width is not 0
  // The square is taken in float and only then widened. Squaring in double would give a slightly
  // different expected value.
  EXPECT_FLOAT_EQ(object->getArea(), float(double(1234.9f * 1234.9f) * 3.14159265358979323846));
  // A new centre with the same radius keeps the label.
  POILabel* label = object->getRadiusLabel();
  // Moving the centre by one world unit changes the geometry but not the text, so the same label
  // object must still be there.
  circle->setPosition(circle->circleOptions().center.x + 1.0, circle->circleOptions().center.y);
  frame();
  EXPECT_EQ(object->getRadiusLabel(), label);
  // With no width the stroke takes the fill colour, the counterpart of the check on the alpha
  // above.
  circle->setStrokeWidth(0.0f);
  frame();
  EXPECT_EQ(object->strokeColor, object->fillColor);
}

// Whole metres, also for radii beyond the range of an int.
TEST_F(MarkerPictureTest, CircleRadiusLabelTextForLargeRadii) {
  // 2147483520 is the largest float below 2^31 and 2147483648 the first one an int cannot hold.
  // Turning such a float into an int is undefined, so the text has to be made through a wider
  // type.
  const std::pair<float, const char*> cases[] = {
      {7.9f, "7 m"}, {2147483520.0f, "2147483520 m"}, {2147483648.0f, "2147483648 m"}, {3.0e9f, "3000000000 m"}};
  for (const auto& [radius, text] : cases) {
    SCOPED_TRACE(text);
    auto circle = addCircle(64, 64, 20, false);
    circle->setRadius(radius);
    circle->setVisibleRadius(true);
    frame();
    auto* ro = static_cast<MarkerCircleRenderObject*>(circle->getRenderObject());
    ASSERT_TRUE(ro && ro->getCircle() && ro->getCircle()->getRadiusLabel());
    EXPECT_EQ(ro->getCircle()->getRadiusLabel()->text1.text, text);
    markers()->removeMarker(*circle);
  }
}

// The two icons are 16 pixels wide and stand 4 pixels apart, so only one can be shown. The names
// below follow the order of placement: the marker added second has the lower grade and comes
// first.
TEST_F(MarkerPictureTest, RendererIsLastAndPlacesNearerPointFirst) {
  LayerManager* layers = engine_->getLayerManager();
  ASSERT_NE(layers, nullptr);
  ASSERT_TRUE(layers->getMarkerRenderer());
  const uint8_t green[4] = {0, 255, 0, 255};
  std::vector<std::shared_ptr<MarkerPoint>> points;
  for (int i = 0; i < 2; ++i) {
    auto o = std::make_unique<MarkerPointOptions>();
    o->position = worldAt(60 + 4 * i, 60);
    o->image = imageOf(8, 8, 32, green);
    o->reuseIdentifier = "green";
    o->iconSize = Vector2<float>(16.0f, 16.0f);
    o->overlapTestEnabled = true;
    o->coverPoi = i == 0;
    o->animationEnabled = false;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    o->grade = i == 0 ? 1 : 0;  // the lower grade is placed first
    points.push_back(std::make_shared<MarkerPoint>(markers(), std::move(o)));
    ASSERT_TRUE(markers()->addMarker(points.back()));
  }
  for (int i = 0; i < 2; ++i) frame();
  POIObjectData* first = points[1]->getPoiObject();
  POIObjectData* second = points[0]->getPoiObject();
  ASSERT_TRUE(first && second && first->icon && second->icon);
  // fadingOut marks the icon that had to give way. Animation is off here, but the mark is set all
  // the same.
  EXPECT_FALSE(first->icon->fadingOut);
  EXPECT_TRUE(second->icon->fadingOut);
  // Both markers name the same image id, so the cache holds one entry with two references.
  EXPECT_EQ(engine_->getEngineContext()->getMarkerImageCache()->getRefCount("green"), 2);
  // The cover-POI list holds the marker with the flag, hidden or not.
  const auto& cover = layers->getMarkerRenderer()->getCoverPoiObjects();
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0], second);
}

// Overlapping points that move between frames: each frame the one nearest
// the camera is placed first and the others give way to it, also when the
// order of the frame before no longer holds.
TEST_F(MarkerPictureTest, NearestPointWinsEachFrameAsPointsMove) {
  const uint8_t green[4] = {0, 255, 0, 255};
  constexpr int kPoints = 4;
  // The same integer division as for the camera's screen centre, so an offset of 0 puts a point
  // exactly there.
  const int centre = (kSize - 1) / 2;
  std::vector<std::shared_ptr<MarkerPoint>> points;
  for (int i = 0; i < kPoints; ++i) {
    auto o = std::make_unique<MarkerPointOptions>();
    o->position = worldAt(centre, centre);
    o->image = imageOf(8, 8, 32, green);
    o->reuseIdentifier = "green";
    o->iconSize = Vector2<float>(16.0f, 16.0f);
    o->overlapTestEnabled = true;
    o->animationEnabled = false;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    points.push_back(std::make_shared<MarkerPoint>(markers(), std::move(o)));
    ASSERT_TRUE(markers()->addMarker(points.back()));
  }
  // Point i stands 3 * |i - nearest| + i pixels right of the centre, so every
  // point overlaps the nearest one and the distances differ.
  auto moveNearest = [&](int nearest) {
    // With point 0 nearest the offsets are 0, 4, 8 and 12 pixels; with point 1 they are 3, 0, 5
    // and 9. None exceeds 12, which is less than the 16 pixels of an icon, so each point overlaps
    // the nearest one.
    for (int i = 0; i < kPoints; ++i) {
      const Vector2<double> p = worldAt(centre + 3 * std::abs(i - nearest) + (i == nearest ? 0 : i), centre);
      points[static_cast<size_t>(i)]->setPosition(p.x, p.y);
    }
  };
  moveNearest(0);
  frame();
  // The nearest point sometimes stays and mostly changes. A placement order carried over from the
  // frame before is therefore right only now and then, and using it unchecked would fail here.
  for (const int nearest : {0, 3, 1, 1, 2, 0, 3}) {
    SCOPED_TRACE("nearest " + std::to_string(nearest));
    moveNearest(nearest);
    frame();
    for (int i = 0; i < kPoints; ++i) {
      POIObjectData* poi = points[static_cast<size_t>(i)]->getPoiObject();
      ASSERT_TRUE(poi && poi->icon);
      // A single frame follows each move, so the new winner must be shown and the old one hidden
      // without delay.
      EXPECT_EQ(poi->icon->fadingOut != 0, i != nearest) << "point " << i;
    }
  }
}

// Overlapping points on one spot: the lowest grade is placed first, negative
// grades included, and equal grades keep the collection order.
TEST_F(MarkerPictureTest, LowestGradeWinsAmongOverlappingPoints) {
  const uint8_t green[4] = {0, 255, 0, 255};
  struct Case {
    std::vector<int32_t> grades;
    size_t winner;
  };
  // Equal grades go to the marker added last: index 1 for -1, -1, 5 and index 2 for three zeros.
  // The pair -2147483647 and 2147483647 is there because comparing grades by subtraction would
  // overflow an int.
  const Case cases[] = {
      {{2, -3, 0, -1}, 1}, {{-1, -1, 5}, 1}, {{0, 0, 0}, 2}, {{7, -2147483647, 2147483647}, 1}, {{3, -0, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("winner " + std::to_string(c.winner));
    std::vector<std::shared_ptr<MarkerPoint>> points;
    for (const int32_t grade : c.grades) {
      auto o = std::make_unique<MarkerPointOptions>();
      // All markers share one spot, so neither position nor distance can decide between them.
      o->position = worldAt(40, 40);
      o->image = imageOf(8, 8, 32, green);
      o->reuseIdentifier = "green";
      o->iconSize = Vector2<float>(16.0f, 16.0f);
      o->overlapTestEnabled = true;
      o->animationEnabled = false;
      o->minViewLevel = 0;
      o->maxViewLevel = 25;
      o->grade = grade;
      points.push_back(std::make_shared<MarkerPoint>(markers(), std::move(o)));
      ASSERT_TRUE(markers()->addMarker(points.back()));
    }
    for (int i = 0; i < 2; ++i) frame();
    for (size_t i = 0; i < points.size(); ++i) {
      POIObjectData* poi = points[i]->getPoiObject();
      ASSERT_TRUE(poi && poi->icon);
      EXPECT_EQ(poi->icon->fadingOut != 0, i != c.winner) << "point " << i;
    }
    // Markers left over from one case would overlap those of the next and take part in its
    // placement.
    for (auto& p : points) markers()->removeMarker(*p);
    frame();
  }
}

// The point is 8 pixels from the right edge. Anchored at its left the icon would cover x from 120
// to 136 and leave the view; anchored at its right it covers 104 to 120 and fits.
TEST_F(MarkerPictureTest, PopupTapPositionAndOnScreenPlacement) {
  auto listener = std::make_shared<RecordingListener>();
  engine_->getEngineContext()->getPickerManager()->setListener(listener);
  const uint8_t yellow[4] = {255, 255, 0, 255};
  const uint8_t red[4] = {255, 0, 0, 255};
  auto o = std::make_unique<MarkerPopupOptions>();
  o->position = worldAt(120, 64);
  o->image = imageOf(8, 8, 32, yellow);
  o->iconSize = Vector2<float>(16.0f, 16.0f);
  o->touchable = true;
  o->animationEnabled = false;
  o->minViewLevel = 0;
  o->maxViewLevel = 25;
  o->insideScreen = true;
  // The first placement hangs off the right edge, the second lies on screen.
  o->placements.push_back(PopupPlacement{imageOf(8, 8, 32, red), {}, {0.0f, 1.0f}, {16.0f, 16.0f}, "right"});
  // The anchor (1, 1) puts the icon's lower right corner on the point, so it covers x 104 to 120
  // and y 48 to 64. The probe at (112, 56) is its middle.
  o->placements.push_back(PopupPlacement{imageOf(8, 8, 32, yellow), {}, {1.0f, 1.0f}, {16.0f, 16.0f}, "left"});
  auto popup = std::make_shared<MarkerPopup>(markers(), std::move(o));
  ASSERT_TRUE(markers()->addMarker(popup));
  for (int i = 0; i < 3; ++i) frame();
  POIObjectData* poi = popup->getPoiObject();
  ASSERT_TRUE(poi && poi->icon);
  EXPECT_EQ(poi->flag, 1) << "the POI object carries the marker's touchable flag";
  // The anchor tells which placement was chosen: x is 0 for the first and 1 for the second.
  EXPECT_EQ(poi->icon->getAnchor(), Vector2<float>(1.0f, 1.0f));
  EXPECT_TRUE(pixelNear(pixel(112, 56), {255, 255, 0, 255}, 3)) << "on-screen placement";
  EXPECT_TRUE(pixelNear(pixel(124, 56), kClear, 3)) << "the off-screen placement is not drawn";
  saveFrameIfFailed(gl());

  const ScreenBounds r = poi->getScreenRect();
  const int cx = int(std::lround((r.minX + r.maxX) / 2)), cy = int(std::lround((r.minY + r.maxY) / 2));
  ASSERT_TRUE(markers()->pick(view(), cx, cy));
  EXPECT_EQ(listener->lastId, popup->getId());
  ASSERT_EQ(listener->last.properties.count("hitPosX"), 1u);
  // The hit position is a fraction of the icon's size. A tap in the middle gives 0.5, and 0.07 of
  // 16 pixels allows for about one pixel of rounding.
  EXPECT_NEAR(std::get<double>(listener->last.properties["hitPosX"]), 0.5, 0.07);
  EXPECT_NEAR(std::get<double>(listener->last.properties["hitPosY"]), 0.5, 0.07);
  EXPECT_EQ(std::get<int32_t>(listener->last.properties["objectId"]), popup->getId());
}

// Location markers: an icon whose upper half is red and lower half blue, so
// its turn shows; a green tilt icon; a lit cube as the 3D model.
class LocationMarkerTest : public MarkerPictureTest {
 protected:
  void SetUp() override {
    MarkerPictureTest::SetUp();
    CameraConfig tilts;
    // Fills the tilt table for levels 0 to 24, so that the tests can tilt the camera by 30 and 40
    // degrees at the level they use.
    for (uint32_t l = 0; l < 25; ++l) tilts.setEntry(l, 60.0f);
    camera_->setCameraConfig(tilts);
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/location-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_TRUE(made);
    folder_ = made;
  }
  void TearDown() override {
    // The folder is removed before the base class tears the engine down; models and pictures have
    // been read from it by then.
    const std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    MarkerPictureTest::TearDown();
  }

  // Eight rows of 8 pixels at 4 bytes make the stride of 32 and the 256 bytes. Row 0 is the top of
  // the icon, so the first four rows are the red half.
  static std::shared_ptr<MarkerImage> halves() {
    auto image = std::make_shared<MarkerImage>();
    image->width = 8;
    image->height = 8;
    image->bitsPerPixel = 32;
    image->stride = 32;
    image->pixels.resize(256);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        uint8_t* p = &image->pixels[static_cast<size_t>(y * 32 + x * 4)];
        p[0] = y < 4 ? 255 : 0;
        p[1] = 0;
        p[2] = y < 4 ? 0 : 255;
        p[3] = 255;
      }
    }
    return image;
  }

  // Takes a world position and not a pixel, because some tests pass NaN or a place far outside the
  // view. Without a tilt icon the option stays unset.
  std::shared_ptr<MarkerLocation> addLocation(const Vector2<double>& at, float bearing, bool tiltIcon) {
    const uint8_t green[4] = {0, 255, 0, 255};
    auto o = std::make_unique<MarkerLocationOptions>();
    o->position = at;
    o->icon = halves();
    if (tiltIcon) o->tiltIcon = imageOf(8, 8, 32, green);
    o->iconSize = Vector2<float>(32.0f, 32.0f);
    o->bearing = bearing;
    o->touchable = true;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    auto marker = std::make_shared<MarkerLocation>(markers(), std::move(o));
    EXPECT_TRUE(markers()->addMarker(marker));
    return marker;
  }

  std::string writePng(const char* name, const uint8_t rgba[4]) {
    Surface image(GL_RGBA, 2, 2);
    for (int i = 0; i < 4; ++i) std::copy(rgba, rgba + 4, image.pixels + 4 * i);
    // The qualified call below is needed: inside this class the plain name means this method,
    // which hides the library function.
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(qel::writePng(image, path.c_str()));
    return path;
  }

  // A cube 1 unit across standing on the position, sides red, top blue.
  std::string writeCube(const char* materials = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n") {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk when the path is returned. The OBJ file names the material file without a
    // folder, hence both go into the same one.
    std::ofstream(folder_ + "/cube.mtl") << materials;
    const std::string path = folder_ + "/cube.obj";
    std::ofstream(path) << "mtllib cube.mtl\n"
                           "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                           "v -0.5 -0.5 1\nv 0.5 -0.5 1\nv 0.5 0.5 1\nv -0.5 0.5 1\n"
                           "vn 0 -1 0\nvn 1 0 0\nvn 0 1 0\nvn -1 0 0\nvn 0 0 -1\nvn 0 0 1\n"
                           "usemtl red\n"
                           "f 1//1 2//1 6//1 5//1\nf 2//2 3//2 7//2 6//2\nf 3//3 4//3 8//3 7//3\nf 4//4 1//4 5//4 8//4\n"
                           "usemtl blue\n"
                           "f 1//5 4//5 3//5 2//5\nf 5//6 6//6 7//6 8//6\n";
    return path;
  }

  std::string folder_;
};

// Lighting and filtering change the exact values, so the tests ask only which channel leads and by
// how much. The bright map colour fails both tests, as its channels lie close together.
bool reddish(const Pixel& p) { return p[0] > 60 && p[0] > p[1] + 30 && p[0] > p[2] + 30; }
bool bluish(const Pixel& p) { return p[2] > 60 && p[2] > p[0] + 40 && p[2] > p[1] + 40; }

TEST_F(LocationMarkerTest, FlatIconTurnsByBearingAndTiltSwitchesIcons) {
  // A bearing of 90 is clockwise from north, while the render object turns the other way: 360 - 90
  // = 270.
  auto marker = addLocation(worldAt(64, 64), 90.0f, true);
  for (int i = 0; i < 2; ++i) frame();
  auto* ro = static_cast<LocationRenderObject*>(marker->getRenderObject());
  ASSERT_NE(ro, nullptr);
  EXPECT_FLOAT_EQ(ro->getRotation(), 270.0f);
  // The icon's top (red) points east, its bottom (blue) west, whether it
  // lies flat or faces the camera.
  for (int32_t mode : {0, 1}) {
    marker->setRenderMode(mode);
    frame();
    // The icon covers 48 to 80, so the probes 8 pixels to each side lie well inside its two
    // halves, away from the blended line between them.
    EXPECT_TRUE(reddish(pixel(72, 64))) << "east of the centre, mode " << mode;
    EXPECT_TRUE(bluish(pixel(56, 64))) << "west of the centre, mode " << mode;
    EXPECT_TRUE(pixelNear(pixel(64, 100), kClear, 3));
    saveFrameIfFailed(gl(), "flat" + std::to_string(mode));
  }

  camera_->setTiltAngle(30.0f, false);
  // The icon is chosen by the camera's tilt during the frame; no marker setter is called between
  // the flat and the tilted picture.
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_EQ(ro->chooseTexture(view(), nullptr), ro->getTiltIconTexture());
  Vector2<float> at(0.0f, 0.0f);
  // With a tilted camera the pixel used for placing no longer has to be the one where the marker
  // shows, so its place is asked from the camera state.
  ASSERT_TRUE(view()->getCameraState().worldToScreen(marker->locationOptions().position, at));
  EXPECT_TRUE(pixelNear(pixel(int(at.x), int(at.y)), {0, 255, 0, 255}, 3)) << "tilt icon";
  saveFrameIfFailed(gl(), "tilted");

  camera_->setTiltAngle(0.0f, false);
  for (int i = 0; i < 2; ++i) frame();
  // Going back to a flat camera has to bring the first icon back as well, so the choice is made
  // anew and not kept.
  EXPECT_EQ(ro->chooseTexture(view(), nullptr), ro->getIconTexture());
  EXPECT_TRUE(reddish(pixel(72, 64)));
}

TEST_F(LocationMarkerTest, NoPositionNoSizeNothingDrawnOrPicked) {
  // A position counts as missing as soon as one coordinate is NaN; the case with only y missing
  // follows further down. Without a position there is no render object, and so nothing to draw or
  // tap.
  auto marker = addLocation(Vector2<double>(NAN, NAN), 0.0f, false);
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_EQ(marker->getRenderObject(), nullptr);
  EXPECT_FALSE(markers()->pick(view(), 64, 64));
  marker->setShowGuide(true);  // collected everywhere, but still no position
  frame();
  EXPECT_EQ(marker->getRenderObject(), nullptr);
  marker->setPosition(worldAt(64, 64).x, NAN);
  frame();
  EXPECT_EQ(marker->getRenderObject(), nullptr);
  EXPECT_TRUE(pixelNear(pixel(64, 64), kClear, 3));

  marker->setPosition(worldAt(64, 64).x, worldAt(64, 64).y);
  // With neither a size nor a model there is nothing to show, even at a valid position. Giving the
  // size back must be enough to make the render object appear again.
  marker->setIconSize(0.0f, 0.0f);
  frame();
  EXPECT_EQ(marker->getRenderObject(), nullptr) << "no icon size and no model";
  marker->setIconSize(32.0f, 32.0f);
  frame();
  EXPECT_NE(marker->getRenderObject(), nullptr);
  EXPECT_TRUE(markers()->pick(view(), 64, 64));
}

TEST_F(LocationMarkerTest, GuideReplacesTheIconWhileThePositionIsOffScreen) {
  // 2000 pixels east of the middle, far beyond the 128 pixels of the view.
  const Vector2<double> far = worldAt(64 + 2000, 64);
  auto marker = addLocation(far, 0.0f, false);
  frame();
  EXPECT_EQ(marker->getRenderObject(), nullptr) << "off screen without a guide: not collected";
  LocationGuideStyle style;
  style.fillColor = Color<unsigned char>{200, 0, 200, 255};
  style.lineWidth = 8.0f;
  marker->setGuideStyle(style);
  marker->setShowGuide(true);
  for (int i = 0; i < 2; ++i) frame();
  // This pointer is used again at the end of the test, after the marker is back in view: one
  // render object serves both the guide and the icon.
  auto* ro = static_cast<LocationRenderObject*>(marker->getRenderObject());
  ASSERT_NE(ro, nullptr);
  EXPECT_TRUE(ro->isGuideActive());
  ASSERT_NE(ro->getGuideLine(), nullptr);
  // From the screen centre east towards the position, and nothing west of it.
  const Pixel guide{200, 0, 200, 255};
  // The guide runs from the screen centre along the middle row to the right edge. A probe to the
  // left of the centre and one off the row show that nothing else is drawn.
  EXPECT_TRUE(pixelNear(pixel(80, 64), guide, 8)) << "on the guide";
  EXPECT_TRUE(pixelNear(pixel(120, 64), guide, 8)) << "on the guide near the edge";
  EXPECT_TRUE(pixelNear(pixel(40, 64), kClear, 3)) << "behind the centre";
  EXPECT_TRUE(pixelNear(pixel(90, 90), kClear, 3)) << "beside the guide";
  saveFrameIfFailed(gl(), "guide");

  // The camera moves north: the guide starts from the new centre.
  const Vector2<double> centre = view()->getCameraState().getCenter();
  camera_->setCenter(worldAt(64, 40), false);
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_TRUE(pixelNear(pixel(80, 64), guide, 8)) << "from the new centre";
  // The camera has moved up by about 24 pixels, so the old centre now shows near row 88. The
  // position is 2000 pixels away, so the new guide drops by less than a pixel over the first 17
  // and is still found on row 64.
  EXPECT_TRUE(pixelNear(pixel(100, 88), kClear, 3)) << "not from the old centre";
  saveFrameIfFailed(gl(), "moved");
  camera_->setCenter(centre, false);
  for (int i = 0; i < 2; ++i) frame();

  // A dashed guide: on-runs in the stroke colour, off-runs in the fill colour.
  style.strokeColor = Color<unsigned char>{0, 0, 0, 255};
  // Runs of 6 pixels, on and off in turn.
  const uint8_t dash[4] = {6, 6, 6, 6};
  std::copy(dash, dash + 4, style.dash);
  marker->setGuideStyle(style);
  for (int i = 0; i < 2; ++i) frame();
  int onRun = 0, offRun = 0;
  // Counting both colours along the row, instead of probing fixed pixels, keeps the check
  // independent of where the first run starts. Each colour should fill roughly half of the 58
  // columns, so more than 4 is a loose bound.
  for (int x = 70; x < kSize; ++x) {
    onRun += pixelNear(pixel(x, 64), {0, 0, 0, 255}, 40) ? 1 : 0;
    offRun += pixelNear(pixel(x, 64), guide, 40) ? 1 : 0;
  }
  EXPECT_GT(onRun, 4);
  EXPECT_GT(offRun, 4);
  saveFrameIfFailed(gl(), "dashed");

  // Back on screen: the icon, no guide.
  marker->setPosition(worldAt(32, 64).x, worldAt(32, 64).y);
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_FALSE(ro->isGuideActive());
  // The icon covers y from 48 to 80, so row 58 lies in its upper, red half at a bearing of 0.
  EXPECT_TRUE(reddish(pixel(32, 58))) << "the icon is drawn again";
  EXPECT_TRUE(pixelNear(pixel(100, 64), kClear, 3)) << "no guide";
  saveFrameIfFailed(gl(), "icon");

  // Guide off: an off-screen position is not collected any more.
  marker->setShowGuide(false);
  marker->setPosition(far.x, far.y);
  frame();
  EXPECT_TRUE(pixelNear(pixel(100, 64), kClear, 3));
}

// A tap is tested against what the last frame synchronised: a move that no
// frame has seen yet does not move the tap target, and no GL work happens
// on the tapping thread.
TEST_F(LocationMarkerTest, TapUsesTheLastFrameState) {
  auto listener = std::make_shared<RecordingListener>();
  engine_->getEngineContext()->getPickerManager()->setListener(listener);
  auto marker = addLocation(worldAt(40, 64), 0.0f, false);
  frame();
  EXPECT_TRUE(markers()->pick(view(), 40, 64));
  EXPECT_EQ(listener->lastId, marker->getId());
  // The icon is 32 pixels wide, so the target reaches 16 to each side: 12 is a hit and 20 a miss.
  EXPECT_TRUE(markers()->pick(view(), 40 + 12, 64)) << "inside half the icon size";
  EXPECT_FALSE(markers()->pick(view(), 40 + 20, 64));
  // No frame is drawn between this move and the next two taps, so the old place must still answer
  // and the new one must not. After the frame the two change roles.
  marker->setPosition(worldAt(90, 64).x, worldAt(90, 64).y);
  EXPECT_TRUE(markers()->pick(view(), 40, 64));
  EXPECT_FALSE(markers()->pick(view(), 90, 64));
  frame();
  EXPECT_FALSE(markers()->pick(view(), 40, 64));
  EXPECT_TRUE(markers()->pick(view(), 90, 64));
}

TEST_F(LocationMarkerTest, ModelDrawsTiltedAndIsTapped) {
  engine_->getEngineContext()->getPickerManager()->setListener(std::make_shared<RecordingListener>());
  // Placed below the middle because the tilted cube rises up the screen from its position and its
  // top has to stay in view.
  auto marker = addLocation(worldAt(64, 80), 0.0f, false);
  marker->setIconSize(40.0f, 40.0f);
  marker->setObect3D(writeCube(), "");
  camera_->setTiltAngle(40.0f, false);
  for (int i = 0; i < 2; ++i) frame();
  auto* ro = static_cast<LocationRenderObject*>(marker->getRenderObject());
  ASSERT_TRUE(ro && ro->getModel());
  OBJModel& model = *ro->getModel();
  // The cube uses two materials, and the faces of each become a mesh of their own.
  ASSERT_EQ(model.meshes.size(), 2u);
  // The model's size on screen is taken from the icon size, as the marker has no separate one.
  EXPECT_EQ(model.sizePx, 40u);
  Vector2<float> base(0.0f, 0.0f);
  ASSERT_TRUE(view()->getCameraState().worldToScreen(marker->locationOptions().position, base));
  const int bx = int(std::lround(base.x)), by = int(std::lround(base.y));

  // Both index widths draw the same picture: 32-bit where GL takes them (the
  // draw after a release prepares again and asks GL), 16-bit otherwise.
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "32-bit indices" : "16-bit indices");
    // Releasing makes the meshes need preparing again. In the 32-bit round the frame does that
    // itself; in the 16-bit round the test prepares them first with wide indices refused, and the
    // frame must use them as they are.
    model.releaseGL();
    if (!wide) {
      for (Mesh& mesh : model.meshes) mesh.prepare(false);
    }
    frame();
    for (const Mesh& mesh : model.meshes) {
      EXPECT_TRUE(mesh.prepared);
      EXPECT_EQ(mesh.getIndexType(), wide ? GLenum(GL_UNSIGNED_INT) : GLenum(GL_UNSIGNED_SHORT));
    }
    // Seen from the south and above: the red south side just above the
    // base point, the blue top higher up, the empty map beside the cube.
    EXPECT_TRUE(reddish(pixel(bx, by + 4))) << "south side";
    EXPECT_TRUE(bluish(pixel(bx, by - 30))) << "top";
    EXPECT_TRUE(pixelNear(pixel(bx - 45, by - 10), kClear, 3)) << "beside the cube";
    EXPECT_TRUE(pixelNear(pixel(bx, by + 30), kClear, 3)) << "below the cube";
    saveFrameIfFailed(gl(), wide ? "model32" : "model16");
  }
  // Both states are switched off on purpose and the model is drawn directly, outside a frame.
  // Whatever the draw turns on for itself must be off again afterwards, or it would leak into the
  // markers drawn next.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  model.draw(view(), marker->locationOptions().position.x, marker->locationOptions().position.y);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "the draw puts the GL state back";
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

  // The first tap lands on the drawn cube, the second 40 pixels to its right and the third below
  // its foot.
  EXPECT_TRUE(markers()->pick(view(), bx, by - 20));
  EXPECT_FALSE(markers()->pick(view(), bx + 40, by - 20));
  EXPECT_FALSE(markers()->pick(view(), bx, by + 30));
}

// The material's own diffuse map wins; the model's texture colours the
// meshes whose material has none.
TEST_F(LocationMarkerTest, DiffuseMapsAndTheModelTexture) {
  const uint8_t green[4] = {0, 255, 0, 255};
  const uint8_t yellow[4] = {255, 255, 0, 255};
  // The returned path is not needed: the material names the file, which is found beside it in the
  // folder.
  writePng("top.png", green);
  const std::string fallback = writePng("fallback.png", yellow);
  auto marker = addLocation(worldAt(64, 80), 0.0f, false);
  marker->setIconSize(40.0f, 40.0f);
  // Both diffuse colours are white, so a face shows the colour of its texture, dimmed only by the
  // lighting. Only the second material names a map; the sides have to take the fallback.
  marker->setObect3D(writeCube("newmtl red\nKd 1 1 1\nnewmtl blue\nKd 1 1 1\nmap_Kd top.png\n"), fallback);
  camera_->setTiltAngle(40.0f, false);
  for (int i = 0; i < 2; ++i) frame();
  auto* ro = static_cast<LocationRenderObject*>(marker->getRenderObject());
  ASSERT_TRUE(ro && ro->getModel());
  EXPECT_NE(ro->getModel()->fallbackTexture, 0u);
  Vector2<float> base(0.0f, 0.0f);
  ASSERT_TRUE(view()->getCameraState().worldToScreen(marker->locationOptions().position, base));
  const int bx = int(std::lround(base.x)), by = int(std::lround(base.y));
  const Pixel side = pixel(bx, by + 4), top = pixel(bx, by - 30);
  // Yellow means red and green well above blue, green means green well above both others. Exact
  // values would depend on the light.
  EXPECT_TRUE(side[0] > side[2] + 30 && side[1] > side[2] + 30) << "yellowish side: " << int(side[0]) << ","
                                                                 << int(side[1]) << "," << int(side[2]);
  EXPECT_TRUE(top[1] > top[0] + 40 && top[1] > top[2] + 40) << "greenish top: " << int(top[0]) << ","
                                                            << int(top[1]) << "," << int(top[2]);
  saveFrameIfFailed(gl(), "textures");
}

// Taps meet the unrotated box: a drawn corner of a turned model that sticks
// out of it misses, a point of the box beside the drawn model hits.
TEST_F(LocationMarkerTest, TurnedModelIsTappedOnItsUnturnedBox) {
  engine_->getEngineContext()->getPickerManager()->setListener(std::make_shared<RecordingListener>());
  auto marker = addLocation(worldAt(64, 64), 315.0f, false);  // turned by 45 degrees
  marker->setIconSize(40.0f, 40.0f);
  marker->setObect3D(writeCube(), "");
  for (int i = 0; i < 2; ++i) frame();
  auto* ro = static_cast<LocationRenderObject*>(marker->getRenderObject());
  ASSERT_TRUE(ro && ro->getModel());
  // The model turns against the bearing like the icon does: 360 - 315 = 45.
  EXPECT_FLOAT_EQ(ro->getModel()->rotation, 45.0f);
  // Seen from above: the top is a diamond reaching about 34 pixels out,
  // the unturned box about 24.
  EXPECT_TRUE(bluish(pixel(64 + 29, 64))) << "the diamond's corner is drawn";
  EXPECT_FALSE(markers()->pick(view(), 64 + 29, 64));
  // The reverse case: 19 across and 19 up add up to 38, more than the diamond's 34, while each
  // alone is within the box's 24.
  EXPECT_FALSE(bluish(pixel(64 + 19, 64 - 19))) << "outside the diamond";
  EXPECT_TRUE(markers()->pick(view(), 64 + 19, 64 - 19));
  saveFrameIfFailed(gl(), "turned");
}

TEST_F(LocationMarkerTest, EmptyModelPathKeepsTheModel) {
  auto marker = addLocation(worldAt(64, 64), 0.0f, false);
  marker->setObect3D(writeCube(), "");
  frame();
  auto* ro = static_cast<LocationRenderObject*>(marker->getRenderObject());
  ASSERT_TRUE(ro && ro->getModel());
  // The address is compared to show that the loaded model is kept as it is and not read from disk
  // a second time.
  const OBJModel* first = ro->getModel().get();
  marker->setObect3D("", "");
  frame();
  EXPECT_EQ(ro->getModel().get(), first);
}

// A route across the view: three congestion runs with traffic colours, then a
// turn down the screen with a turn arrow at the corner.
class RoutePictureTest : public MarkerPictureTest {
 protected:
  // One distinct colour for each state of the route, so that a single probe tells which rule
  // coloured a pixel.
  static constexpr RouteColor kSlow{255, 0, 0, 255};
  static constexpr RouteColor kJam{255, 255, 0, 255};
  static constexpr RouteColor kFree{0, 160, 0, 255};
  static constexpr RouteColor kPassed{128, 128, 128, 255};
  static constexpr RouteColor kArrow{0, 0, 255, 255};

  std::shared_ptr<MarkerRouteLine> addRoute() {
    view()->setDpi(160);  // sizes in dp are pixels here
    auto o = std::make_unique<MarkerRouteLineOptions>();
    // The legs are 32, 32, 28 and 56 pixels, 148 in all. The progress values below are percent of
    // this length: 50 is 74 pixels along, at x = 82 on the first row.
    for (auto [x, y] : {std::pair{8, 64}, {40, 64}, {72, 64}, {100, 64}, {100, 120}})
      o->routeData.points.push_back(worldAt(x, y));
    // The first two numbers of a link are its first and last point. The third link runs from point
    // 2 to point 4 and so goes round the corner at point 3.
    o->routeData.links = {{0, 1, 1, 1}, {1, 2, 2, 2}, {2, 4, 3, 3}};
    // The maneuver belongs to point 3, the corner at (100, 64), which is where the arrow is
    // expected.
    o->routeData.maneuvers = {{3, 2}};
    o->showTraffic = true;
    o->showTurnArrow = true;
    o->touchable = true;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    MarkerRouteLineStyle& line = o->lineStyle;
    line.width = 8.0f;
    line.outlineWidth = 1.0f;
    line.passedColor = line.passedOutlineColor = kPassed;
    // The links use the classes 1 to 3 only; entry 0 is transparent, so a route drawn without
    // traffic leaves the map visible.
    const RouteColor runs[4] = {kClearRoute, kSlow, kJam, kFree};
    // Outline and body share a colour, so a probe near the edge of the line does not depend on
    // where the outline begins.
    for (int c = 0; c < 4; ++c) line.congestionColors[c] = line.congestionOutlineColors[c] = runs[c];
    MarkerTurnArrowStyle& arrow = o->turnArrowStyle;
    arrow.width = 6.0f;
    arrow.outlineWidth = 1.0f;
    // At 40 pixels the arrow is long enough to show on both legs of the corner, and its width of 6
    // leaves a margin of the 8 pixel route.
    arrow.length = 40.0f;
    arrow.headSize = 8.0f;
    arrow.color = kArrow;
    arrow.outlineColor = RouteColor{255, 255, 255, 255};
    auto route = std::make_shared<MarkerRouteLine>(markers(), std::move(o));
    EXPECT_TRUE(markers()->addMarker(route));
    return route;
  }
  static constexpr RouteColor kClearRoute{0, 0, 0, 0};
  static Pixel rgba(const RouteColor& c) { return Pixel{c.r, c.g, c.b, c.a}; }
};

TEST_F(RoutePictureTest, CongestionRunsProgressAndTurnArrow) {
  auto route = addRoute();
  for (int i = 0; i < 2; ++i) frame();
  // The probes lie inside the runs 8 to 40, 40 to 72 and from 72 on, away from the points where
  // the colours change.
  EXPECT_TRUE(pixelNear(pixel(24, 64), rgba(kSlow), 3)) << "first run";
  EXPECT_TRUE(pixelNear(pixel(56, 64), rgba(kJam), 3)) << "second run";
  EXPECT_TRUE(pixelNear(pixel(76, 64), rgba(kFree), 3)) << "third run";
  EXPECT_TRUE(pixelNear(pixel(100, 112), rgba(kFree), 3)) << "third run after the turn";
  // The arrow follows the route through the corner and ends in its head.
  EXPECT_TRUE(pixelNear(pixel(92, 64), rgba(kArrow), 3)) << "arrow body before the turn";
  EXPECT_TRUE(pixelNear(pixel(100, 76), rgba(kArrow), 3)) << "arrow body after the turn";
  EXPECT_TRUE(pixelNear(pixel(100, 88), rgba(kArrow), 3)) << "arrow head";
  EXPECT_TRUE(pixelNear(pixel(56, 40), kClear, 3)) << "beside the route";
  EXPECT_TRUE(pixelNear(pixel(64, 100), kClear, 3)) << "inside the corner";
  saveFrameIfFailed(gl());

  // Halfway along: the first part in the passed colour, the rest by traffic.
  route->setProgressPos(50.0f);
  frame();
  EXPECT_TRUE(pixelNear(pixel(24, 64), rgba(kPassed), 3)) << "passed";
  EXPECT_TRUE(pixelNear(pixel(100, 112), rgba(kFree), 3)) << "remaining";
  EXPECT_TRUE(pixelNear(pixel(100, 88), rgba(kArrow), 3)) << "the arrow ahead stays";
  saveFrameIfFailed(gl(), "route-progress");
}

TEST_F(RoutePictureTest, TapsWithinTwelvePixelsHitTheRoute) {
  auto route = addRoute();
  frame();
  EXPECT_TRUE(markers()->pick(view(), 56, 64));
  // 5 pixels off the middle is already outside the drawn line, whose half width is 4, so this hit
  // comes from the tap tolerance.
  EXPECT_TRUE(markers()->pick(view(), 56, 69));
  EXPECT_TRUE(markers()->pick(view(), 56, 75));  // 11 px beside it
  EXPECT_FALSE(markers()->pick(view(), 56, 78));  // 14 px
  // 4 pixels beside the second leg: the tolerance holds on every leg and not only on the first
  // row.
  EXPECT_TRUE(markers()->pick(view(), 104, 100));
  EXPECT_FALSE(markers()->pick(view(), 56, 90));
  EXPECT_FALSE(markers()->pick(view(), 4, 20));
}

TEST_F(RoutePictureTest, TapsHitWhenTwelvePixelsAreBelowOneWorldUnit) {
  zoomBelowOneUnitPerTwelvePixels();
  // This is the case under test: a tolerance held in whole world units would come out as 0 at this
  // zoom, and taps beside the line would miss.
  ASSERT_LT(12.0 * (worldAt(1, 0).x - worldAt(0, 0).x), 1.0) << "not zoomed in far enough";
  addRoute();
  frame();
  EXPECT_TRUE(markers()->pick(view(), 56, 64));
  EXPECT_TRUE(markers()->pick(view(), 56, 72)) << "8 px beside the route";
  EXPECT_FALSE(markers()->pick(view(), 56, 90));
}

TEST_F(RoutePictureTest, ArrowSizesStayFiniteWithoutAnArrowWidth) {
  auto route = addRoute();
  // With a width of 0, any size worked out by dividing by the width would become infinite or NaN.
  // The length and the head must still be finite and positive.
  MarkerTurnArrowStyle flat = route->routeOptions().turnArrowStyle;
  flat.width = 0.0f;
  flat.outlineWidth = 0.0f;
  route->setTurnArrowStyle(flat);
  frame();
  auto* ro = static_cast<MarkerRouteLineRenderObject*>(route->getRenderObject());
  ASSERT_TRUE(ro && ro->getRouteLine());
  const RouteLineObjectData& line = *ro->getRouteLine();
  EXPECT_EQ(line.getArrowWidth(), 0.0f);
  EXPECT_TRUE(std::isfinite(line.getArrowLength()) && line.getArrowLength() > 0.0f);
  EXPECT_TRUE(std::isfinite(line.getArrowHeadSize()) && line.getArrowHeadSize() > 0.0f);
  // Without a width there is no arrow mesh to draw, so the route's own colour shows at the pixel
  // where the arrow body was probed before.
  EXPECT_FALSE(line.getTurnArrows()[0]->meshValid);
  EXPECT_TRUE(pixelNear(pixel(92, 64), rgba(kFree), 3)) << "the route where the arrow would be";
}

TEST_F(RoutePictureTest, ArrowSelectionCountsArrowsAheadInView) {
  auto route = addRoute();
  RouteData data = route->routeOptions().routeData;
  // The new point gets index 5. The last link is extended to it as well, so that the added leg
  // belongs to a link.
  data.points.push_back(worldAt(100, 400));  // a maneuver far off screen
  data.links.back().end = 5;
  // Maneuvers at the points 1, 2, 3 and 5. The last lies far below the view, so it is missing from
  // each list expected below.
  data.maneuvers = {{1, 2}, {2, 3}, {3, 2}, {5, 2}};
  route->setRouteData(data);
  frame();
  auto* ro = static_cast<MarkerRouteLineRenderObject*>(route->getRenderObject());
  ASSERT_TRUE(ro && ro->getRouteLine());
  RouteLineObjectData& line = *ro->getRouteLine();
  // Sets the limit, draws a frame so that the render object takes the style over, and returns the
  // points of the chosen arrows. The limit -1 means none; 0 still gives one arrow.
  auto pointsOf = [&](int16_t maxCount) {
    MarkerTurnArrowStyle style = route->routeOptions().turnArrowStyle;
    style.maxCount = maxCount;
    route->setTurnArrowStyle(style);
    frame();
    std::vector<int32_t> points;
    for (TurnArrowData* a : line.selectTurnArrows(view())) points.push_back(a->pointIndex);
    return points;
  };
  EXPECT_EQ(pointsOf(-1), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(pointsOf(0), (std::vector<int32_t>{1}));  // the count is compared after adding
  EXPECT_EQ(pointsOf(2), (std::vector<int32_t>{1, 2}));
  // Past the second maneuver: the arrows behind are no longer chosen.
  route->setProgressPos(18.0f);  // between points 2 and 3
  EXPECT_EQ(pointsOf(-1), (std::vector<int32_t>{3}));
}

TEST_F(RoutePictureTest, DirectionIndicatorsLieOnlyOnTheRemainingPart) {
  auto route = addRoute();
  const uint8_t red[4] = {255, 0, 0, 255};
  MarkerDirectionIndicatorStyle indicators;
  indicators.image = imageOf(4, 4, 32, red);
  indicators.size = 6.0f;
  indicators.interval = 12.0f;
  indicators.reuseIdentifier = "route-indicator";
  route->setDirectionIndicatorStyle(indicators);
  route->showDirectionIndicator(true);
  route->showTraffic(false);  // the basic row is transparent: only indicators show red
  route->setProgressPos(50.0f);  // up to x = 82 on the first leg
  for (int i = 0; i < 2; ++i) frame();
  // Counts reddish pixels in a rectangle, both limits included. The indicators are spaced out
  // along the line, so their exact pixels are not assumed.
  auto redIn = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += pixelNear(pixel(x, y), {255, 0, 0, 255}, 40) ? 1 : 0;
    return n;
  };
  // The rectangle stops at x = 78, 4 pixels before the progress position, so that an indicator
  // just ahead of it cannot reach in.
  EXPECT_EQ(redIn(4, 78, 56, 72), 0) << "passed part";
  EXPECT_GT(redIn(94, 106, 100, 124), 20) << "remaining part after the turn";
  saveFrameIfFailed(gl());
}

TEST_F(RoutePictureTest, PartAfterTheOppositePointTakesTheOppositeColour) {
  auto route = addRoute();
  RouteData data = route->routeOptions().routeData;
  // Point 2 is the one at (72, 64), so the probe at 56 lies before it and those at (84, 64) and
  // (100, 112) after it.
  data.oppositePointIndex = 2;
  route->setRouteData(data);
  MarkerRouteLineStyle style = route->routeOptions().lineStyle;
  style.oppositeColor = style.oppositeOutlineColor = RouteColor{160, 0, 160, 255};
  route->setLineStyle(style);
  // The arrow would cover part of the route after the opposite point, so it is left out.
  route->showTurnArrow(false);
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_TRUE(pixelNear(pixel(56, 64), rgba(kJam), 3)) << "before the opposite point, by traffic";
  EXPECT_TRUE(pixelNear(pixel(84, 64), {160, 0, 160, 255}, 3)) << "after it, even with traffic shown";
  EXPECT_TRUE(pixelNear(pixel(100, 112), {160, 0, 160, 255}, 3));
  // Once the progress has passed the opposite point, the normal colours return.
  route->setProgressPos(70.0f);
  frame();
  EXPECT_TRUE(pixelNear(pixel(100, 112), rgba(kFree), 3));
  saveFrameIfFailed(gl());
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// A dashed polyline across the view's middle row, starting 20 px left of the
// view: 8 px blue on-runs (the stroke colour) and 8 px red off-runs.
class PolylinePictureTest : public MarkerPictureTest {
 protected:
  void SetUp() override {
    MarkerPictureTest::SetUp();
    view()->setDpi(160);  // as the render state's density
  }
  std::shared_ptr<MarkerPolyline> addDashedLine(int startX, int y, int endX) {
    auto o = std::make_unique<MarkerPolylineOptions>();
    // The ends may lie outside the view; the positions come from screen coordinates that are
    // simply carried on beyond its edges.
    o->points = {worldAt(startX, y), worldAt(endX, y)};
    o->lineWidth = 6.0f;
    o->strokeWidth = 0.0f;
    o->fillColor = Color<unsigned char>{255, 0, 0, 255};
    o->strokeColor = Color<unsigned char>{0, 0, 255, 255};
    // The pattern is 8 pixels on and 8 off; the last two entries are 0 and add no runs.
    o->dashStyle = {8, 8, 0, 0};
    o->touchable = true;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    auto line = std::make_shared<MarkerPolyline>(markers(), std::move(o));
    EXPECT_TRUE(markers()->addMarker(line));
    return line;
  }
  // 'o' on, 'x' off, '.' anything else along the row.
  std::string row(int y) {
    // Turns a row into a string, so that a failing test prints the dashes as they were drawn.
    // Blended pixels that match neither colour closely become a dot.
    std::string text;
    for (int x = 0; x < kSize; ++x) {
      const Pixel p = pixel(x, y);
      text += pixelNear(p, {0, 0, 255, 255}, 40) ? 'o' : pixelNear(p, {255, 0, 0, 255}, 40) ? 'x' : '.';
    }
    return text;
  }
};

TEST_F(PolylinePictureTest, DashesKeepTheirPhaseFromTheFirstPointOutsideTheView) {
  addDashedLine(-20, 64, 200);
  for (int i = 0; i < 3; ++i) frame();
  // From x = -20 the runs change every 8 px: at x = 4, 12, 20, ... on screen,
  // whatever part of the line lies outside the view.
  // The view's last column is left out: the visible rectangle ends there.
  const std::string line = row(64).substr(0, kSize - 1);
  int changes = 0;
  for (int x = 1; x < kSize - 1; ++x) {
    if (line[x] == line[x - 1]) continue;
    ++changes;
    // The distance from the first point, modulo 8, is 0 at an ideal boundary. At x = 12 it is 32 %
    // 8 = 0. One pixel to either side is allowed, hence 7, 0 and 1.
    const int offset = ((x + 20) % 8 + 8) % 8;
    EXPECT_TRUE(offset <= 1 || offset >= 7) << "run boundary at x " << x << " in " << line;
  }
  // Ideally there are 16 boundaries, at x = 4, 12 and so on up to 124. A line drawn in one colour
  // would pass the loop above, so a minimum is needed.
  EXPECT_GE(changes, 12) << line;
  EXPECT_EQ(line.find('.'), std::string::npos) << line;
  // Runs are counted from 0 at the first point: 28 / 8 is 3, an odd run and so off; 34 / 8 is 4,
  // an even one and so on.
  EXPECT_EQ(line[8], 'x') << "x = 8 lies 28 px along: in the fourth run, an off-run";
  EXPECT_EQ(line[14], 'o') << "34 px along: the fifth run";
  EXPECT_TRUE(pixelNear(pixel(64, 40), kClear, 3)) << "beside the line";
  saveFrameIfFailed(gl());
}

TEST_F(PolylinePictureTest, TapsNearTheLineHitWhenZoomedIn) {
  zoomBelowOneUnitPerTwelvePixels();
  const double unitsPerPixel = worldAt(1, 0).x - worldAt(0, 0).x;
  ASSERT_LT(12.0 * unitsPerPixel, 1.0) << "not zoomed in far enough";
  addDashedLine(40, 64, 120);
  frame();
  EXPECT_TRUE(markers()->pick(view(), 60, 64));
  // The line's half width is 3 pixels, so a hit at 6 is due to the tap tolerance and not to the
  // line itself.
  EXPECT_TRUE(markers()->pick(view(), 60, 70)) << "6 px off the centre line";
  EXPECT_FALSE(markers()->pick(view(), 60, 90)) << "26 px off";
  // Taps are measured to the segment and not to the endless line through it: this one is on the
  // same row but 20 pixels before its start.
  EXPECT_FALSE(markers()->pick(view(), 20, 64)) << "20 px before the first point";
}


TEST_F(MarkerPictureTest, PolygonMarkerLeavesTheRingItRunsRoundOpen) {
  // One ring: the outer square, a bridge in, the inner square the same way round,
  // and back. The inner square is covered twice, so even-odd leaves it open.
  const int o0 = 24, o1 = 104, i0 = 48, i1 = 80;
  auto options = std::make_unique<MarkerPolygonOptions>();
  // The path goes round the outer square, crosses to (48, 80), goes round the inner square and
  // returns to the start by the closing edge. The crossing is walked both ways and so encloses no
  // area.
  for (auto [x, y] : {std::pair{o0, o1}, {o1, o1}, {o1, o0}, {o0, o0}, {o0, o1}, {i0, i1}, {i1, i1}, {i1, i0},
                      {i0, i0}, {i0, i1}}) {
    options->points.push_back(worldAt(x, y));
  }
  options->fillColor = Color<unsigned char>{0, 160, 0, 255};
  options->strokeWidth = 0.0f;
  options->touchable = true;
  options->minViewLevel = 0;
  options->maxViewLevel = 25;
  auto polygon = std::make_shared<MarkerPolygon>(markers(), std::move(options));
  ASSERT_TRUE(markers()->addMarker(polygon));
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_TRUE(pixelNear(pixel(34, 64), {0, 160, 0, 255}, 3)) << "ring filled";
  EXPECT_TRUE(pixelNear(pixel(64, 64), kClear, 3)) << "hole unfilled";
  EXPECT_TRUE(pixelNear(pixel(116, 64), kClear, 3)) << "outside";
  saveFrameIfFailed(gl());
  // Taps follow the same even-odd rule as the drawing, so what looks like a hole also behaves like
  // one.
  EXPECT_TRUE(markers()->pick(view(), 34, 64));
  EXPECT_FALSE(markers()->pick(view(), 64, 64)) << "a tap in the hole misses";
}

TEST_F(MarkerPictureTest, PolygonHitCountsTheLowerEdgeAndNotTheUpper) {
  // The square (0, 0), (10, 0), (10, 10), (0, 10) given open, around two tap points.
  const Vector2<double> low = worldAt(60, 80), high = worldAt(60, 40);
  // The square's side is the distance in world units between the rows 80 and 40, which puts the
  // two tap points exactly on its lower and upper edge.
  const double d = high.y - low.y;
  auto options = std::make_unique<MarkerPolygonOptions>();
  options->points = {{low.x - d / 2, low.y}, {low.x + d / 2, low.y}, {low.x + d / 2, high.y}, {low.x - d / 2, high.y}};
  MarkerPolygon square(markers(), std::move(options));
  // One of two opposite edges counts as inside and the other as outside. Under such a rule a point
  // on the border between two stacked squares belongs to exactly one of them.
  EXPECT_TRUE(square.hitTest(view(), 60, 80)) << "(5, 0): on the lower edge";
  EXPECT_FALSE(square.hitTest(view(), 60, 40)) << "(5, 10): on the upper edge";
  EXPECT_TRUE(square.hitTest(view(), 60, 60));
  EXPECT_FALSE(square.hitTest(view(), 60 + int(kSize), 60));
  // The two points span the same rows as before, so the tap between them misses for lack of a
  // third point and not because of its place.
  square.setPoints({low, high});
  EXPECT_FALSE(square.hitTest(view(), 60, 60)) << "two points are never hit";
}

// A mask over the empty map: discs and polygons given in screen pixels.
class MaskPictureTest : public MarkerPictureTest {
 protected:
  // The colour that the mask lays over everything outside its items.
  static constexpr Pixel kOutside{0, 0, 128, 255};

  // Metres on the ground whose Mercator half size at the view centre is px pixels.
  float groundRadius(int px) {
    // The reverse of the stretch that a mask disc applies to its radius. The latitude comes from
    // the northing by the inverse Mercator formula; here it is about 37.6 degrees, so ground
    // metres are about 0.79 of the map distance.
    const double world = worldAt(64 + px, 64).x - worldAt(64, 64).x;
    const double latitude = std::atan(std::exp(worldAt(64, 64).y / 6378137.0)) * 2.0 - M_PI / 2.0;
    return static_cast<float>(world * std::cos(latitude) * 6371008.8 / 6378137.0);
  }
  QELMaskCircleOptions disc(const std::string& name, int cx, int cy, int px, Color<unsigned char> colour) {
    QELMaskCircleOptions o(name);
    o.center = worldAt(cx, cy);
    o.radius = px > 0 ? groundRadius(px) : 0.0f;
    o.fillColor = colour;
    return o;
  }
  // The closed counter-clockwise square between two screen corners.
  QELMaskPolygonOptions square(const std::string& name, int x0, int y0, int x1, int y1) {
    QELMaskPolygonOptions o(name);
    // Screen y grows downward, so starting at (x0, y1) means the lower left corner, and the ring
    // runs counter-clockwise in world coordinates.
    o.points = {worldAt(x0, y1), worldAt(x1, y1), worldAt(x1, y0), worldAt(x0, y0), worldAt(x0, y1)};
    return o;
  }
  std::shared_ptr<MarkerMask> addMask(const std::vector<QELMaskOptions*>& records) {
    auto options = std::make_unique<MarkerMaskOptions>();
    // Plain pointers to the caller's records again; they are read while the mask is constructed
    // below.
    options->maskOptions = records;
    options->outsideColor = Color<unsigned char>{0, 0, 128, 255};
    options->minViewLevel = 0;
    options->maxViewLevel = 25;
    auto mask = std::make_shared<MarkerMask>(markers(), std::move(options));
    EXPECT_TRUE(markers()->addMarker(mask));
    return mask;
  }
  // Frames until every polygon item has its meshes.
  void settle(MarkerMask& mask) {
    // Draws until no polygon item is in an earlier state than 2. A timeout ends the loop silently
    // and shows up in the caller's probes. The last frame is drawn after the state was seen, so it
    // can use the finished meshes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      frame();
      auto* group = static_cast<MaskRenderGroup*>(mask.getRenderObject());
      bool building = false;
      for (const auto& entry : group->getRenderObjects()) {
        auto* polygon = dynamic_cast<PolygonMaskRenderObject*>(entry.second.get());
        if (polygon && polygon->getTriangulationState() != 2) building = true;
      }
      if (!building || std::chrono::steady_clock::now() > deadline) break;
    }
    frame();
  }
  PolygonMaskRenderObject* polygonObject(MarkerMask& mask, const std::string& name) {
    // Gives null when there is no item of that name and also when the item is a disc, so callers
    // check the result first.
    for (const auto& entry : static_cast<MaskRenderGroup*>(mask.getRenderObject())->getRenderObjects()) {
      if (entry.first == name) return dynamic_cast<PolygonMaskRenderObject*>(entry.second.get());
    }
    return nullptr;
  }
  // A glowing square with a red stroke at 64..112.
  QELMaskPolygonOptions glowingSquare() {
    // At a density of 1 the glow of 10 dp reaches 10 pixels inward from each side, and the stroke
    // covers the outermost of them.
    QELMaskPolygonOptions o = square("square", 64, 64, 112, 112);
    o.strokeColor = Color<unsigned char>{255, 0, 0, 255};
    o.strokeWidth = 2.0f;
    o.innerGlowColor = Color<unsigned char>{0, 255, 0, 0};
    o.innerGlowSizeDp = 10.0f;
    return o;
  }
};

// Green must lead clearly. The green of the plain map is above 200 as well, but so are its red and
// blue, which rules it out.
bool isGlow(const Pixel& p) { return p[1] > 200 && p[0] < 200 && p[2] < 200; }

TEST_F(MaskPictureTest, OutsideColourOutsideMapInsidePolygonDiscsInOrder) {
  QELMaskCircleOptions dot = disc("dot", 20, 100, 0, {255, 255, 0, 255});
  QELMaskCircleOptions red = disc("red", 28, 32, 14, {255, 0, 0, 255});
  QELMaskCircleOptions blue = disc("blue", 48, 32, 14, {0, 0, 255, 255});
  QELMaskPolygonOptions glow = glowingSquare();
  auto mask = addMask({&dot, &red, &blue, &glow});
  settle(*mask);
  EXPECT_TRUE(pixelNear(pixel(4, 124), kOutside, 3)) << "outside";
  EXPECT_TRUE(pixelNear(pixel(20, 100), kOutside, 3)) << "a disc of radius 0 is no hole";
  EXPECT_TRUE(pixelNear(pixel(20, 32), {255, 0, 0, 255}, 3)) << "first disc";
  // The red disc covers x from 14 to 42 and the blue one from 34 to 62, so 38 belongs to both.
  EXPECT_TRUE(pixelNear(pixel(38, 32), {0, 0, 255, 255}, 3)) << "the later disc owns the overlap";
  EXPECT_TRUE(pixelNear(pixel(56, 32), {0, 0, 255, 255}, 3)) << "second disc";
  EXPECT_TRUE(pixelNear(pixel(88, 88), kClear, 3)) << "map inside the polygon";
  EXPECT_TRUE(pixelNear(pixel(120, 88), kOutside, 3)) << "outside beside the polygon";
  // The ring's left side is at x = 64. The stroke is probed one pixel inside it, and the probe at
  // 61 further down checks that nothing lies outside.
  EXPECT_TRUE(pixelNear(pixel(65, 88), {255, 0, 0, 255}, 40)) << "stroke on the inner side of the ring";
  // The band just inside the ring glows all along each side (the corners aside).
  auto glowGaps = [&] {
    int gaps = 0;
    // Walks 33 positions along each side, 5 pixels inside the ring at 69 and 107, and counts the
    // pixels that do not glow.
    for (int t = 72; t <= 104; ++t) {
      gaps += !isGlow(pixel(t, 69)) + !isGlow(pixel(t, 107)) + !isGlow(pixel(69, t)) + !isGlow(pixel(107, t));
    }
    return gaps;
  };
  EXPECT_EQ(glowGaps(), 0) << "inner glow";
  EXPECT_TRUE(pixelNear(pixel(61, 88), kOutside, 3)) << "nothing spills outside the ring";
  saveFrameIfFailed(gl());

  // Without the GL_MAX equation the glow is still drawn, without gaps where its band overlaps.
  setMaxBlendEquationForTesting(false);
  // Setting an equal colour would be no change and ask for nothing, so the alpha is lowered by one
  // step, too little to matter in the picture.
  mask->setOutsideColor(Color<unsigned char>{0, 0, 128, 254});
  frame();
  // Puts the real capability back before the checks, so that a failing check cannot leave the
  // setting behind for later tests. The frame has already been drawn without it.
  detectMaxBlendEquation();
  EXPECT_EQ(glowGaps(), 0) << "inner glow without GL_MAX";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  saveFrameIfFailed(gl(), "_nomax");
}

TEST_F(MaskPictureTest, GlowTargetIsHalfTheViewAndFollowsAResize) {
  QELMaskPolygonOptions glow = glowingSquare();
  auto mask = addMask({&glow});
  settle(*mask);
  PolygonMaskRenderObject* ro = polygonObject(*mask, "square");
  ASSERT_TRUE(ro && ro->getRenderTarget());
  EXPECT_EQ(ro->getRenderTarget()->size(), std::make_pair(64, 64));
  // The engine and the camera each keep the size of the view, so both have to be told. The pixel
  // helper still assumes 128 rows, which is why only sizes are checked from here on.
  engine_->resize(100, 90);
  engine_->setViewRect(0, 0, 100, 90);
  camera_->setViewport(0, 0, 100, 90);
  frame();
  frame();
  ASSERT_TRUE(ro->getRenderTarget());
  EXPECT_EQ(ro->getRenderTarget()->size(), std::make_pair(50, 45));
  // A context loss drops the target and the meshes; they come back.
  mask->invalidate();
  EXPECT_EQ(ro->getRenderTarget(), nullptr);
  EXPECT_FALSE(ro->isReady());
  settle(*mask);
  EXPECT_TRUE(ro->isReady());
  // The meshes were dropped with the context, so they have been built a second time.
  EXPECT_EQ(ro->getBuildRounds(), 2);
}

// A stencil of 8 bits has 255 values besides 0, so no more ready items than that can be told
// apart. The surplus one is logged and its area keeps the outside colour.
TEST_F(MaskPictureTest, ReadyItemsBeyondTheStencilRangeAreNotDrawn) {
  LogCapture log;
  std::vector<QELMaskCircleOptions> discs;
  for (size_t i = 0; i < MaskRenderGroup::kMaxStencilItems; ++i) {
    discs.push_back(disc("d" + std::to_string(i), 24, 24, 6, {255, 0, 0, 255}));
  }
  discs.push_back(disc("late", 100, 100, 10, {255, 0, 0, 255}));
  std::vector<QELMaskOptions*> records;
  // Pointers are taken only when the vector is complete, since growing it would move the records
  // they point to.
  for (auto& d : discs) records.push_back(&d);
  auto mask = addMask(records);
  frame();
  frame();
  EXPECT_TRUE(pixelNear(pixel(24, 24), {255, 0, 0, 255}, 3));
  EXPECT_TRUE(pixelNear(pixel(100, 100), kOutside, 3)) << "the 256th ready item is left out";
  EXPECT_TRUE(log.containsTag("MaskRenderGroup", "1 ready mask items"));
  saveFrameIfFailed(gl());
}

// Point markers whose style inputs are equal hold one label style object; a
// change of any input gives the changed marker a style of its own, built from
// the new value.
TEST_F(MarkerPictureTest, PointMarkersShareTheLabelStyleOfEqualOptions) {
  const uint8_t green[4] = {0, 255, 0, 255};
  auto image = imageOf(8, 8, 32, green);
  // The markers differ in position only, which is no part of the style, so any two of them start
  // out with the same style object.
  auto add = [&](int x) {
    auto o = std::make_unique<MarkerPointOptions>();
    o->position = worldAt(x, 64);
    o->image = image;
    o->reuseIdentifier = "green";
    o->iconSize = Vector2<float>(16.0f, 16.0f);
    o->text = "A";
    o->animationEnabled = false;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    auto point = std::make_shared<MarkerPoint>(markers(), std::move(o));
    EXPECT_TRUE(markers()->addMarker(point));
    return point;
  };
  // One change to the second marker and what it should do: whether the style object stays shared,
  // and otherwise how the new value shows in the changed marker's own style.
  struct Case {
    const char* name;
    std::function<void(MarkerPoint&)> change;
    bool shared;
    std::function<bool(const STYLE_INFO&)> holds;
  };
  const Case cases[] = {
      {"moved", [&](MarkerPoint& m) { m.setPosition(worldAt(90, 90).x, worldAt(90, 90).y); }, true, nullptr},
      {"other text", [](MarkerPoint& m) { m.setText("B"); }, true, nullptr},
      {"font size", [](MarkerPoint& m) { m.setFontSize(20.0f); }, false,
       [](const STYLE_INFO& s) { return s.fontSize == 20.0f; }},
      {"fill colour",
       [](MarkerPoint& m) {
         m.setFillColor({1, 2, 3, 255});
       },
       false,
       [](const STYLE_INFO& s) {
         return s.labelFillColor == Color<unsigned char>{1, 2, 3, 255};
       }},
      {"stroke colour",
       [](MarkerPoint& m) {
         m.setStrokeColor({4, 5, 6, 51});
       },
       false,
       [](const STYLE_INFO& s) {
         return s.labelStrokeColor == Color<unsigned char>{4, 5, 6, 51};
       }},
      {"stroke width", [](MarkerPoint& m) { m.setStrokeWidth(3.0f); }, false,
       [](const STYLE_INFO& s) { return s.labelStrokeWidth == 3.0f; }},
      {"text offset", [](MarkerPoint& m) { m.setTextOffset(2.0f, 5.0f); }, false,
       [](const STYLE_INFO& s) { return s.placements.size() == 1 && s.placements[0].offsetY == 5.0f; }},
      {"icon size", [](MarkerPoint& m) { m.setIconSize(20.0f, 24.0f); }, false,
       [](const STYLE_INFO& s) { return s.iconWidth == 20.0f && s.iconHeight == 24.0f; }},
      {"overlap test", [](MarkerPoint& m) { m.setOverlapTestEnabled(true); }, false,
       [](const STYLE_INFO& s) { return !s.iconSkipOverlapTest && !s.labelSkipOverlapTest; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = add(40);
    auto second = add(80);
    frame();
    ASSERT_TRUE(first->getPoiObject() && second->getPoiObject());
    // Checked before each change as well; otherwise an entry that expects separate styles could
    // pass with markers that never shared one.
    EXPECT_EQ(first->getPoiObject()->getStyle(), second->getPoiObject()->getStyle());
    c.change(*second);
    frame();
    ASSERT_TRUE(first->getPoiObject() && second->getPoiObject());
    const auto kept = first->getPoiObject()->getStyle();
    const auto changed = second->getPoiObject()->getStyle();
    ASSERT_TRUE(kept && changed);
    EXPECT_EQ(kept == changed, c.shared);
    // 14 is the default size, which none of the changes may alter on the first marker. A style
    // edited in place would show here in the font size case.
    EXPECT_EQ(kept->fontSize, 14.0f) << "the unchanged marker keeps its style";
    if (c.holds) {
      EXPECT_TRUE(c.holds(*changed));
    }
    // Each case starts again with two fresh markers, so changes do not add up.
    markers()->removeMarker(*first);
    markers()->removeMarker(*second);
    frame();
  }
}

// The bodies of a view's point and popup markers reach the engine context
// through one shared cell.
TEST_F(MarkerPictureTest, PointAndPopupBodiesShareOneEngineCell) {
  const uint8_t green[4] = {0, 255, 0, 255};
  auto image = imageOf(8, 8, 32, green);
  // Points and popups are kept through their common base, whose POI object is all that the test
  // looks at.
  std::vector<std::shared_ptr<PointedMarker>> bodies;
  for (int i = 0; i < 2; ++i) {
    auto o = std::make_unique<MarkerPointOptions>();
    o->position = worldAt(30 + 40 * i, 40);
    o->image = image;
    o->reuseIdentifier = "green";
    o->iconSize = Vector2<float>(16.0f, 16.0f);
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    bodies.push_back(std::make_shared<MarkerPoint>(markers(), std::move(o)));
  }
  auto popup = std::make_unique<MarkerPopupOptions>();
  popup->position = worldAt(60, 100);
  popup->image = image;
  popup->reuseIdentifier = "green";
  popup->iconSize = Vector2<float>(16.0f, 16.0f);
  popup->minViewLevel = 0;
  popup->maxViewLevel = 25;
  bodies.push_back(std::make_shared<MarkerPopup>(markers(), std::move(popup)));
  for (const auto& b : bodies) ASSERT_TRUE(markers()->addMarker(b));
  frame();
  for (const auto& b : bodies) {
    POIObjectData* poi = b->getPoiObject();
    ASSERT_TRUE(poi && poi->icon);
    // The cells are compared by address: equal content in separate cells would not be enough.
    EXPECT_EQ(poi->icon->engine, bodies[0]->getPoiObject()->icon->engine);
    EXPECT_EQ(poi->icon->engineContext(), engine_->getEngineContext());
  }
}

// Point markers in one render order, drawn by the renderer and then, as the
// reference, one quad at a time over the same cleared frame: the pictures
// must agree to the byte while the renderer takes as few draw calls as the
// order of texture pages allows.
struct PointBatchCase {
  const char* name;
  int markers;
  // Odd markers show a text instead of an icon: icon page and text page then
  // take turns, and each turn needs a draw call of its own.
  bool textsBetweenIcons;
  size_t drawCalls;
};

// Of two frames read back: the pixels the reference frame has drawn (not the
// clear colour) and the pixels where the other frame differs from it.
struct FrameComparison {
  size_t drawn = 0;
  size_t differing = 0;
};
// Compares whole pixels of four bytes. Counting drawn pixels as well guards against two empty
// frames that agree only because nothing was drawn. The loop stops at the shorter frame, so
// callers check the sizes themselves.
FrameComparison compareFrames(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& reference) {
  FrameComparison c;
  for (size_t i = 0; i + 4 <= frame.size() && i + 4 <= reference.size(); i += 4) {
    if (!std::equal(reference.begin() + i, reference.begin() + i + 4, kClear.begin())) ++c.drawn;
    if (!std::equal(frame.begin() + i, frame.begin() + i + 4, reference.begin() + i)) ++c.differing;
  }
  return c;
}

// Serves both the parameterised test and plain ones; the plain ones must not call GetParam(),
// which has a value only in a parameterised test.
class PointBatchTest : public MarkerPictureTest, public ::testing::WithParamInterface<PointBatchCase> {
 protected:
  // Rows come bottom first, as GL gives them. That does not matter here, since frames are only
  // compared with each other.
  std::vector<uint8_t> readFrame() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }
  // The renderer's queue of render order 7 drawn again, quad by quad.
  void drawQuadByQuad() {
    // The map is empty, so clearing to its colour gives the same background that the renderer drew
    // on.
    glClearColor(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto& queues = engine_->getLayerManager()->getMarkerRenderer()->getRenderQueues();
    // 7 is the render order the markers have here without setting one. A failed assertion leaves
    // only this helper, and the calling test goes on.
    ASSERT_EQ(queues.count(7), 1u);
    std::vector<POIObjectData*> objects;
    for (MarkerRenderObjectData* ro : queues.at(7))
      objects.push_back(static_cast<PointedMarkerRenderObjectData*>(ro)->getPoiObject());
    ViewContext* v = view();
    std::shared_ptr<QELShader> shader = v->getShaderManager()->getShader(SHADER_TEXTURE_VERTEX_POI);
    ASSERT_TRUE(shader);
    // The program is put in use before its matrix is uploaded, as GL sets uniforms on the current
    // program.
    v->useProgram(shader);
    shader->setConstantFadeAlpha(1.0f);
    v->pushScreenMatrices();
    v->uploadMVPMatrix();
    mergeAndRenderForMarker(v, engine_->getEngineContext(), shader.get(), objects);
    // Takes back the matrices pushed above, so that the next frame starts from the state it
    // expects.
    v->popScreenMatrices();
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // A 16 px icon marker shown at every level; an animated one fades and is tested for overlap.
  std::shared_ptr<MarkerPoint> addIconPoint(int x, int y, const std::shared_ptr<MarkerImage>& image, const char* id,
                                            bool animated) {
    auto o = std::make_unique<MarkerPointOptions>();
    o->position = worldAt(x, y);
    o->image = image;
    o->reuseIdentifier = id;
    o->iconSize = Vector2<float>(16.0f, 16.0f);
    // One switch sets both: a marker that is tested for overlap can lose its place, and with
    // animation on it then fades out instead of vanishing.
    o->animationEnabled = animated;
    o->overlapTestEnabled = animated;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    auto point = std::make_shared<MarkerPoint>(markers(), std::move(o));
    EXPECT_TRUE(markers()->addMarker(point));
    return point;
  }
};

TEST_P(PointBatchTest, SamePictureAsQuadByQuadInFewerDrawCalls) {
  const PointBatchCase& c = GetParam();
  if (c.textsBetweenIcons && !hasFont_) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // Half-transparent colours on one image page, laid over each other so that
  // any change of order shows in the picture.
  const uint8_t red[4] = {255, 0, 0, 160};
  const uint8_t blue[4] = {0, 0, 255, 160};
  auto redImage = imageOf(8, 8, 32, red);
  auto blueImage = imageOf(8, 8, 32, blue);
  std::vector<std::shared_ptr<MarkerPoint>> points;
  for (int i = 0; i < c.markers; ++i) {
    auto o = std::make_unique<MarkerPointOptions>();
    // 7 and 11 share no factor with 90, so the markers visit 90 different spots before they
    // repeat. 60 markers overlap without coinciding, and thousands pile up in layers.
    o->position = worldAt(20 + (i * 7) % 90, 20 + (i * 11) % 90);
    const bool text = c.textsBetweenIcons && i % 2 == 1;
    o->renderType = text ? 1 : 0;
    o->text = "W" + std::to_string(i);
    o->textFillColor = Color<unsigned char>{0, 0, 0, 255};
    // The images go red, red, blue. The image id is switched together with the picture, because
    // equal ids share one cache entry.
    o->image = i % 3 == 2 ? blueImage : redImage;
    o->reuseIdentifier = i % 3 == 2 ? "blue" : "red";
    o->iconSize = Vector2<float>(16.0f, 16.0f);
    o->animationEnabled = false;
    o->minViewLevel = 0;
    o->maxViewLevel = 25;
    points.push_back(std::make_shared<MarkerPoint>(markers(), std::move(o)));
    ASSERT_TRUE(markers()->addMarker(points.back()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Icons and texts become ready at different times, and the draw call count holds only for a
  // frame that shows all markers.
  auto allReady = [&] {
    for (const auto& p : points) {
      POIObjectData* poi = p->getPoiObject();
      if (!poi || !poi->isReady()) return false;
    }
    return true;
  };
  do frame();
  while (!allReady() && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(allReady()) << "a marker never became ready";
  frame();
  const std::vector<uint8_t> batched = readFrame();
  // Read before the reference is drawn, so the count is that of the renderer's own frame.
  EXPECT_EQ(engine_->getLayerManager()->getMarkerRenderer()->getPointedDrawCalls(), c.drawCalls);

  drawQuadByQuad();
  const std::vector<uint8_t> reference = readFrame();
  ASSERT_EQ(batched.size(), reference.size());
  const FrameComparison compared = compareFrames(batched, reference);
  // Two frames without markers would agree to the byte, so a minimum of drawn pixels is needed to
  // give the comparison a meaning.
  EXPECT_GT(compared.drawn, 2000u) << "the markers cover much of the frame";
  EXPECT_EQ(compared.differing, 0u) << "pixels that differ from the quad-by-quad picture";
  saveFrameIfFailed(gl());
}

// A frame that repeats the last one keeps its placement and batches; every
// change draws the full way again. Each frame's picture is compared with a
// fresh full drawing of the same state.
TEST_F(PointBatchTest, UnchangedFrameKeepsTheLastPictureAndAnyChangeRedoesIt) {
  const uint8_t red[4] = {255, 0, 0, 160};
  const uint8_t blue[4] = {0, 0, 255, 160};
  auto redImage = imageOf(8, 8, 32, red);
  auto blueImage = imageOf(8, 8, 32, blue);
  auto addPoint = [&](int x, int y, bool isBlue) {
    return addIconPoint(x, y, isBlue ? blueImage : redImage, isBlue ? "blue" : "red", false);
  };
  std::vector<std::shared_ptr<MarkerPoint>> points;
  // The markers run diagonally from (20, 30) to (110, 90), even ones red and odd ones blue. A step
  // of 18 pixels across keeps the 16 pixel icons apart.
  for (int i = 0; i < 6; ++i) points.push_back(addPoint(20 + 18 * i, 30 + 12 * i, i % 2 == 1));
  MarkerRenderer& renderer = *engine_->getLayerManager()->getMarkerRenderer();
  // Two frames, so that the first unchanged step already has a settled frame to repeat.
  frame();
  frame();
  std::shared_ptr<MarkerPoint> added;
  // A change, whether the frame after it may be a kept one, and a pixel where a marker must show.
  struct Step {
    const char* name;
    std::function<void()> change;
    bool kept;
    // A screen pixel that must show the marker colour after the change (x < 0: none).
    int probeX, probeY;
    bool probeBlue;
  };
  // The steps build on each other and cannot be reordered. Moving the camera by 10 pixels to the
  // left shifts the picture to the right, so the first marker, placed at 20, is probed at 30 from
  // then on.
  const Step steps[] = {
      {"unchanged", [] {}, true, 20, 30, false},
      {"unchanged again", [] {}, true, 38, 42, true},
      {"one marker moved", [&] { points[1]->setPosition(worldAt(100, 100).x, worldAt(100, 100).y); }, false, 100, 100,
       true},
      {"unchanged after the move", [] {}, true, 100, 100, true},
      {"camera moved", [&] { camera_->setCenter(worldAt(54, 64), false); }, false, 30, 30, false},
      {"unchanged after the camera", [] {}, true, 30, 30, false},
      {"icon replaced", [&] { points[0]->setReuseIdentifierAndImage("blue", blueImage); }, false, 30, 30, true},
      {"marker added", [&] { added = addPoint(110, 20, false); }, false, 110, 20, false},
      {"marker removed", [&] { markers()->removeMarker(*added); }, false, -1, 0, false},
      {"unchanged at the end", [] {}, true, 30, 30, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    frame();
    // A kept frame after a real change would show an old picture, and a full drawing after no
    // change would waste the work that is to be saved; both fail here.
    EXPECT_EQ(renderer.reusedFrame(), step.kept);
    const std::vector<uint8_t> drawn = readFrame();
    if (step.probeX >= 0) {
      const Pixel p = pixel(step.probeX, step.probeY);
      EXPECT_GT(step.probeBlue ? p[2] : p[0], 150) << "the marker shows at its place";
    }
    // The same state drawn the full way.
    renderer.install();
    frame();
    EXPECT_FALSE(renderer.reusedFrame());
    const std::vector<uint8_t> fresh = readFrame();
    ASSERT_EQ(drawn.size(), fresh.size());
    const FrameComparison compared = compareFrames(drawn, fresh);
    // Six separate icons of 16 by 16 cover about 1500 pixels, so 600 leaves room for those cut off
    // at the edge after the camera move.
    EXPECT_GT(compared.drawn, 600u) << "the markers are drawn";
    EXPECT_EQ(compared.differing, 0u) << "pixels that differ from the full drawing";
  }
  saveFrameIfFailed(gl());
}

// A fade in progress is never kept: it runs to its end while the frames stay
// unchanged, each frame showing what the quad-by-quad drawing of its state shows.
TEST_F(PointBatchTest, FadeInProgressIsDrawnEveryFrameUntilItEnds) {
  const uint8_t red[4] = {255, 0, 0, 255};
  auto image = imageOf(8, 8, 32, red);
  std::vector<std::shared_ptr<MarkerPoint>> points;
  // 60 pixels apart, so both are shown at first and no icon yields.
  for (int i = 0; i < 2; ++i) points.push_back(addIconPoint(30 + 60 * i, 60, image, "red", true));
  MarkerRenderer& renderer = *engine_->getLayerManager()->getMarkerRenderer();
  // A frame is kept only when nothing is moving any more, so waiting for a kept one also waits
  // until the icons have finished fading in.
  auto settle = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do frame();
    while (!renderer.reusedFrame() && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(renderer.reusedFrame()) << "the frames never settled";
  };
  settle();
  // The second one moves onto the first and yields to it: its icon fades out.
  points[1]->setPosition(worldAt(34, 60).x, worldAt(34, 60).y);
  frame();
  POIObjectData* hidden = points[1]->getPoiObject();
  ASSERT_TRUE(hidden && hidden->icon);
  ASSERT_TRUE(points[0]->getPoiObject()->icon);
  // Which of the two gives way is not assumed: the test follows the icon that carries the mark.
  // The pointer leads into the POI object, whose marker is not changed again afterwards.
  POIIcon* fading = hidden->icon->fadingOut ? &*hidden->icon : &*points[0]->getPoiObject()->icon;
  ASSERT_TRUE(fading->fadingOut) << "one of the two yields";
  int fadeFrames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fading->fade > 0.0f && std::chrono::steady_clock::now() < deadline) {
    // The fade depends on time, so the pause lets it move on visibly from frame to frame while
    // leaving several frames in the middle of it.
    usleep(20000);
    frame();
    // The fade may have ended in the frame just drawn, and such a frame says nothing about the
    // middle of a fade.
    if (fading->fade > 0.0f) {
      ++fadeFrames;
      EXPECT_FALSE(renderer.reusedFrame()) << "a frame mid-fade is drawn the full way";
      const std::vector<uint8_t> drawn = readFrame();
      view()->setFrameTime(view()->getFrameTime());  // the reference does not move the fade on
      drawQuadByQuad();
      const std::vector<uint8_t> reference = readFrame();
      EXPECT_TRUE(drawn == reference) << "mid-fade frame differs from the quad-by-quad picture";
    }
  }
  EXPECT_EQ(fading->fade, 0.0f) << "the fade ran to its end";
  // If the fade had ended within the first pause, the loop would have compared nothing and the
  // test would prove nothing.
  EXPECT_GT(fadeFrames, 0) << "frames were drawn mid-fade";
  settle();
  saveFrameIfFailed(gl());
}

// Icons on one page need one call. Twelve markers that alternate between two pages need twelve.
// 16400 quads have 65600 vertices, more than the 65536 that 16-bit indices can address, so they
// take two.
INSTANTIATE_TEST_SUITE_P(Orders, PointBatchTest,
                         ::testing::Values(PointBatchCase{"iconsOnOnePage", 60, false, 1},
                                           PointBatchCase{"textsBetweenIcons", 12, true, 12},
                                           // More quads than 16-bit indices reach take a second call.
                                           PointBatchCase{"beyondOneIndexRange", 16400, false, 2}),
                         [](const ::testing::TestParamInfo<PointBatchCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qel::test

