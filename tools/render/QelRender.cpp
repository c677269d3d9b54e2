// qel-render: renders one picture of a map with the engine's public API on a
// headless EGL context and writes it as a PNG.
#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "gl/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "render/ConfigurationFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string map;
  std::string out = "qel-render.png";
  int width = 1024;
  int height = 768;
  double lon = 126.982956;
  double lat = 37.565692;
  double level = 16.0;
  double rotation = 0.0;
  double tilt = 0.0;
  double timeout = 30.0;
  double quiet = 1.0;
};

const char* kUsage =
    "Usage: qel-render --map DIR [options]\n"
    "Renders one picture of the map in DIR (a folder written by qel-sample-map) with the\n"
    "engine's public API on a headless OpenGL ES context and writes it as a PNG.\n"
    "\n"
    "  --map DIR        the map folder (root/, data/, cache/, offline/); required\n"
    "  --out FILE       the PNG to write (default qel-render.png)\n"
    "  --width N        picture width in pixels, 16..4096 (default 1024)\n"
    "  --height N       picture height in pixels, 16..4096 (default 768)\n"
    "  --lon DEG        centre longitude, WGS84 (default 126.982956, the city centre)\n"
    "  --lat DEG        centre latitude, WGS84 (default 37.565692)\n"
    "  --level L        view level; the fraction selects the step towards the next\n"
    "                   level, e.g. 15.5 (default 16)\n"
    "  --rotation DEG   map rotation in degrees (default 0)\n"
    "  --tilt DEG       camera tilt in degrees (default 0)\n"
    "  --timeout SEC    give up when the map has not finished loading after SEC\n"
    "                   seconds (default 30)\n"
    "  --quiet SEC      the map counts as loaded when the engine has asked for no\n"
    "                   frame for SEC seconds (default 1)\n"
    "  --help           this text\n";

bool parseNumber(const char* text, double lo, double hi, double* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// 0 to go on, 1 for an error, 2 after --help.
int parseOptions(int argc, char** argv, Options* o) {
  struct Numeric {
    const char* name;
    double* value;
    double lo, hi;
  };
  double width = o->width, height = o->height;
  const Numeric numeric[] = {
      {"--width", &width, 16, 4096},           {"--height", &height, 16, 4096},
      {"--lon", &o->lon, -180, 180},           {"--lat", &o->lat, -85, 85},
      {"--level", &o->level, 0, 24.999},       {"--rotation", &o->rotation, -360, 360},
      {"--tilt", &o->tilt, 0, 90},             {"--timeout", &o->timeout, 0.1, 3600},
      {"--quiet", &o->quiet, 0.05, 60},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 2;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--map" || arg == "--out") {
      if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "qel-render: %s needs a value\n", arg.c_str());
        return 1;
      }
      (arg == "--map" ? o->map : o->out) = value;
      ++i;
      continue;
    }
    bool known = false;
    for (const Numeric& n : numeric) {
      if (arg != n.name) continue;
      known = true;
      if (!parseNumber(value, n.lo, n.hi, n.value)) {
        std::fprintf(stderr, "qel-render: %s needs a number from %g to %g (got %s)\n", n.name, n.lo, n.hi,
                     value ? value : "nothing");
        return 1;
      }
      ++i;
    }
    if (!known) {
      std::fprintf(stderr, "qel-render: unknown option %s (see --help)\n", arg.c_str());
      return 1;
    }
  }
  if (width != std::floor(width) || height != std::floor(height)) {
    std::fprintf(stderr, "qel-render: --width and --height take whole pixels\n");
    return 1;
  }
  o->width = static_cast<int>(width);
  o->height = static_cast<int>(height);
  if (o->map.empty()) {
    std::fprintf(stderr, "qel-render: --map DIR is required (see --help)\n");
    return 1;
  }
  return 0;
}

// The host's frame scheduler: any number of requests between two frames
// count as one.
class FrameRequests : public qel::MapRendererClient {
 public:
  void requestRender() override {
    std::lock_guard<std::mutex> lock(mutex);
    pending = true;
    wake.notify_all();
  }
  // True when a frame was asked for within the wait.
  bool waitFor(double seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return pending; });
    bool asked = pending;
    pending = false;
    return asked;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    pending = false;
  }

 private:
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false;
};

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One host frame: the map, then the screen overlay.
void renderFrame(void* view) {
  qel::QELMap_RenderScene(view);
  qel::QELScreen_Render(view);
  glFinish();
}

class Engine {
 public:
  ~Engine() {
    if (view != nullptr) qel::QELMap_DestroyView(view);
    qel::QEL_Destroy();
    qel::tools::deactivateConfiguration();
  }
  void* view = nullptr;
};

int run(const Options& o) {
  const Clock::time_point start = Clock::now();
  qel::QEL_SetAppIdentifier("qel-render");
  std::string error;
  if (!qel::tools::loadAndActivate(qel::tools::configurationFolderAt(o.map), &error)) {
    std::fprintf(stderr, "qel-render: %s: %s\n", o.map.c_str(), error.c_str());
    return 1;
  }
  Engine engine;
  if (!qel::QEL_InitEngine()) {
    std::fprintf(stderr, "qel-render: the engine did not start (no level table in %s?)\n", o.map.c_str());
    return 1;
  }
  // Tiles come from the offline map only.
  qel::QEL_SetTileDiskCacheMode(qel::kTileDBOfflineOnly);

  qel::platform::HeadlessGLContext gl(o.width, o.height);
  if (!gl.valid() || !gl.makeCurrent()) {
    std::fprintf(stderr, "qel-render: no OpenGL ES context: %s\n", gl.error().c_str());
    return 1;
  }
  // The view gives its GL objects back while the context still exists, before it is destroyed.
  struct GLRelease {
    void*& view;
    ~GLRelease() {
      if (view != nullptr) qel::QELMap_ReleaseGL(view);
    }
  } glRelease{engine.view};
  if (!qel::QELMap_CreateView(static_cast<unsigned short>(o.width), static_cast<unsigned short>(o.height),
                              engine.view)) {
    std::fprintf(stderr, "qel-render: the view could not be created\n");
    return 1;
  }
  FrameRequests frames;
  qel::QELMap_SetRendererClient(engine.view, &frames);
  if (!qel::QELMap_InitGL(engine.view) ||
      !qel::QELMap_SetScreenSize(engine.view, static_cast<unsigned short>(o.width),
                                 static_cast<unsigned short>(o.height))) {
    std::fprintf(stderr, "qel-render: the view's GL set-up failed\n");
    return 1;
  }
  double x = 0, y = 0;
  qel::QELMap_Util_LonLatToMeters(o.lon, o.lat, x, y);
  const unsigned char level = static_cast<unsigned char>(o.level);
  const unsigned int fraction =
      std::min(999u, static_cast<unsigned int>(std::lround((o.level - std::floor(o.level)) * 1000.0)));
  qel::QELMap_SetViewLevel(engine.view, level, fraction, false);
  qel::QELMap_MapMoveTo(engine.view, x, y, false);
  qel::QELMap_SetRotationAngle(engine.view, static_cast<float>(o.rotation), false);
  qel::QELMap_SetTiltAngle(engine.view, static_cast<float>(o.tilt), false);
  const double startupMs = msSince(start);
  std::printf("engine started in %.1f ms (configuration %s, %s context %dx%d)\n", startupMs, o.map.c_str(),
              gl.platformName(), o.width, o.height);

  Clock::time_point t = Clock::now();
  frames.clear();
  renderFrame(engine.view);
  std::printf("first frame in %.1f ms\n", msSince(t));

  // Frames until the engine asks for none for the quiet time: every tile of
  // the view has arrived and been drawn.
  int count = 1;
  bool settled = false;
  for (;;) {
    const double remaining = o.timeout - msSince(start) / 1000.0;
    if (remaining <= 0.0) break;
    const double wait = std::min(o.quiet, remaining);
    if (!frames.waitFor(wait)) {
      settled = wait >= o.quiet;
      break;
    }
    renderFrame(engine.view);
    ++count;
  }
  const double loadMs = msSince(start) - (settled ? o.quiet * 1000.0 : 0.0);
  if (!settled) {
    std::fprintf(stderr, "qel-render: the map did not finish loading within %.1f s (%d frames)\n", o.timeout,
                 count);
    return 1;
  }
  std::printf("map loaded in %.1f ms after start (%d frames)\n", loadMs, count);

  t = Clock::now();
  renderFrame(engine.view);
  std::printf("one frame in %.1f ms\n", msSince(t));

  if (!gl.writePng(o.out)) {
    std::fprintf(stderr, "qel-render: could not write %s\n", o.out.c_str());
    return 1;
  }
  unsigned char vl = 0;
  unsigned int vf = 0;
  qel::QELMap_GetViewLevel(engine.view, vl, vf);
  std::printf("centre %.6f, %.6f, level %u.%03u, rotation %.1f, tilt %.1f\n", o.lon, o.lat, vl, vf, o.rotation,
              o.tilt);
  std::printf("wrote %s\n", o.out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int parsed = parseOptions(argc, argv, &o);
  if (parsed == 2) return 0;
  if (parsed != 0) return 2;
  return run(o);
}
