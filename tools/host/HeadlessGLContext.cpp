/*
 * Opens an EGL display, makes an OpenGL ES context on it and reads back what was drawn. The
 * constructor runs create(), which ends in one of two targets: an EGL pbuffer, drawn into as
 * framebuffer 0, or a framebuffer object from createFramebuffer(). A failed step leaves its text
 * in error_, and destroy() then undoes the steps before it. The read methods go through
 * resolvedFramebuffer(), which hides whether the surface is multisampled, and they need this
 * context to be current, as the constructor and makeCurrent() leave it.
 */
#include "host/HeadlessGLContext.h"

#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <mutex>

#include "base/ImageCodec.h"

namespace qel::platform {

namespace {

// EGL displays are per process and stay initialised until exit: terminating
// one unloads the driver, whose remaining allocations then show up as leaks
// that cannot be attributed (and so not suppressed).
std::mutex g_displayMutex;

// Matches whole words of a space-separated list, since one extension's name can begin another's: a
// plain search for EGL_KHR_image would also hit EGL_KHR_image_base. A null list counts as one
// without extensions.
bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

// Framebuffer blits (OpenGL ES 3.0), looked up at run time: the context is
// asked for ES 2.0, which Mesa serves with its newest compatible version.
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
using BlitFramebufferFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

// Needs a current context, because glGetString() answers for that one. The version is checked
// first: eglGetProcAddress() may return a pointer even for a function the context does not
// support.
BlitFramebufferFn blitFramebuffer() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // "OpenGL ES 3.2 Mesa ...": the major version follows the prefix.
  if (version == nullptr || std::strncmp(version, "OpenGL ES ", 10) != 0 || version[10] < '3') return nullptr;
  return reinterpret_cast<BlitFramebufferFn>(eglGetProcAddress("glBlitFramebuffer"));
}

// eglGetError() also resets the error, so this must run straight after the failed call and only
// once for it.
std::string eglErrorText(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", what, eglGetError());
  return buf;
}

EGLDisplay surfacelessDisplay() {
  // Without a display this asks for the client extensions. The result is null where EGL has none,
  // which hasExtension() takes as a no.
  const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(clientExts, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  using GetPlatformDisplayExt = EGLDisplay (*)(EGLenum, void*, const EGLint*);
  auto getPlatformDisplay =
      reinterpret_cast<GetPlatformDisplayExt>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

HeadlessGLContext::HeadlessGLContext(int width, int height, int samples)
    : width_(width), height_(height), requestedSamples_(samples > 0 ? samples : 0) {
  valid_ = create();
  // A failure can come halfway, with a display, context or buffers already made. error_ survives
  // the cleanup, so the caller can still read it.
  if (!valid_) destroy();
}

HeadlessGLContext::~HeadlessGLContext() { destroy(); }

bool HeadlessGLContext::create() {
  if (width_ <= 0 || height_ <= 0) {
    error_ = "empty size";
    return false;
  }
  // Held until create() returns, so contexts made on several threads set up their displays one
  // after another.
  std::lock_guard<std::mutex> lock(g_displayMutex);
  EGLDisplay display = surfacelessDisplay();
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    // No surfaceless platform: a pbuffer on the default display.
    pbuffer_ = true;
    defaultDisplay_ = true;
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      error_ = eglErrorText("eglInitialize");
      return false;
    }
  }
  // Stored only once eglInitialize() has succeeded: destroy() takes EGL_NO_DISPLAY to mean that
  // there is nothing to undo.
  display_ = display;

  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    error_ = eglErrorText("eglBindAPI");
    return false;
  }
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (requestedSamples_ > 0) {
    // A multisampled pbuffer where the driver offers one.
    const EGLint msaaAttribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                  EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
                                  EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                  EGL_SAMPLE_BUFFERS, 1, EGL_SAMPLES, requestedSamples_, EGL_NONE};
    // eglChooseConfig() also succeeds when nothing matches, so the count must be tested too.
    // EGL_SAMPLES is a minimum, and the number really obtained is read back below: a request for 3
    // may give 4.
    if (eglChooseConfig(display_, msaaAttribs, &config, 1, &count) && count >= 1) {
      // Set on the surfaceless display as well: drawing then goes to framebuffer 0, and
      // createFramebuffer() is skipped.
      pbuffer_ = true;
      EGLint got = 0;
      eglGetConfigAttrib(display_, config, EGL_SAMPLES, &got);
      samples_ = got;
    } else {
      config = nullptr;
      count = 0;
    }
  }
  if (config == nullptr) {
    // The mask 0 demands no kind of surface, as the surfaceless path creates none.
    const EGLint surfaceType = pbuffer_ ? EGL_PBUFFER_BIT : 0;
    const EGLint configAttribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
                                    EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, surfaceType,
                                    EGL_SAMPLE_BUFFERS, 0, EGL_NONE};
    if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1) {
      error_ = eglErrorText("eglChooseConfig (RGBA8, depth 24, stencil 8)");
      return false;
    }
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
  if (context_ == EGL_NO_CONTEXT) {
    error_ = eglErrorText("eglCreateContext");
    return false;
  }
  // surface_ stays EGL_NO_SURFACE on the other path, and eglMakeCurrent() accepts that together
  // with a context only where the display has EGL_KHR_surfaceless_context.
  if (pbuffer_) {
    const EGLint pbufferAttribs[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, pbufferAttribs);
    if (surface_ == EGL_NO_SURFACE) {
      error_ = eglErrorText("eglCreatePbufferSurface");
      return false;
    }
  } else if (!hasExtension(eglQueryString(display_, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    error_ = "surfaceless display without EGL_KHR_surfaceless_context";
    return false;
  }
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
    error_ = eglErrorText("eglMakeCurrent");
    return false;
  }
  // Comes after eglMakeCurrent(), because it makes GL calls that need a current context.
  if (!pbuffer_ && !createFramebuffer()) return false;
  // Without blits the samples cannot be resolved: the frame is read as it
  // stands, as from a single-sampled surface.
  if (samples_ > 0 && blitFramebuffer() == nullptr) samples_ = 0;
  // A context first made current without a surface has no window size to take its viewport from.
  glViewport(0, 0, width_, height_);
  return true;
}

// With samples, the resolve target is made on the first call, but the blit runs on each call, so
// the copy follows later drawing. The framebuffer bindings are left changed, and callers put the
// earlier one back.
GLuint HeadlessGLContext::resolvedFramebuffer() {
  if (samples_ == 0) return fbo_;
  if (resolveFbo_ == 0) {
    glGenFramebuffers(1, &resolveFbo_);
    glGenRenderbuffers(1, &resolveBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveBuffer_);
  }
  // Samples occur only with a pbuffer, so fbo_ is 0 here and names the EGL surface as the source.
  glBindFramebuffer(kReadFramebuffer, fbo_);
  glBindFramebuffer(kDrawFramebuffer, resolveFbo_);
  // Resolving samples requires source and target rectangles of the same size and place. Only
  // colour is copied, which is why the target has no depth or stencil buffer.
  blitFramebuffer()(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return resolveFbo_;
}

bool HeadlessGLContext::createFramebuffer() {
  const char* exts = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);

  glGenRenderbuffers(1, &colorBuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
  // Core ES 2.0 guarantees only colour formats of fewer bits. Creation fails here rather than
  // going on with less precision.
  if (hasExtension(exts, "GL_OES_rgb8_rgba8")) {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width_, height_);
  } else {
    error_ = "no RGBA8 renderbuffers (GL_OES_rgb8_rgba8)";
    return false;
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);

  glGenRenderbuffers(1, &depthBuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
  // One packed buffer then serves both attachment points, and stencilBuffer_ stays 0. Otherwise
  // depth and stencil get a buffer each, with depth down to 16 bits where 24 are not offered.
  if (hasExtension(exts, "GL_OES_packed_depth_stencil")) {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
  } else {
    const GLenum depthFormat = hasExtension(exts, "GL_OES_depth24") ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16;
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    glGenRenderbuffers(1, &stencilBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, stencilBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilBuffer_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  // Asked once everything is attached, since a driver may reject a combination of formats that it
  // accepts singly.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "offscreen framebuffer incomplete (0x%04X)", status);
    error_ = buf;
    return false;
  }
  return true;
}

// Runs from the constructor after a failure and again from the destructor. The second run returns
// at once, because display_ is reset at the end.
void HeadlessGLContext::destroy() {
  if (display_ == EGL_NO_DISPLAY) return;
  // GL names belong to a context: deleted under another one, they would hit that context's
  // objects. If this one cannot be made current, its objects go with it in eglDestroyContext().
  if (context_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, surface_, surface_, context_)) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
    const GLuint buffers[] = {colorBuffer_, depthBuffer_, stencilBuffer_, resolveBuffer_};
    for (GLuint b : buffers) {
      if (b) glDeleteRenderbuffers(1, &b);
    }
  }
  fbo_ = colorBuffer_ = depthBuffer_ = stencilBuffer_ = resolveFbo_ = resolveBuffer_ = 0;
  // EGL puts off destroying a context or surface while it is current, so both are released first.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  surface_ = EGL_NO_SURFACE;
  context_ = EGL_NO_CONTEXT;
  eglReleaseThread();
  display_ = EGL_NO_DISPLAY;
  valid_ = false;
}

bool HeadlessGLContext::makeCurrent() {
  if (!valid_ || !eglMakeCurrent(display_, surface_, surface_, context_)) return false;
  // Bound anew because drawing code may have left another framebuffer bound in this context.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  return true;
}

qel::Surface HeadlessGLContext::readFramebuffer() {
  qel::Surface frame(GL_RGBA, width_, height_);
  if (!valid_ || frame.pixels == nullptr) return frame;
  GLint boundFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, resolvedFramebuffer());
  // RGBA rows are width * 4 bytes long, so an alignment of 4 adds no padding: 3 pixels take 12
  // bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFbo));
  return frame;
}

// Four zeros come back for a place outside the frame or an invalid context. On a multisampled
// surface each call resolves the whole frame first, so readFramebuffer() suits larger areas
// better.
std::array<uint8_t, 4> HeadlessGLContext::readPixel(int x, int y) {
  std::array<uint8_t, 4> px{};
  if (!valid_ || x < 0 || y < 0 || x >= width_ || y >= height_) return px;
  GLint boundFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, resolvedFramebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFbo));
  return px;
}

bool HeadlessGLContext::writePng(const std::string& path) {
  qel::Surface frame = readFramebuffer();
  // The qualified name is needed: inside the class, plain writePng would find this method.
  return !frame.empty() && qel::writePng(frame, path.c_str());
}

}  // namespace qel::platform
