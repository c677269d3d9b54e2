// A headless GL ES 2.0 context with an offscreen RGBA framebuffer for the
// rendering tests, with pixel read-back and a PNG of the frame on failure.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ImageCodec.h"
#include "base/Surface.h"

namespace qel::test {

class RenderTestContext {
 public:
  RenderTestContext(int width, int height) : width_(width), height_(height) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    display_ = openDisplay();
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count == 0) {
      const EGLint anyAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
      if (!eglChooseConfig(display_, anyAttribs, &config, 1, &count) || count == 0) return;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT) return;
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return;
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenTextures(1, &colorTexture_);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    ready_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  ~RenderTestContext() {
    if (context_ != EGL_NO_CONTEXT) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
      if (colorTexture_ != 0) glDeleteTextures(1, &colorTexture_);
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    // The display stays initialised: terminating it unloads the driver, whose
    // own allocations then show up as leaks from unknown code.
  }

  bool ready() const { return ready_; }
  int width() const { return width_; }
  int height() const { return height_; }
  GLuint framebuffer() const { return framebuffer_; }

  void clear(float r, float g, float b, float a) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // The pixel at (x, y) counted from the bottom-left corner, as GL reads it.
  std::array<uint8_t, 4> pixel(int x, int y) const {
    std::array<uint8_t, 4> out{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }

  // Writes the frame as a PNG under the test output folder.
  std::string savePng(const std::string& name) const {
    std::vector<uint8_t> rows(static_cast<size_t>(width_) * height_ * 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    Surface surface(GL_RGBA, width_, height_, width_ * 4, rows.data(), nullptr);
    std::string path = std::string(QEL_TEST_OUTPUT_DIR) + "/" + name + ".png";
    writePng(surface, path.c_str());
    return path;
  }

 private:
  static EGLDisplay openDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY) return d;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
  }

  int width_;
  int height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint framebuffer_ = 0;
  GLuint colorTexture_ = 0;
  bool ready_ = false;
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
