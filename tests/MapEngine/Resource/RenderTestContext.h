// A headless GL ES 2.0 context with an offscreen RGBA framebuffer for the
// rendering tests, with pixel read-back and a PNG of the frame on failure.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/GLContext.h"

namespace qel::test {

class RenderTestContext {
 public:
  RenderTestContext(int width, int height) : context_(width, height) {
    if (!context_.valid()) return;
    context_.makeCurrent();
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  bool ready() const { return context_.valid(); }
  int width() const { return context_.width(); }
  int height() const { return context_.height(); }
  GLuint framebuffer() const { return context_.framebuffer(); }

  void clear(float r, float g, float b, float a) {
    glBindFramebuffer(GL_FRAMEBUFFER, context_.framebuffer());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // The pixel at (x, y) counted from the bottom-left corner, as GL reads it.
  std::array<uint8_t, 4> pixel(int x, int y) { return context_.readPixel(x, y); }

  // Writes the frame as a PNG under the test output folder.
  std::string savePng(const std::string& name) {
    std::string path = std::string(QEL_TEST_OUTPUT_DIR) + "/" + name + ".png";
    context_.writePng(path);
    return path;
  }

 private:
  GLContext context_;
};

// Channel-wise comparison with a tolerance, for EXPECT_PRED_FORMAT-like use.
inline bool nearColor(const std::array<uint8_t, 4>& got, const std::array<int, 4>& want, int tolerance = 3) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(static_cast<int>(got[i]) - want[i]) > tolerance) return false;
  }
  return true;
}

// Probes one pixel; on a mismatch writes the frame as <name>.png.
#define QEL_EXPECT_PIXEL(ctx, x, y, want, tolerance, name)                                          \
  do {                                                                                              \
    auto qel_got_ = (ctx).pixel((x), (y));                                                          \
    if (!::qel::test::nearColor(qel_got_, (want), (tolerance))) {                                   \
      ADD_FAILURE() << "pixel (" << (x) << ", " << (y) << ") is " << ::qel::test::colorText(qel_got_) \
                    << ", frame in " << (ctx).savePng(name);                                        \
    }                                                                                               \
  } while (0)

inline std::string colorText(const std::array<uint8_t, 4>& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

}  // namespace qel::test
