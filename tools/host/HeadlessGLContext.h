// Headless OpenGL ES 2.0 context on Mesa through EGL, standing in for the
// host's GL surface on desktop machines: the surfaceless platform
// (chosen explicitly, whatever EGL_PLATFORM says) or a pbuffer on the default
// display. RGBA8 colour, depth 24, stencil 8. Without a default framebuffer
// the context renders into an offscreen framebuffer object of the same
// format, bound whenever the context is made current.
//
// With samples > 0 the context asks EGL for a multisampled pbuffer surface
// (on the surfaceless display too, which offers pbuffers); when the driver
// offers no such configuration it falls back to a single-sampled context and
// samples() reports 0. Reading a multisampled surface back first resolves it
// into a single-sampled framebuffer (a framebuffer blit).
#pragma once

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/Surface.h"

namespace qel::platform {

class HeadlessGLContext {
 public:
  HeadlessGLContext(int width, int height, int samples = 0);
  ~HeadlessGLContext();
  HeadlessGLContext(const HeadlessGLContext&) = delete;
  HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

  // False when no context could be made; error() says why.
  bool valid() const { return valid_; }
  const std::string& error() const { return error_; }
  // "surfaceless" or "pbuffer": the display the context was made on.
  const char* platformName() const { return defaultDisplay_ ? "pbuffer" : "surfaceless"; }
  // The samples per pixel of the surface drawn into (0: not multisampled).
  int samples() const { return samples_; }

  int width() const { return width_; }
  int height() const { return height_; }

  // Makes the context current on this thread and binds its framebuffer.
  bool makeCurrent();
  // The framebuffer that stands for the window (0 with a pbuffer).
  GLuint framebuffer() const { return fbo_; }

  // The whole frame as RGBA, rows in GL order (the lowest row first), which
  // is the order qel::writePng expects.
  qel::Surface readFramebuffer();
  // One RGBA pixel at GL window coordinates (origin lower left).
  std::array<uint8_t, 4> readPixel(int x, int y);
  // Writes the frame as an upright PNG.
  bool writePng(const std::string& path);

 private:
  bool create();
  bool createFramebuffer();
  // The framebuffer to read the frame from: the resolved copy of a
  // multisampled surface, else framebuffer().
  GLuint resolvedFramebuffer();
  void destroy();

  int width_;
  int height_;
  bool valid_ = false;
  bool pbuffer_ = false;         // drawing into an EGL pbuffer (framebuffer 0)
  bool defaultDisplay_ = false;  // no surfaceless platform: the default display
  int requestedSamples_ = 0;
  int samples_ = 0;
  std::string error_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  GLuint fbo_ = 0;
  GLuint colorBuffer_ = 0;
  GLuint depthBuffer_ = 0;
  GLuint stencilBuffer_ = 0;
  GLuint resolveFbo_ = 0;
  GLuint resolveBuffer_ = 0;
};

}  // namespace qel::platform
