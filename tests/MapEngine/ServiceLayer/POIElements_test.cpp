// POI icons and labels without drawing: the fade curve and steps, anchors,
// rotation with keep-upright, quads, overlaps and the collision rules of the
// POI objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/ServiceLayer/POIIcon.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/Texture/ImageSlot.h"
#include "MapEngine/Texture/TextureTestSupport.h"

namespace qel::test {
namespace {

// Checks POI icons, labels and whole POI objects against worked numbers, with no drawing involved.
// The fixture puts a fake engine context into the holder that the elements share, and gives the
// view a fixed camera, so quads can be compared as offsets from one projected world point. Element
// tests set fields such as size, angle, fade or bounds directly and then call the single step
// under test. Object tests use a small helper that owns a style and injects the boxes, because no
// layout runs; from there they follow readiness, collision, hit testing and the cycling of label
// placements.
class RenderStateContext : public FakeEngineContext {
 public:
  ViewRenderState* getRenderState() override { return &state; }
  ViewRenderState state{nullptr};
};

class POIElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder->engine = &context;
    // The view gets a pointer to the state inside context, so a test that changes context.state
    // changes what the view and the elements work with.
    view = std::make_shared<ViewContext>(std::make_shared<QELShaderManager>(), &context.state);
    CameraState camera;
    camera.setViewport(0, 0, 400, 300);
    camera.setScreenCenter(200, 150);
    // The same world point that origin() projects and the elements are placed on; the screen
    // centre is half of the 400 x 300 viewport.
    camera.setCenter(Vector2<double>(1000.0, 2000.0));
    camera.setTileLevel(15);
    camera.setLevel({15, 0}, 1000, 1000);
    view->getCamera().update(camera);
    view->setViewport(0, 0, 400, 300);
  }

  // Screen position of the world point the elements sit on.
  Vector2<float> origin() {
    Vector2<float> o;
    // Projecting the point, instead of writing down a pixel position, keeps the expected offsets
    // free of the camera's own conventions.
    view->getCamera().worldToScreen(Vector2<double>(1000.0, 2000.0), o);
    return o;
  }

  // Declared first and so destroyed last: the holder and the view both keep pointers into it.
  RenderStateContext context;
  std::shared_ptr<EngineContextHolder> holder = std::make_shared<EngineContextHolder>();
  std::shared_ptr<ViewContext> view;
};

TEST(POIFade, CurveTable) {
  const struct {
    float fade;
    double expected;
  } cases[] = {
      {-1.0f, 0.0},  {0.0f, 0.0},      {0.004f, 0.0},   {0.02f, 4.03e-05}, {0.11f, 0.004429},
      {0.5f, 0.160814}, {0.755f, 0.674810}, {0.999f, 0.999702}, {1.0f, 1.0},   {2.0f, 1.0},
  };
  // Inputs below 0 and above 1 are pinned to the ends. The tolerance is finer than the smallest
  // non-zero entry, 4.03e-05, so that one still differs from a flat zero.
  for (const auto& c : cases) EXPECT_NEAR(POIElement::fadeCurveValue(c.fade), c.expected, 1e-5) << c.fade;
  // The curve may stay level between steps of 0.01 but must not drop, or a fade-in would flicker.
  float previous = 0.0f;
  for (int i = 1; i <= 100; ++i) {
    const float v = POIElement::fadeCurveValue(i / 100.0f);
    EXPECT_GE(v, previous) << i;
    previous = v;
  }
  // Compared exactly: a finished fade has to be fully opaque, not merely close to it.
  EXPECT_EQ(POIElement::fadeCurveValue(1.0f), 1.0f);
}

// A full fade takes 500 ms either way: 250 ms adds 0.5, and 100 ms of fading out takes 1.0 to 0.8.
// Longer frames stop at 0 or 1. A redraw is requested only while the end is not reached, which
// includes a frame of zero length at 0.25.
TEST_F(POIElementTest, FadeStepsByFrameTime) {
  POIIcon icon(holder, nullptr);
  const struct {
    int64_t delta;
    uint8_t fadingOut;
    float from, to;
    bool redraw;
  } cases[] = {
      {250, 0, 0.0f, 0.5f, true}, {600, 0, 0.0f, 1.0f, false}, {100, 1, 1.0f, 0.8f, true},
      {900, 1, 0.5f, 0.0f, false}, {0, 0, 0.25f, 0.25f, true},
  };
  for (const auto& c : cases) {
    // The step is the difference between two frame times, so the first call resets the base and
    // the previous case does not leak in.
    view->setFrameTime(1000);
    view->setFrameTime(1000 + c.delta);
    view->setNeedsRedraw(false, true);
    icon.fade = c.from;
    icon.fadingOut = c.fadingOut;
    icon.updateFade(view.get(), true);
    EXPECT_FLOAT_EQ(icon.fade, c.to) << c.delta;
    EXPECT_EQ(view->needsRedraw(), c.redraw) << c.delta;
  }
  // With false as the second argument the fade jumps straight to its end, whatever the frame time:
  // 0.3 goes to 0 when fading out, then to 1.
  icon.fade = 0.3f;
  icon.fadingOut = 1;
  icon.updateFade(view.get(), false);
  EXPECT_EQ(icon.fade, 0.0f);
  icon.fadingOut = 0;
  icon.updateFade(view.get(), false);
  EXPECT_EQ(icon.fade, 1.0f);
}

// Horizontal codes 1, 2, 3 and vertical codes 4, 5, 6 give 0, 0.5 and 1. Other values fall back to
// the anchor point, as in {7, 2}, where 2 is no vertical code. The point is set once before the
// loop, so the later rows also show that an alignment does not overwrite it.
TEST_F(POIElementTest, IconAnchorFromAlignmentOrAnchorPoint) {
  POIIcon icon(holder, nullptr);
  icon.setAnchor({0.2f, 0.8f});
  const struct {
    int32_t x, y;
    float ax, ay;
  } cases[] = {{3, 6, 1.0f, 1.0f}, {1, 4, 0.0f, 0.0f}, {2, 5, 0.5f, 0.5f}, {0, 0, 0.2f, 0.8f}, {7, 2, 0.2f, 0.8f}};
  for (const auto& c : cases) {
    icon.setAlign(c.x, c.y);
    EXPECT_FLOAT_EQ(icon.anchorX, c.ax) << c.x;
    EXPECT_FLOAT_EQ(icon.anchorY, c.ay) << c.y;
  }
}

// The image size is used when the icon's own size is 0, and an own size of 40 wins over it. With
// explicitSize a 0 is taken literally, while a negative value goes back to the image's 64. The
// density scale of 2 leaves these widths alone, as the third argument is false.
TEST_F(POIElementTest, IconQuadSizeFromImageDensityAndOwnSize) {
  context.state.densityScale = 2.0f;
  ImageSlot slot{};
  const ImageRect rect{64, 32, 10, 20};
  const struct {
    float sizeX;
    bool explicitSize;
    float width;
  } cases[] = {{0.0f, false, 64.0f}, {40.0f, false, 40.0f}, {0.0f, true, 0.0f}, {-1.0f, true, 64.0f}};
  for (const auto& c : cases) {
    POIIcon icon(holder, nullptr);
    icon.setSize({c.sizeX, 0.0f});
    icon.setTextureRegions(&slot, rect, false, c.explicitSize);
    EXPECT_FLOAT_EQ(icon.quadWidth, c.width) << c.sizeX << " " << c.explicitSize;
    EXPECT_FLOAT_EQ(icon.quadHeight, c.explicitSize ? 0.0f : 32.0f);
    EXPECT_EQ(icon.imageState, POIIcon::kImageAssigned);
    // The rectangle lists width, height, then its position, so the far corner is 10 + 64 and 20 +
    // 32.
    EXPECT_EQ(icon.texCoords[3], TexelPair(74, 52));
  }
  POIIcon missing(holder, nullptr);
  missing.setTextureRegions(nullptr, rect, false, false);
  EXPECT_EQ(missing.imageState, POIIcon::kImageMissing);
  EXPECT_TRUE(missing.isReady());  // a missing image does not keep its POI waiting
}

// Without keepUpright the four flag pairs give, in table order, angle, angle + camera, camera -
// angle and -angle. With it, a quad that would stand on its head gets another 180 degrees: -91
// becomes 89 and 200 becomes 380. The sum is not wrapped to 360, and exactly 90 or -270 is left as
// it is.
TEST_F(POIElementTest, RotationTableWithKeepUpright) {
  POIIcon icon(holder, nullptr);
  const struct {
    uint8_t pitch, rotate, upright;
    float angle, camera, quad;
  } cases[] = {
      {1, 1, 0, 30, 50, 30},   {1, 0, 0, 30, 50, 80},  {0, 1, 0, 30, 50, 20},   {0, 0, 0, 30, 50, -30},
      {0, 0, 1, -100, 0, 280}, {0, 0, 1, -90, 0, 90},  {0, 0, 1, 91, 0, 89},    {0, 1, 1, 0, 200, 380},
      {1, 0, 1, 100, 0, 280},  {1, 1, 1, 10, 300, 10}, {0, 0, 1, 270, 0, -270},
  };
  for (const auto& c : cases) {
    icon.pitchOnMap = c.pitch;
    icon.rotateWithMap = c.rotate;
    icon.keepUpright = c.upright;
    icon.angle = c.angle;
    EXPECT_FLOAT_EQ(icon.computeRotation(c.camera), c.quad)
        << int(c.pitch) << int(c.rotate) << int(c.upright) << " " << c.angle << " " << c.camera;
  }
}

TEST_F(POIElementTest, IconQuadAroundItsAnchor) {
  POIIcon icon(holder, nullptr);
  icon.position = Vector2<double>(1000.0, 2000.0);
  icon.quadWidth = 20.0f;
  icon.quadHeight = 10.0f;
  icon.setAlign(2, 6);  // centred above the point
  icon.setOffset({1.0f, 2.0f});
  icon.buildVertices(view.get(), &context.state);
  ASSERT_EQ(icon.vertices.size(), 4u);
  const Vector2<float> o = origin();
  // Corners run upper left, lower left, upper right, lower right, with y growing downwards. The 20
  // x 10 quad spans -10 to 10 across and -10 to 0 down, then moves by the offset (1, 2).
  const Vector2<float> expected[4] = {{-10 + 1, -10 + 2}, {-10 + 1, 0 + 2}, {10 + 1, -10 + 2}, {10 + 1, 0 + 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(icon.vertices[i].x - o.x, expected[i].x, 1e-3) << i;
    EXPECT_NEAR(icon.vertices[i].y - o.y, expected[i].y, 1e-3) << i;
  }
  const ScreenBounds b = icon.updateBounds(view.get());
  EXPECT_NEAR(b.minX - o.x, -9.0f, 1e-3);
  EXPECT_NEAR(b.maxY - o.y, 2.0f, 1e-3);
}

// One- and two-line blocks placed by anchor, line alignment and gaps; sizes
// are set as the text book would report them.
TEST_F(POIElementTest, LabelQuadsByAnchorAlignmentAndGaps) {
  const Vector2<float> o = origin();
  // A w2 of 0 leaves the second text empty, whatever the line mode.
  auto label = [&](int32_t lineMode, uint16_t w1, uint16_t w2) {
    auto l = std::make_unique<POILabel>(holder, nullptr, false);
    l->position = Vector2<double>(1000.0, 2000.0);
    l->setLineMode(lineMode);
    l->text1.text = "abc";
    l->text1.width = w1;
    l->text1.height = 12;
    if (w2) {
      l->text2.text = "de";
      l->text2.width = w2;
      l->text2.height = 12;
    }
    return l;
  };
  {
    auto one = label(1, 30, 0);
    one->buildVertices(view.get(), nullptr);
    // One 30 x 12 line centred on the point: half the size to each side.
    const float expected[4][2] = {{-15, -6}, {-15, 6}, {15, -6}, {15, 6}};
    ASSERT_EQ(one->vertices.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(one->vertices[i].x - o.x, expected[i][0], 1e-3);
      EXPECT_NEAR(one->vertices[i].y - o.y, expected[i][1], 1e-3);
    }
  }
  {
    // The block is as wide as its longer line, 40, so its left edge is at -20. Vertices 0 to 3
    // belong to the first line, 4 to 7 to the second.
    auto two = label(3, 40, 20);
    LabelPlacement left;
    left.justify = 0.0f;
    two->setLineAlign(left);
    two->buildVertices(view.get(), nullptr);
    ASSERT_EQ(two->vertices.size(), 8u);
    EXPECT_NEAR(two->vertices[0].x - o.x, -20.0f, 1e-3);  // both lines start at the block's left edge
    EXPECT_NEAR(two->vertices[4].x - o.x, -20.0f, 1e-3);
    // NaN stands for no line alignment: the 20 wide second line is then centred by itself and
    // starts at -10.
    two->lineAlign = std::numeric_limits<float>::quiet_NaN();
    two->buildVertices(view.get(), nullptr);
    EXPECT_NEAR(two->vertices[4].x - o.x, -10.0f, 1e-3);  // centred on the anchor
    EXPECT_NEAR(two->vertices[5].y - two->vertices[4].y, 12.0f, 1e-3);
  }
  {
    auto below = label(1, 30, 0);
    LabelPlacement placement(2, 4, 0, 0);
    placement.gapTop = 4.0f;
    below->setAlignment(placement);
    below->setGaps(placement);
    // The values are left, right, lower edge, upper edge. The label hangs from the icon's lower
    // edge at 10 plus the gap of 4, hence 14.
    const ScreenBounds icon{o.x - 10, o.x + 10, o.y + 10, o.y - 10};
    below->buildVertices(view.get(), &icon);
    EXPECT_NEAR(below->vertices[0].y - o.y, 14.0f, 1e-3);  // 4 pixels under the icon's lower edge
  }
  {
    // A second-line mode whose second text is empty is laid out as one line.
    auto lonely = label(3, 30, 0);
    lonely->buildVertices(view.get(), nullptr);
    EXPECT_EQ(lonely->vertices.size(), 4u);
    EXPECT_FALSE(lonely->hasSecondText());
  }
}

TEST_F(POIElementTest, OverlapWithMarginAndVisibility) {
  POIIcon a(holder, nullptr), b(holder, nullptr);
  a.bounds = ScreenBounds{0, 10, 10, 0};
  b.bounds = ScreenBounds{13, 20, 10, 0};  // 3 pixels to the right
  EXPECT_TRUE(a.overlaps(b, 4.0f));
  EXPECT_FALSE(a.overlaps(b, 2.0f));
  b.bounds = ScreenBounds{10, 20, 10, 0};  // touching
  EXPECT_TRUE(a.overlaps(b, 0.0f));
  // The boxes still touch here, so only the fade of 0 can change the answer: an invisible element
  // blocks nothing.
  b.fade = 0.0f;
  EXPECT_FALSE(a.overlaps(b, 4.0f));
  EXPECT_FALSE(a.overlaps(POIIcon(holder, nullptr), 100.0f));  // no vertices: empty box
}

TEST(LabelQuadBatch, StripQuadBecomesTwoTriangles) {
  LabelQuadBatch batch;
  const Vector2<float> corners[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // A, B, C, D
  const TexelPair texels[4] = {{0, 0}, {0, 9}, {9, 0}, {9, 9}};
  batch.appendQuad(corners, texels, 0.5f);
  // The triangles share the edge B-C. Taking D before C in the second one gives it the same
  // winding as the first.
  const int order[6] = {0, 1, 2, 1, 3, 2};  // A, B, C, B, D, C
  ASSERT_EQ(batch.vertexCount(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(batch.positions[i], corners[order[i]]);
    EXPECT_EQ(batch.texCoords[i], texels[order[i]]);
    EXPECT_EQ(batch.alphas[i], 0.5f);
  }
  // The reset drops the earlier quad: the count stays at 6 instead of growing to 12, and the alpha
  // is the new one.
  batch.resetWithQuad(corners, texels, 1.0f);
  EXPECT_EQ(batch.vertexCount(), 6u);
  EXPECT_EQ(batch.alphas[0], 1.0f);
}

// Objects with boxes set directly, as updateLayout leaves them.
struct Placed {
  explicit Placed(const std::shared_ptr<EngineContextHolder>& holder, uint32_t mode = POIObjectData::kIconAndLabel)
      : object(holder, mode) {
    object.setStyle(style);
  }
  void boxes(ScreenBounds iconBox, ScreenBounds labelBox) {
    // The mode decides which elements exist, so either one may be absent.
    if (object.icon) object.icon->bounds = iconBox;
    if (object.label) object.label->bounds = labelBox;
    object.screenRect = iconBox;
  }
  // Declared before object so that it exists when the constructor body passes it on. Tests go on
  // changing it afterwards through this pointer, as the collision cases do with the overlap flags.
  std::shared_ptr<STYLE_INFO> style = std::make_shared<STYLE_INFO>();
  POIObjectData object;
};

TEST_F(POIElementTest, ReadinessByElementMode) {
  ImageSlot slot{};
  Placed both(holder);
  // Null marks the image as missing, which counts as settled, so only the label still holds the
  // object back.
  both.object.icon->setTextureRegions(nullptr, ImageRect{}, false, false);  // image missing
  EXPECT_FALSE(both.object.isReady());
  both.object.label->setState(POILabel::LABEL_READY);
  EXPECT_TRUE(both.object.isReady());
  EXPECT_EQ(both.object.icon->fade, 0.0f);  // it fades in from here
  Placed iconOnly(holder, POIObjectData::kIconOnly);
  EXPECT_FALSE(iconOnly.object.label.has_value());
  iconOnly.object.icon->setTextureRegions(&slot, ImageRect{8, 8, 0, 0}, false, false);
  EXPECT_TRUE(iconOnly.object.isReady());
}

// Prepare runs after the frame's layout: an object that becomes ready there
// was never collided, and a long frame can end its fade-in at once, so it asks
// for the next frame itself. An object already ready asks for nothing.
TEST_F(POIElementTest, BecomingReadyInPrepareAsksForTheNextFrame) {
  Placed placed(holder, POIObjectData::kLabelOnly);
  // With both counters at 1 the label has nothing left to wait for, so the object turns ready
  // inside the first prepare().
  placed.object.label->textsMeasured = placed.object.label->textsRendered = 1;
  view->setNeedsRedraw(false, true);
  placed.object.prepare(view.get());
  ASSERT_TRUE(placed.object.isReady());
  EXPECT_TRUE(view->needsRedraw());
  view->setNeedsRedraw(false, true);
  placed.object.prepare(view.get());
  EXPECT_FALSE(view->needsRedraw());
}

TEST_F(POIElementTest, CollideHidesByTheOverlapSwitches) {
  // nearBox shares 5 to 10 with the winner across its full height; farBox starts 40 pixels beyond
  // it.
  const ScreenBounds winnerBox{0, 10, 10, 0}, nearBox{5, 15, 10, 0}, farBox{50, 60, 10, 0};
  const struct {
    const char* what;
    bool keepLabel, keepIcon, iconHits, labelHits;
    uint8_t iconOut, labelOut;
  } cases[] = {
      {"icon hit hides both", false, false, true, false, 1, 1},
      {"icon hit, label kept and clear", true, false, true, false, 1, 0},
      {"icon hit, label kept but hit", true, false, true, true, 1, 1},
      {"label hit hides both", false, false, false, true, 1, 1},
      {"label hit, icon kept", false, true, false, true, 0, 1},
      {"nothing hit", false, false, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    Placed winner(holder), loser(holder);
    winner.boxes(winnerBox, winnerBox);
    // The flags work crosswise: iconOverlapFlag keeps the label when the icon is hit, and
    // labelOverlapFlag keeps the icon when the label is hit. A kept label still goes when its own
    // box is hit too.
    loser.style->iconOverlapFlag = c.keepLabel;
    loser.style->labelOverlapFlag = c.keepIcon;
    loser.boxes(c.iconHits ? nearBox : farBox, c.labelHits ? nearBox : farBox);
    loser.object.collide(winner.object, 0.0f);
    EXPECT_EQ(loser.object.icon->fadingOut, c.iconOut) << c.what;
    EXPECT_EQ(loser.object.label->fadingOut, c.labelOut) << c.what;
  }
}

TEST_F(POIElementTest, HitTestAndPlacementCycling) {
  Placed poi(holder);
  poi.boxes(ScreenBounds{10, 20, 20, 10}, ScreenBounds{10, 20, 20, 10});
  EXPECT_FALSE(poi.object.hitTest(15, 15));  // not ready
  poi.object.icon->setTextureRegions(nullptr, ImageRect{}, false, false);
  poi.object.label->setState(POILabel::LABEL_READY);
  EXPECT_TRUE(poi.object.hitTest(20, 10));  // on the edge
  EXPECT_FALSE(poi.object.hitTest(21, 15));
  // Once both elements are fading out the object no longer answers hits, even inside its box. The
  // label's hidden state is also what the placement steps below rely on.
  poi.object.icon->fadingOut = poi.object.label->fadingOut = 1;
  EXPECT_FALSE(poi.object.hitTest(15, 15));

  // The style has to be set again for the object to take up the new list; cycling then starts from
  // entry 0.
  poi.style->placements = {LabelPlacement(2, 4, 0, 0), LabelPlacement(1, 5, 0, 0), LabelPlacement(3, 6, 0, 0)};
  poi.object.setStyle(poi.style);
  std::vector<int32_t> seen;
  for (int frame = 0; frame < 3; ++frame) {
    poi.object.updateFades(view.get());  // a hidden label (fade 0, no frame time) tries the next entry
    seen.push_back(poi.object.label->getPlacementIndex());
  }
  // Each call moves one entry on, and after the last of the three the index wraps to 0.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_FLOAT_EQ(poi.object.label->anchorX, 0.5f);  // entry 0 applied again
}

}  // namespace
}  // namespace qel::test
