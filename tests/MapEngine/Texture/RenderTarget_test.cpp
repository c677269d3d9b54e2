// The offscreen render target: drawing into its texture and returning to the
// view's own framebuffer and viewport.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Texture/RenderTarget.h"
#include "MapEngine/Util/QELUtil.h"
#include "qel/Image.h"
#include "base/TextureParameters.h"

namespace qel {
namespace {

// Draws into a small offscreen target and uploads small images as textures, then reads single
// texels back through OpenGL. The fixture pairs a 40x30 headless context with a view whose default
// framebuffer is the harness's own, so a return to the view can be told from a return to
// framebuffer 0. Reading a texel leaves framebuffer 0 bound, so a test that goes on with the
// target binds the harness's framebuffer again first.
GLint boundFramebuffer() {
  GLint f = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &f);
  return f;
}

std::array<GLint, 4> viewport() {
  std::array<GLint, 4> v{};
  glGetIntegerv(GL_VIEWPORT, v.data());
  return v;
}

std::array<uint8_t, 4> texel(GLuint texture, int x, int y) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // glReadPixels reads from the bound framebuffer, not from a texture, so the texture is attached
  // to a temporary one.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::array<uint8_t, 4> out{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return out;
}

class RenderTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once and leaves view null; gtest then does not run the test
    // body.
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    view = std::make_shared<ViewContext>(nullptr, nullptr);
    view->setViewport(0, 0, 40, 30);
    // The view's own framebuffer is the harness's offscreen one (not 0).
    view->setDefaultFramebuffer(static_cast<int32_t>(ctx.framebuffer()));
  }
  // Declared before view, so that view is destroyed first, while the context still exists.
  test::RenderTestContext ctx{40, 30};
  std::shared_ptr<ViewContext> view;
};

TEST_F(RenderTargetTest, DrawsIntoItsTextureAndReturnsToTheView) {
  auto target = std::make_unique<RenderTarget>(std::shared_ptr<ViewContext>(view), 8, 4);
  ASSERT_NE(target->texture(), 0u);
  EXPECT_EQ(target->size(), (std::pair<int32_t, int32_t>{8, 4}));
  target->bind();
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 8, 4}));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  target->unbind();
  EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(ctx.framebuffer()));
  EXPECT_NE(ctx.framebuffer(), 0u);
  EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 40, 30}));
  // (7, 3) is the far corner of the 8x4 target, so the clear has covered its full size.
  EXPECT_EQ(texel(target->texture(), 7, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  glBindFramebuffer(GL_FRAMEBUFFER, ctx.framebuffer());

  target->release();
  EXPECT_EQ(target->texture(), 0u);
  target->release();  // nothing left to delete
  target.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTargetTest, ImageTexturesFollowTheBitsPerPixel) {
  TextureParameters params;
  setDefaultTextureParameters(params);
  EXPECT_EQ(uploadImageTexture(nullptr, params), 0u);
  struct Case {
    uint16_t bits;
    uint32_t stride;
  } cases[] = {{24, 8}, {32, 8}, {32, 12}};
  for (const Case& c : cases) {
    // Two pixels per row, rows possibly padded.
    std::vector<uint8_t> pixels(c.stride * 2, 0x55);
    const int bpp = c.bits == 24 ? 3 : 4;
    // Marks the second pixel of the second row. With 24 bits and a stride of 8 these are bytes 11
    // to 13; an upload that ignored the two padding bytes would take bytes 9 to 11 instead.
    for (int k = 0; k < bpp; ++k) pixels[c.stride + bpp + k] = uint8_t(200 + k);
    Image image;
    image.width = 2;
    image.height = 2;
    image.stride = c.stride;
    image.bitsPerPixel = c.bits;
    image.pixels = pixels.data();
    uint32_t texture = uploadImageTexture(&image, params);
    ASSERT_NE(texture, 0u);
    const auto got = texel(texture, 1, 1);
    EXPECT_EQ(got[0], 200) << c.bits;
    EXPECT_EQ(got[2], 202) << c.bits;
    // A 24-bit image has no alpha byte, so its texels must read as opaque.
    EXPECT_EQ(got[3], c.bits == 24 ? 255 : 203) << c.bits;
    deleteTexture(texture);
  }
}

}  // namespace
}  // namespace qel
