// An outside host of the engine: loads the map stored in a folder, starts the
// engine offline, draws the view until its tiles have arrived on its own
// headless EGL surface, checks the pixels it got and shuts down. The README's
// "Host programs" section walks through it: the numbered steps in run() are
// the steps there.
//   qelsdk_consumer MAPDIR      (MAPDIR holds root/, data/, cache/, offline/)
// Exit code 0 when the map was drawn.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qel/QELAPI.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;
// What the frame holds where the engine drew nothing.
constexpr uint8_t kUntouched[4] = {255, 0, 255, 255};

int fail(const char* what) {
  std::fprintf(stderr, "qelsdk_consumer: %s\n", what);
  return 1;
}

// The host's frame scheduler.
class FrameRequests : public qel::MapRendererClient {
 public:
  void requestRender() override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
    wake_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, wait, [this] { return pending_; });
    bool asked = pending_;
    pending_ = false;
    return asked;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
};

// A pbuffer surface of the default EGL display (EGL_PLATFORM=surfaceless
// gives one without a window system).
class Surface {
 public:
  bool create() {
    display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return false;
    initialised_ = true;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
    // The engine draws road fills through the stencil test (without stencil
    // bits only the casings show) and 3D buildings and landmarks with the
    // depth test: both buffers are needed.
    const EGLint configAttribs[] = {EGL_RED_SIZE,     8,  EGL_GREEN_SIZE,      8,
                                    EGL_BLUE_SIZE,    8,  EGL_ALPHA_SIZE,      8,
                                    EGL_DEPTH_SIZE,   24, EGL_STENCIL_SIZE,    8,
                                    EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1) return false;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
    const EGLint surfaceAttribs[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, surfaceAttribs);
    return context_ != EGL_NO_CONTEXT && surface_ != EGL_NO_SURFACE &&
           eglMakeCurrent(display_, surface_, surface_, context_);
  }
  ~Surface() {
    if (!initialised_) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  bool initialised_ = false;
};

void drawFrame(void* view) {
  qel::QELMap_RenderScene(view);
  qel::QELScreen_Render(view);
  glFinish();
}

// Draws until the engine has asked for no frame for a second (every tile has
// arrived), at most 30 seconds; false on time-out.
bool drawUntilSettled(void* view, FrameRequests& frames) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  drawFrame(view);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!frames.waitFor(std::chrono::milliseconds(1000))) return true;
    drawFrame(view);
  }
  return false;
}

int checkPixels() {
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const uint8_t* centre = &rgba[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
  std::set<uint32_t> colours;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    colours.insert(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
  }
  std::printf("centre pixel %u,%u,%u,%u; %zu colours in the frame\n", centre[0], centre[1], centre[2], centre[3],
              colours.size());
  if (centre[0] == kUntouched[0] && centre[1] == kUntouched[1] && centre[2] == kUntouched[2])
    return fail("the engine drew nothing at the centre");
  if (centre[3] != 255) return fail("the centre pixel is not opaque");
  // A map background alone has one colour: the tiles' areas and roads add more.
  if (colours.size() < 3) return fail("the frame shows no map features");
  return 0;
}

int run(const std::string& map) {
  // 1. Name the host, before the engine starts.
  qel::QEL_SetAppIdentifier("qelsdk-consumer");

  // 2. Load the map's configuration from its folders and make it the active one.
  qel::QELStoredConfiguration stored;
  stored.root = map + "/root/";
  stored.data = map + "/data";
  stored.cache = map + "/cache";
  stored.offline = map + "/offline";
  int code = 0;
  if (!qel::QEL_LoadStoredConfiguration(stored, code)) {
    std::fprintf(stderr, "qelsdk_consumer: %s: the configuration did not load (code %d)\n", map.c_str(), code);
    return 1;
  }
  // The end of step 9, on every way out from here: the engine, then the configuration.
  struct Shutdown {
    ~Shutdown() {
      qel::QEL_Destroy();
      qel::QEL_ClearActiveConfiguration();
    }
  } shutdown;

  // 3. Start the engine, and 4. take every tile from the map's offline databases
  // (the engine would otherwise ask the network for them).
  if (!qel::QEL_InitEngine()) return fail("the engine did not start");
  qel::QEL_SetTileDiskCacheMode(qel::kTileDBOfflineOnly);

  // 5. The host's GL context, current on this thread for every GL call below.
  Surface surface;
  if (!surface.create()) return fail("no EGL pbuffer surface with OpenGL ES 2");
  glClearColor(kUntouched[0] / 255.0f, kUntouched[1] / 255.0f, kUntouched[2] / 255.0f, kUntouched[3] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  // 6. The view, its frame scheduler and its GL set-up.
  void* view = nullptr;
  if (!qel::QELMap_CreateView(kWidth, kHeight, view)) return fail("the view could not be created");
  FrameRequests frames;
  qel::QELMap_SetRendererClient(view, &frames);
  int result = 1;
  if (!qel::QELMap_InitGL(view) || !qel::QELMap_SetScreenSize(view, kWidth, kHeight)) {
    fail("the view's GL set-up failed");
  } else {
    // 7. Where the view looks: the city centre at level 16.
    double x = 0, y = 0;
    qel::QELMap_Util_LonLatToMeters(126.982956, 37.565692, x, y);
    qel::QELMap_SetViewLevel(view, 16, 0, false);
    qel::QELMap_MapMoveTo(view, x, y, false);
    // 8. Draw until the engine stops asking for frames.
    if (!drawUntilSettled(view, frames))
      fail("the map did not finish loading in 30 s");
    else
      result = checkPixels();
  }
  // 9. Shut down: no more calls into the client, the view's GL objects back while
  // the context is current, the view; then (leaving this scope) the host's GL
  // context, the engine and the configuration.
  qel::QELMap_SetRendererClient(view, nullptr);
  qel::QELMap_ReleaseGL(view);
  qel::QELMap_DestroyView(view);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qelsdk_consumer MAPDIR\n");
    return 2;
  }
  const int result = run(argv[1]);
  if (result == 0) std::printf("qelsdk_consumer: the installed engine drew the map\n");
  return result;
}
