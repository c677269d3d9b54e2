// Screen-space images: placement in pixels, draw order by id, visibility,
// frame requests and the GL release.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELScreenOverlay.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/Resource/ShaderId.h"
#include "qel/Image.h"

namespace qel {
namespace {

// Stands in for the renderer and counts the frames that the overlay asks for.
class CountingObserver : public RendererObserver {
 public:
  void requestRender() override { ++requests; }
  std::atomic<int> requests{0};
};

// A heap image of one colour, as the host hands it over.
Image* solidImage(int width, int height, std::array<uint8_t, 4> rgba, bool premultiplied = false) {
  // The image and its pixels are allocated here and never freed by the tests; the pointer goes
  // straight to add() or updateImage().
  auto* image = new Image;
  image->width = static_cast<uint16_t>(width);
  image->height = static_cast<uint16_t>(height);
  image->stride = static_cast<uint32_t>(width * 4);
  // Rows have no padding: a 2 x 2 image has a stride of 8 and a size of 16 bytes.
  image->size = image->stride * height;
  image->pixels = new uint8_t[image->size];
  for (uint32_t i = 0; i < image->size; i += 4) {
    for (int k = 0; k < 4; ++k) image->pixels[i + k] = rgba[k];
  }
  // Only the flag is set. The colour bytes are stored as given, so a caller that passes true has
  // to supply colours already multiplied by alpha.
  image->premultiplied = premultiplied ? 1 : 0;
  return image;
}

class ScreenOverlayTest : public ::testing::Test {
 protected:
  static constexpr int kW = 64;
  static constexpr int kH = 48;
  void SetUp() override {
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    // Same size as the framebuffer, so one overlay unit equals one pixel in the probes.
    overlay.setScreenSize(kW, kH);
    ctx.clear(0, 0, 0, 0);
  }
  // One frame in the order the overlay needs: prepareFrame() first, then render().
  void render() {
    overlay.prepareFrame();
    overlay.render();
  }
  test::RenderTestContext ctx{kW, kH};
  CountingObserver observer;
  // Declared last and so destroyed first, while the observer it points to and the GL context still
  // exist.
  QELScreenOverlay overlay{&observer};
};

// The ids are added out of order and the opaque rectangles overlap by 10 pixels: id 1 covers x 0
// to 20, id 3 covers 10 to 30 and id 5 covers 20 to 40. The higher id must win at x = 15 and x =
// 25.
TEST_F(ScreenOverlayTest, DrawsImagesByIdInAscendingOrder) {
  QELScreenLayer* layer = overlay.defaultLayer();
  layer->add(5, {20, 4, 20, 10}, solidImage(2, 2, {0, 0, 255, 255}));
  layer->add(1, {0, 4, 20, 10}, solidImage(2, 2, {255, 0, 0, 255}));
  layer->add(3, {10, 4, 20, 10}, solidImage(2, 2, {0, 255, 0, 255}));
  render();
  // Overlay rows count from the top and GL rows from the bottom, so overlay row 8 is read at 48 -
  // 1 - 8 = 39.
  QEL_EXPECT_PIXEL(ctx, 5, kH - 1 - 8, (std::array<int, 4>{255, 0, 0, 255}), 0, "screen_order");
  QEL_EXPECT_PIXEL(ctx, 15, kH - 1 - 8, (std::array<int, 4>{0, 255, 0, 255}), 0, "screen_order");
  QEL_EXPECT_PIXEL(ctx, 25, kH - 1 - 8, (std::array<int, 4>{0, 0, 255, 255}), 0, "screen_order");
  // The last rectangle ends at x = 40, so 45 still shows the clear colour.
  QEL_EXPECT_PIXEL(ctx, 45, kH - 1 - 8, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_order");
  // Above and below the rectangles nothing is drawn.
  QEL_EXPECT_PIXEL(ctx, 5, kH - 1 - 2, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_order");
  // The rectangles span rows 4 to 14, which leaves row 2 above them and row 20 below.
  QEL_EXPECT_PIXEL(ctx, 5, kH - 1 - 20, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_order");
}

// The two rectangles do not overlap, so the empty pixel at the old place proves that the first
// object is gone and not just covered.
TEST_F(ScreenOverlayTest, SecondAddWithTheSameIdReplacesTheObject) {
  QELScreenLayer* layer = overlay.defaultLayer();
  layer->add(7, {0, 0, 10, 10}, solidImage(1, 1, {255, 0, 0, 255}));
  layer->add(7, {30, 30, 10, 10}, solidImage(1, 1, {0, 255, 0, 255}));
  EXPECT_EQ(layer->objectCount(), 1u);
  render();
  QEL_EXPECT_PIXEL(ctx, 35, kH - 1 - 35, (std::array<int, 4>{0, 255, 0, 255}), 0, "screen_replace");
  QEL_EXPECT_PIXEL(ctx, 5, kH - 1 - 5, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_replace");
}

TEST_F(ScreenOverlayTest, UpdatesMoveAndRecolourAndHide) {
  QELScreenLayer* layer = overlay.defaultLayer();
  layer->add(1, {0, 0, 10, 10}, solidImage(1, 1, {255, 0, 0, 255}));
  // The first frame draws the object in its old state, so the updates have to act on an image that
  // was already on screen.
  render();
  layer->updateRect(1, {40, 20, 10, 10});
  layer->updateImage(1, solidImage(1, 1, {0, 0, 255, 255}));
  // Without this clear the red square of the first frame would still be there and the check of the
  // old place would fail.
  ctx.clear(0, 0, 0, 0);
  render();
  QEL_EXPECT_PIXEL(ctx, 45, kH - 1 - 25, (std::array<int, 4>{0, 0, 255, 255}), 0, "screen_update");
  QEL_EXPECT_PIXEL(ctx, 5, kH - 1 - 5, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_update");

  // Kept to show that hiding an object stops its drawing but leaves it in the layer with the same
  // texture.
  const GLuint texture = layer->findObject(1)->getTexture();
  layer->setVisible(1, false);
  ctx.clear(0, 0, 0, 0);
  render();
  QEL_EXPECT_PIXEL(ctx, 45, kH - 1 - 25, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_hidden");
  EXPECT_EQ(layer->findObject(1)->getTexture(), texture);
}

TEST_F(ScreenOverlayTest, StraightAlphaImagesArePremultipliedWhenDrawn) {
  // With blending off the framebuffer receives the shader's output unchanged, so the probes show
  // the multiplication itself.
  glDisable(GL_BLEND);
  QELScreenLayer* layer = overlay.defaultLayer();
  // Straight red 255 at alpha 128 becomes 255 x 128 / 255 = 128. The second image is stored as 128
  // already; multiplied once more it would come out near 64.
  layer->add(1, {0, 0, 32, 48}, solidImage(1, 1, {255, 0, 0, 128}, false));
  layer->add(2, {32, 0, 32, 48}, solidImage(1, 1, {128, 0, 0, 128}, true));
  render();
  // Back to the state that RenderTestContext sets up.
  glEnable(GL_BLEND);
  QEL_EXPECT_PIXEL(ctx, 10, 10, (std::array<int, 4>{128, 0, 0, 128}), 1, "screen_alpha");
  QEL_EXPECT_PIXEL(ctx, 50, 10, (std::array<int, 4>{128, 0, 0, 128}), 1, "screen_alpha");
}

// The steps run in order on one layer and build on each other: "touchable" needs the object from
// "add", and the first "remove all" still finds it. For an unknown id, the two updates and
// setVisible() ask for no frame, but remove() asks for one.
TEST_F(ScreenOverlayTest, FrameRequestsFollowChangesOfExistingObjects) {
  QELScreenLayer* layer = overlay.defaultLayer();
  struct Step {
    const char* what;
    std::function<void()> run;
    int requests;
  } steps[] = {
      {"add", [&] { layer->add(1, {0, 0, 4, 4}, solidImage(1, 1, {1, 2, 3, 4})); }, 1},
      {"update unknown rect", [&] { layer->updateRect(9, {0, 0, 1, 1}); }, 0},
      {"update unknown image", [&] { layer->updateImage(9, solidImage(1, 1, {0, 0, 0, 0})); }, 0},
      {"hide unknown", [&] { layer->setVisible(9, false); }, 0},
      {"touchable", [&] { layer->setTouchable(1, true); }, 1},
      {"remove unknown", [&] { layer->remove(9); }, 1},
      {"remove all", [&] { layer->removeAll(); }, 1},
      {"remove all of nothing", [&] { layer->removeAll(); }, 0},
  };
  for (const Step& s : steps) {
    // The difference is compared and not the total, because the counter runs on through all the
    // steps.
    const int before = observer.requests;
    s.run();
    EXPECT_EQ(observer.requests - before, s.requests) << s.what;
  }
  EXPECT_EQ(layer->objectCount(), 0u);
}

// After releaseGL() the object is still in the layer with texture name 0, and the next render()
// builds the program and uploads the image without another add().
TEST_F(ScreenOverlayTest, GlReleaseUploadsAgainWithANewProgram) {
  QELScreenLayer* layer = overlay.defaultLayer();
  layer->add(1, {0, 0, 10, 10}, solidImage(1, 1, {255, 255, 0, 255}));
  render();
  EXPECT_TRUE(overlay.hasProgram());
  EXPECT_NE(layer->findObject(1)->getTexture(), 0u);
  overlay.releaseGL();
  EXPECT_FALSE(overlay.hasProgram());
  EXPECT_EQ(layer->findObject(1)->getTexture(), 0u);
  // Wipes the first frame, so the yellow pixel has to come from the second one.
  ctx.clear(0, 0, 0, 0);
  render();
  EXPECT_TRUE(overlay.hasProgram());
  EXPECT_NE(layer->findObject(1)->getTexture(), 0u);
  QEL_EXPECT_PIXEL(ctx, 5, kH - 1 - 5, (std::array<int, 4>{255, 255, 0, 255}), 0, "screen_release");
}

// The map frame's current program and its arrays survive the overlay, so the
// shader manager's next draw with that program still has them.
TEST_F(ScreenOverlayTest, LeavesTheMapFramesProgramBound) {
  QELShaderManager manager;
  manager.createShaders();
  auto color = std::dynamic_pointer_cast<ColorShader>(manager.getShader(SHADER_COLOR));
  manager.useShader(color);
  const float quad[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
  // The position array is now enabled for this program, and it is the one array that must still be
  // on after the overlay has drawn.
  color->setPositionPointer(quad, 2);
  overlay.defaultLayer()->add(1, {0, 0, 10, 10}, solidImage(1, 1, {255, 255, 255, 255}));
  render();
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(static_cast<GLuint>(program), color->program);
  // Checks every slot: an array that the overlay left enabled would make the map's next draw read
  // vertex data that was never meant for it.
  for (int loc = 0; loc < kShaderAttribSlots; ++loc) {
    GLint on = 0;
    glGetVertexAttribiv(static_cast<GLuint>(loc), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on != 0, loc == color->positionLocation) << loc;
  }
  // The next draw through the manager still reaches the framebuffer.
  ctx.clear(0, 0, 0, 0);
  // The manager still counts this shader as current, so this call relies on the overlay having put
  // the GL program back.
  manager.useShader(color);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glUniformMatrix4fv(color->mvpLocation, 1, GL_FALSE, identity);
  const float green[4] = {0, 1, 0, 1};
  color->setConstantColor(green);
  // Alpha has no array here, so a constant 1 gives the opaque green that the probe expects.
  glDisableVertexAttribArray(static_cast<GLuint>(color->alphaLocation));
  glVertexAttrib1f(static_cast<GLuint>(color->alphaLocation), 1.0f);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  QEL_EXPECT_PIXEL(ctx, 40, 40, (std::array<int, 4>{0, 255, 0, 255}), 0, "screen_then_map");
}

// The size is kept in 16 bits per side: 70000 - 65536 = 4464, while 480 fits unchanged.
TEST(ScreenOverlaySizeTest, KeepsTheLowSixteenBits) {
  // Works without an observer, and without a GL context as long as there is no layer.
  QELScreenOverlay overlay(nullptr);
  overlay.setScreenSize(70000, 480);
  EXPECT_EQ(overlay.getWidth(), 4464u);
  EXPECT_EQ(overlay.getHeight(), 480u);
  // Without layers rendering does nothing (and needs no GL).
  overlay.prepareFrame();
  overlay.render();
  EXPECT_FALSE(overlay.hasProgram());
}

}  // namespace
}  // namespace qel
