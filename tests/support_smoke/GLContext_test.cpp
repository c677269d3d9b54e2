/*
 * Checks the headless context by drawing plain colours and reading them back, as single pixels and
 * through a written PNG. The fixture tests draw into the harness's context; the last test makes
 * its own two, nested, and switches between them.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/MemoryChunk.h"
#include "base/Surface.h"
#include "support/GLTestHarness.h"

namespace {

using qel::test::GLTestHarness;
using qel::test::pixelNear;

class GLSmokeTest : public GLTestHarness {
 protected:
  GLSmokeTest() : GLTestHarness(32, 16) {}
};

TEST_F(GLSmokeTest, ClearsToAColourAndReadsItBack) {
  int bits[6] = {};
  const GLenum names[6] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
  for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &bits[i]);
  EXPECT_EQ(bits[0], 8);
  EXPECT_EQ(bits[3], 8);
  // EGL takes requested sizes as minimums, so a deeper depth buffer passes too.
  EXPECT_GE(bits[4], 24);
  EXPECT_EQ(bits[5], 8);

  glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // 0.5 and 0.25 of 255 are 127.5 and 63.75, so the exact bytes depend on rounding.
  EXPECT_TRUE(pixelNear(gl().readPixel(0, 0), {255, 128, 64, 255}));
  EXPECT_TRUE(pixelNear(gl().readPixel(31, 15), {255, 128, 64, 255}));
}

TEST_F(GLSmokeTest, FrameIsWrittenUpright) {
  // Lower half green, upper half red, in GL window coordinates.
  glEnable(GL_SCISSOR_TEST);
  // glClear keeps to the scissor box: rows 0 to 7 here, rows 8 to 15 below.
  glScissor(0, 0, 32, 8);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 8, 32, 8);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  const std::string path = qel::test::failureImagePath("_upright");
  ASSERT_TRUE(gl().writePng(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  // Removed before the checks below, so that a failing one leaves no file behind.
  std::remove(path.c_str());

  qel::MemoryChunk chunk(bytes.data(), bytes.size());
  qel::Surface image(&chunk);
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 16);
  // The image's first row is the top of the frame.
  const uint8_t* top = image.pixels;
  // Rows lie pitch bytes apart, so the last of 16 starts at 15 * pitch.
  const uint8_t* bottom = image.pixels + static_cast<size_t>(15) * image.pitch;
  EXPECT_TRUE(pixelNear({top[0], top[1], top[2], top[3]}, {255, 0, 0, 255}));
  EXPECT_TRUE(pixelNear({bottom[0], bottom[1], bottom[2], bottom[3]}, {0, 255, 0, 255}));
}

// The second round repeats the creation after both contexts are gone.
TEST(GLContextTest, TwoContextsInTurn) {
  for (int i = 0; i < 2; ++i) {
    qel::test::GLContext a(8, 8);
    ASSERT_TRUE(a.valid()) << a.error();
    {
      qel::test::GLContext b(4, 4);
      ASSERT_TRUE(b.valid()) << b.error();
      ASSERT_TRUE(b.makeCurrent());
      glClearColor(0, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      EXPECT_TRUE(pixelNear(b.readPixel(3, 3), {0, 0, 255, 255}));
    }
    // The destruction of b left no context current on this thread.
    ASSERT_TRUE(a.makeCurrent());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(pixelNear(a.readPixel(7, 0), {255, 255, 255, 255}));
  }
}

}  // namespace
