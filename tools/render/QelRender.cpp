// qel-render: renders one picture of a map with the engine's public API on a
// headless EGL context and writes it as a PNG.
#include <GLES2/gl2.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapDownloader.h"
#include "android/log.h"
#include "base/ImageCodec.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "render/ConfigurationFolder.h"
#include "render/MarkerFile.h"
#include "render/SkyBox.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string map;
  std::string out = "qel-render.png";
  std::string markers;
  int width = 1024;
  int height = 768;
  double lon = 126.982956;
  double lat = 37.565692;
  double level = 16.0;
  double rotation = 0.0;
  double tilt = 0.0;
  double timeout = 30.0;
  double quiet = 0.5;
  int samples = 4;
  bool verbose = false;
};

// Exit codes.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoMapData = 3;

const char* kUsage =
    "Usage: qel-render --map DIR [options]\n"
    "Renders one picture of the map in DIR (a folder written by qel-sample-map) with the\n"
    "engine's public API on a headless OpenGL ES context and writes it as a PNG.\n"
    "\n"
    "  --map DIR        the map folder (root/, data/, cache/, offline/); required\n"
    "  --out FILE       the PNG to write, a name ending in .png (default qel-render.png)\n"
    "  --width N        picture width in pixels, 16..4096 (default 1024)\n"
    "  --height N       picture height in pixels, 16..4096 (default 768)\n"
    "  --lon DEG        centre longitude, WGS84 (default 126.982956, the city centre)\n"
    "  --lat DEG        centre latitude, WGS84 (default 37.565692)\n"
    "  --level L        view level; the fraction selects the step towards the next\n"
    "                   level, e.g. 15.5 (default 16)\n"
    "  --rotation DEG   map rotation in degrees (default 0)\n"
    "  --tilt DEG       camera tilt in degrees (default 0); towards the level's tilt\n"
    "                   limit the sky and a fog band come into view at the top\n"
    "  --samples N      samples per pixel for smooth edges, 0..16; 0 turns it off\n"
    "                   (default 4, where the driver offers it)\n"
    "  --timeout SEC    give up when the map is still loading SEC seconds after the\n"
    "                   first frame (default 30)\n"
    "  --quiet SEC      the map counts as loaded when the engine has asked for no\n"
    "                   frame for SEC seconds (default 0.5)\n"
    "  --markers FILE   add the markers of a JSON file before rendering (format below)\n"
    "  --verbose        print every engine log line as it comes (by default lines\n"
    "                   that repeat are counted and summarised at the end)\n"
    "  --help           this text\n"
    "\n"
    "The level, rotation and tilt printed are those the engine applied, which may be\n"
    "clamped to its limits.\n"
    "The level fixes the camera's distance, and the field of view (30 degrees from the\n"
    "picture's top to its bottom) the ground it shows from top to bottom: a taller\n"
    "picture shows the same ground larger, with labels and lines of the same pixel\n"
    "size. To see more ground at a bigger size, lower the level: each level down shows\n"
    "twice the ground (2048 x 2048 at --level 14.67 has the scale of 1024 x 768 at\n"
    "level 16). A portrait picture widens the field of view with its height (up to 60\n"
    "degrees), so there the width sets the scale.\n"
    "Exit codes: 0 picture written; 1 failure (message on stderr); 2 bad options;\n"
    "3 no map data in the view, or an offline database of the map is missing or was\n"
    "removed as damaged (nothing written).\n"
    "\n";

// A decimal number (strtod alone would also take hexadecimal "0x10").
bool parseNumber(const char* text, double lo, double hi, double* out) {
  if (text == nullptr || *text == '\0') return false;
  if (std::strspn(text, "0123456789+-.eE") != std::strlen(text)) return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The picture is always a PNG: a file name that says otherwise is refused. A
// device (/dev/null) has no name to mislead, and a folder is refused later
// with the system's reason.
bool pngName(const std::string& path) {
  const size_t n = path.size();
  if (n >= 4 && path[n - 4] == '.' && std::tolower(static_cast<unsigned char>(path[n - 3])) == 'p' &&
      std::tolower(static_cast<unsigned char>(path[n - 2])) == 'n' &&
      std::tolower(static_cast<unsigned char>(path[n - 1])) == 'g') {
    return true;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// 0 to go on, 1 for an error, 2 after --help.
int parseOptions(int argc, char** argv, Options* o) {
  struct Numeric {
    const char* name;
    double* value;
    double lo, hi;
  };
  double width = o->width, height = o->height, samples = o->samples;
  const Numeric numeric[] = {
      {"--width", &width, 16, 4096},           {"--height", &height, 16, 4096},
      {"--lon", &o->lon, -180, 180},           {"--lat", &o->lat, -85, 85},
      {"--level", &o->level, 0, 24.999},       {"--rotation", &o->rotation, -360, 360},
      {"--tilt", &o->tilt, 0, 90},             {"--timeout", &o->timeout, 0.1, 3600},
      {"--quiet", &o->quiet, 0.05, 60},        {"--samples", &samples, 0, 16},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(qel::tools::kMarkerFileHelp, stdout);
      return 2;
    }
    if (arg == "--verbose") {
      o->verbose = true;
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--markers") {
      if (value == nullptr) {
        std::fprintf(stderr, "qel-render: --markers needs a value\n");
        return 1;
      }
      o->markers = value;
      ++i;
      continue;
    }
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
  if (width != std::floor(width) || height != std::floor(height) || samples != std::floor(samples)) {
    std::fprintf(stderr, "qel-render: --width, --height and --samples take whole numbers\n");
    return 1;
  }
  o->width = static_cast<int>(width);
  o->height = static_cast<int>(height);
  o->samples = static_cast<int>(samples);
  if (!pngName(o->out)) {
    std::fprintf(stderr, "qel-render: --out takes a name ending in .png: the picture is a PNG (got %s)\n",
                 o->out.c_str());
    return 1;
  }
  if (o->map.empty()) {
    std::fprintf(stderr, "qel-render: --map DIR is required (see --help)\n");
    return 1;
  }
  return 0;
}

// Engine log lines: shown as they come, but a line that repeats with other
// numbers in it (a tile id, a count) is shown once and counted, and the counts
// are printed at the end.
class LogSummary {
 public:
  explicit LogSummary(bool verbose) : verbose_(verbose) {
    qel::platform::setAndroidLogCapture(&LogSummary::capture, this);
  }
  ~LogSummary() { qel::platform::setAndroidLogCapture(nullptr, nullptr); }

  // Called with the log's capture lock held, from any engine thread.
  static void capture(int prio, const char* tag, const char* text, void* user) {
    auto* self = static_cast<LogSummary*>(user);
    std::string line = std::string(1, qel::platform::androidLogPriorityLetter(prio)) + "/" + tag + ": " + text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->verbose_) {
      std::fprintf(stderr, "%s\n", line.c_str());
      return;
    }
    Pattern& p = self->patterns_[shape(tag, text)];
    if (p.count++ == 0) {
      p.first = line;
      p.order = self->patterns_.size();
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  // The lines that were counted instead of shown, most frequent first.
  void printSummary() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verbose_) return;
    std::vector<const Pattern*> repeated;
    for (const auto& e : patterns_) {
      if (e.second.count > 1) repeated.push_back(&e.second);
    }
    if (repeated.empty()) return;
    std::sort(repeated.begin(), repeated.end(), [](const Pattern* a, const Pattern* b) {
      return a->count != b->count ? a->count > b->count : a->order < b->order;
    });
    std::fprintf(stderr, "qel-render: engine log lines that repeated (--verbose shows them all):\n");
    for (const Pattern* p : repeated) {
      // The one frequent line a user meets on the sample map, explained where it is counted.
      const bool outside = p->first.rfind("E/TileStreaming: error=7 ", 0) == 0;
      std::fprintf(stderr, "  %zu x  %s  (and lines like it)%s\n", p->count, p->first.c_str(),
                   outside ? "; error 7: the tile lies outside the layer's extent, there is no data there" : "");
    }
  }

 private:
  struct Pattern {
    size_t count = 0;
    size_t order = 0;
    std::string first;
  };

  // The tag and the text with every run of digits replaced by one '#'.
  static std::string shape(const char* tag, const char* text) {
    std::string s = std::string(tag) + ": ";
    for (const char* c = text; *c; ++c) {
      const bool digit = *c >= '0' && *c <= '9';
      if (!digit) s += *c;
      else if (s.empty() || s.back() != '#') s += '#';
    }
    return s;
  }

  bool verbose_;
  std::mutex mutex_;
  std::map<std::string, Pattern> patterns_;
};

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

bool isDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The map folder exists and holds a package; nothing is created for a wrong path.
bool checkMapFolder(const Options& o) {
  struct stat st{};
  if (::stat(o.map.c_str(), &st) != 0) {
    std::fprintf(stderr, "qel-render: no map folder at %s: %s (qel-sample-map %s writes one)\n", o.map.c_str(),
                 std::strerror(errno), o.map.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "qel-render: %s is not a folder\n", o.map.c_str());
    return false;
  }
  const std::string app = qel::tools::applicationDocumentPath(qel::tools::configurationFolderAt(o.map));
  if (::stat(app.c_str(), &st) != 0) {
    std::fprintf(stderr, "qel-render: %s holds no map: %s is missing (qel-sample-map %s writes one)\n",
                 o.map.c_str(), app.c_str(), o.map.c_str());
    return false;
  }
  return true;
}

// The PNG's folder exists and takes files, so a long render is not wasted.
bool checkOutput(const std::string& out) {
  if (isDirectory(out)) {
    std::fprintf(stderr, "qel-render: cannot write %s: %s\n", out.c_str(), std::strerror(EISDIR));
    return false;
  }
  const size_t slash = out.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) {
    std::fprintf(stderr, "qel-render: cannot write %s: %s: %s\n", out.c_str(), dir.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "qel-render: cannot write %s: %s: %s\n", out.c_str(), dir.c_str(), std::strerror(ENOTDIR));
    return false;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "qel-render: cannot write %s: %s: %s\n", out.c_str(), dir.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// The PNG opened for writing before rendering, so a path that takes no
// bytes (a read-only file, /dev/full) is found before the render. A file
// created here is removed again unless the picture is written.
class PendingOutput {
 public:
  explicit PendingOutput(std::string path) : path_(std::move(path)) {}
  ~PendingOutput() {
    if (created_ && !kept_) ::unlink(path_.c_str());
  }
  bool open() {
    created_ = ::access(path_.c_str(), F_OK) != 0;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      created_ = false;
      return fail(errno);
    }
    struct stat st{};
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    // An empty file or a device takes a probe byte (a file with bytes keeps
    // them until the picture replaces them; a terminal gets nothing): files
    // under /proc open but refuse bytes, /dev/full has no room for them.
    const bool probe = S_ISCHR(st.st_mode) ? !::isatty(fd) : S_ISREG(st.st_mode) && st.st_size == 0;
    if (error == 0 && probe) {
      if (::write(fd, "", 1) != 1) error = errno;
      else if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) error = errno;
    }
    ::close(fd);
    return error == 0 || fail(error);
  }
  void keep() { kept_ = true; }

 private:
  bool fail(int error) {
    std::fprintf(stderr, "qel-render: cannot write %s: %s\n", path_.c_str(), std::strerror(error));
    return false;
  }
  std::string path_;
  bool created_ = false;
  bool kept_ = false;
};

// The offline database each tile layer of the active map names.
struct LayerDatabase {
  uint32_t layer;
  std::string name;
  std::string file;  // full path
};

std::vector<LayerDatabase> layerDatabases(const qel::tools::ConfigurationFolder& folder) {
  std::vector<LayerDatabase> out;
  auto data = qel::ConfigurationRoot::get()->getActiveConfigurationData();
  auto layers = data ? data->getLayerConfiguration() : nullptr;
  if (!layers) return out;
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const qel::LayerInfo& layer = layers->getLayerAt(i);
    if (layer.getDbUri().empty()) continue;  // a layer without tiles (a custom POI table)
    out.push_back({layer.getId(), layer.getName(),
                   folder.offline + "/" +
                       qel::embeddedMapBaseName(qel::embeddedMapPrefix(layer.getId(), folder.identifier),
                                                layer.getDbUri()) +
                       ".db"});
  }
  return out;
}

// One message for the layers whose offline database is not there; empty when
// every one is.
std::string missingDatabases(const std::vector<LayerDatabase>& databases) {
  std::string missing;
  struct stat st{};
  for (const auto& d : databases) {
    if (::stat(d.file.c_str(), &st) == 0) continue;
    if (!missing.empty()) missing += "; ";
    missing += "the offline database " + d.file + " of layer " + std::to_string(d.layer) + " (" + d.name +
               ") is missing";
  }
  return missing;
}

// The offline databases of the package, by file name.
std::set<std::string> offlineDatabases(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".db") == 0) names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// True when every pixel has the colour of the first: nothing but the clear colour.
bool singleColour(const qel::Surface& frame) {
  if (frame.empty()) return true;
  const auto* px = reinterpret_cast<const uint32_t*>(frame.pixels);
  const size_t n = static_cast<size_t>(frame.width) * frame.height;
  for (size_t i = 1; i < n; ++i) {
    if (px[i] != px[0]) return false;
  }
  return true;
}

constexpr double kPi = 3.14159265358979323846;

double tileToLon(uint32_t x, int level) { return x / std::ldexp(1.0, level) * 360.0 - 180.0; }
double tileToLat(uint32_t y, int level) {
  const double n = kPi - 2.0 * kPi * y / std::ldexp(1.0, level);
  return 180.0 / kPi * std::atan(std::sinh(n));
}

// The offline databases the engine removed during the run (it removes a
// damaged one); empty when none was.
std::string explainRemoved(const qel::tools::ConfigurationFolder& folder, const std::set<std::string>& databasesBefore) {
  const std::set<std::string> after = offlineDatabases(folder.offline);
  std::string removed;
  for (const auto& name : databasesBefore) {
    if (after.count(name)) continue;
    if (!removed.empty()) removed += "; ";
    removed += "the offline database " + folder.offline + "/" + name;
    // Offline databases are named layer_<id>_<host>_<name>.db.
    unsigned layer = 0;
    if (std::sscanf(name.c_str(), "layer_%u_", &layer) == 1) removed += " of layer " + std::to_string(layer);
    removed += " is damaged, and the engine removed it";
  }
  return removed.empty() ? removed : removed + " (write the map again with qel-sample-map)";
}

// Why a view drew no map data: a database the engine removed, or a view
// outside every layer's extent. Empty when neither explains it.
std::string explainNoData(const Options& o, void* view, unsigned char viewLevel,
                          const std::set<std::string>& databasesBefore) {
  const qel::tools::ConfigurationFolder folder = qel::tools::configurationFolderAt(o.map);
  const std::string removed = explainRemoved(folder, databasesBefore);
  if (!removed.empty()) return removed;

  auto data = qel::ConfigurationRoot::get()->getActiveConfigurationData();
  auto layers = data ? data->getLayerConfiguration() : nullptr;
  if (!layers) return std::string();
  // The tiles under the view's corners and centre at the level the view draws.
  const int px[] = {0, o.width - 1, 0, o.width - 1, o.width / 2};
  const int py[] = {0, 0, o.height - 1, o.height - 1, o.height / 2};
  unsigned char tileLevel = 0;
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  for (int i = 0; i < 5; ++i) {
    double wx = 0, wy = 0, lon = 0, lat = 0;
    unsigned int tx = 0, ty = 0;
    if (!qel::QELMap_ScreenToWorld(view, px[i], py[i], wx, wy) || !qel::QELMap_Util_MetersToLonLat(wx, wy, lon, lat) ||
        !qel::QELMap_Util_TileId(viewLevel, lon, lat, tileLevel, tx, ty)) {
      continue;
    }
    x0 = std::min<uint32_t>(x0, tx), x1 = std::max<uint32_t>(x1, tx);
    y0 = std::min<uint32_t>(y0, ty), y1 = std::max<uint32_t>(y1, ty);
  }
  if (x0 > x1) return std::string();
  std::string extents;
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const qel::LayerInfo& layer = layers->getLayerAt(i);
    const qel::TileRange* r = layer.getTileRange(tileLevel);
    if (layer.getExtent().empty()) return std::string();  // a layer without an extent covers the world
    if (r && r->minX <= x1 && x0 <= r->maxX && r->minY <= y1 && y0 <= r->maxY) return std::string();
    if (!extents.empty()) extents += "; ";
    char buf[256];
    if (r) {
      std::snprintf(buf, sizeof buf, "layer %u (%s) holds lon %.4f..%.4f, lat %.4f..%.4f", layer.getId(),
                    layer.getName().c_str(), tileToLon(r->minX, tileLevel), tileToLon(r->maxX + 1, tileLevel),
                    tileToLat(r->maxY + 1, tileLevel), tileToLat(r->minY, tileLevel));
    } else {
      std::snprintf(buf, sizeof buf, "layer %u (%s) holds no tiles at this level", layer.getId(),
                    layer.getName().c_str());
    }
    extents += buf;
  }
  char head[160];
  std::snprintf(head, sizeof head, "the view lies outside the map data at tile level %u: ", tileLevel);
  return head + extents;
}

int run(const Options& o) {
  const Clock::time_point start = Clock::now();
  if (!checkMapFolder(o) || !checkOutput(o.out)) return kExitFailed;
  PendingOutput output(o.out);
  if (!output.open()) return kExitFailed;
  const qel::tools::ConfigurationFolder folder = qel::tools::configurationFolderAt(o.map);
  const std::set<std::string> databases = offlineDatabases(folder.offline);
  qel::QEL_SetAppIdentifier("qel-render");
  std::string error;
  if (!qel::tools::loadAndActivate(folder, &error)) {
    std::fprintf(stderr, "qel-render: %s: %s\n", o.map.c_str(), error.c_str());
    return kExitFailed;
  }
  // A layer without its database would leave its part of the picture blank.
  const std::vector<LayerDatabase> layerFiles = layerDatabases(folder);
  const std::string missing = missingDatabases(layerFiles);
  if (!missing.empty()) {
    std::fprintf(stderr, "qel-render: nothing written: %s (write the map again with qel-sample-map)\n",
                 missing.c_str());
    return kExitNoMapData;
  }
  Engine engine;
  if (!qel::QEL_InitEngine()) {
    std::fprintf(stderr, "qel-render: the engine did not start (no level table in %s?)\n", o.map.c_str());
    return kExitFailed;
  }
  // Tiles come from the offline map only.
  qel::QEL_SetTileDiskCacheMode(qel::kTileDBOfflineOnly);

  qel::platform::HeadlessGLContext gl(o.width, o.height, o.samples);
  if (!gl.valid() || !gl.makeCurrent()) {
    std::fprintf(stderr, "qel-render: no OpenGL ES context: %s\n", gl.error().c_str());
    return kExitFailed;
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
    return kExitFailed;
  }
  // The sample map's landmark towers stand in for their buildings, and its
  // buildings have wall patterns.
  qel::QELMap_Setting_SetShowLandmark(engine.view, true);
  qel::QELMap_Setting_SetEnableBuildingPattern(engine.view, true);
  // Views tilted towards the limit show the sky box and the fog band.
  qel::tools::showDefaultSky(engine.view);
  FrameRequests frames;
  qel::QELMap_SetRendererClient(engine.view, &frames);
  // The view may still ask for a frame while it is destroyed, after this scope
  // (removed markers are retired then): it must not reach the dead client.
  struct ClientRelease {
    void* view;
    ~ClientRelease() { qel::QELMap_SetRendererClient(view, nullptr); }
  } clientRelease{engine.view};
  if (!qel::QELMap_InitGL(engine.view) ||
      !qel::QELMap_SetScreenSize(engine.view, static_cast<unsigned short>(o.width),
                                 static_cast<unsigned short>(o.height))) {
    std::fprintf(stderr, "qel-render: the view's GL set-up failed\n");
    return kExitFailed;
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
  qel::tools::MarkerFile markers;
  if (!o.markers.empty() && !markers.load(o.markers, engine.view, &error)) {
    std::fprintf(stderr, "qel-render: %s\n", error.c_str());
    return kExitFailed;
  }
  const double startupMs = msSince(start);
  std::printf("engine started in %.1f ms (configuration %s, %s context %dx%d)\n", startupMs, o.map.c_str(),
              gl.platformName(), o.width, o.height);
  if (o.samples == 0) {
    std::printf("multisampling off\n");
  } else if (gl.samples() == 0) {
    std::printf("multisampling: the driver offers no %d-sample surface; edges are not smoothed\n", o.samples);
  } else {
    std::printf("multisampling: %d samples per pixel\n", gl.samples());
    if (gl.samples() != o.samples) {
      std::printf("note: asked for %d samples per pixel; the driver's nearest surface has %d\n", o.samples,
                  gl.samples());
    }
  }

  Clock::time_point t = Clock::now();
  frames.clear();
  renderFrame(engine.view);
  std::printf("first frame in %.1f ms\n", msSince(t));

  // Frames until the engine asks for none for the quiet time: every tile of
  // the view has arrived and been drawn. The time-out bounds the loading, the
  // last frame asked for; the quiet time after it only confirms it.
  const Clock::time_point loadStart = t;
  int count = 1;
  double lastFrameMs = msSince(loadStart);
  while (frames.waitFor(o.quiet)) {
    lastFrameMs = msSince(loadStart);
    if (lastFrameMs > o.timeout * 1000.0) {
      std::fprintf(stderr, "qel-render: the map did not finish loading within %.1f s (%d frames)\n", o.timeout,
                   count);
      return kExitFailed;
    }
    renderFrame(engine.view);
    ++count;
  }
  std::printf("map loaded in %.1f ms after start (%d frames)\n",
              std::chrono::duration<double, std::milli>(loadStart - start).count() + lastFrameMs, count);

  t = Clock::now();
  renderFrame(engine.view);
  std::printf("one frame in %.1f ms\n", msSince(t));

  // What the engine applied, which its limits may have changed.
  unsigned char vl = 0;
  unsigned int vf = 0;
  float rotation = 0, tilt = 0;
  double cx = x, cy = y, lon = o.lon, lat = o.lat;
  qel::QELMap_GetViewLevel(engine.view, vl, vf);
  qel::QELMap_GetRotationAngle(engine.view, rotation);
  qel::QELMap_GetTiltAngle(engine.view, tilt);
  if (qel::QELMap_GetMapCenter(engine.view, cx, cy)) qel::QELMap_Util_MetersToLonLat(cx, cy, lon, lat);
  const double appliedLevel = vl + vf / 1000.0;
  std::printf("centre %.6f, %.6f, level %u.%03u, rotation %.1f, tilt %.1f\n", lon, lat, vl, vf, rotation, tilt);
  std::string clamped;
  auto differs = [](double a, double b, double tolerance) { return std::fabs(a - b) > tolerance; };
  char buf[96];
  if (differs(appliedLevel, o.level, 0.0015)) {
    std::snprintf(buf, sizeof buf, "level %.3f", o.level);
    clamped += buf;
  }
  const double askedRotation = std::fmod(std::fmod(o.rotation, 360.0) + 360.0, 360.0);
  const double gotRotation = std::fmod(std::fmod(rotation, 360.0) + 360.0, 360.0);
  if (differs(askedRotation, gotRotation, 0.05) && differs(std::fabs(askedRotation - gotRotation), 360.0, 0.05)) {
    std::snprintf(buf, sizeof buf, "%srotation %.1f", clamped.empty() ? "" : ", ", o.rotation);
    clamped += buf;
  }
  if (differs(tilt, o.tilt, 0.05)) {
    std::snprintf(buf, sizeof buf, "%stilt %.1f", clamped.empty() ? "" : ", ", o.tilt);
    clamped += buf;
  }
  if (!clamped.empty()) std::printf("note: asked for %s; the engine keeps the view within its limits\n", clamped.c_str());

  markers.printScreenPositions(engine.view);
  qel::Surface frame = gl.readFramebuffer();
  if (singleColour(frame)) {
    const std::string why = explainNoData(o, engine.view, vl, databases);
    std::fprintf(stderr, "qel-render: the picture shows no map data, nothing written: %s\n",
                 why.empty() ? "no tile of the view could be drawn (see the engine log lines above)" : why.c_str());
    return kExitNoMapData;
  }
  // The engine removes a damaged database while it renders: the picture lacks that layer.
  const std::string removed = explainRemoved(folder, databases);
  if (!removed.empty()) {
    std::fprintf(stderr, "qel-render: nothing written: %s\n", removed.c_str());
    return kExitNoMapData;
  }
  errno = 0;
  if (!qel::writePng(frame, o.out.c_str())) {
    std::fprintf(stderr, "qel-render: could not write %s: %s\n", o.out.c_str(),
                 errno ? std::strerror(errno) : "the PNG writer failed");
    return kExitFailed;
  }
  output.keep();
  std::printf("wrote %s\n", o.out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress lines and engine lines on stderr stay in order when both go to one file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  int parsed = parseOptions(argc, argv, &o);
  if (parsed == 2) return 0;
  if (parsed != 0) return kExitUsage;
  int code;
  {
    LogSummary log(o.verbose);
    code = run(o);
    std::fflush(stdout);
    log.printSummary();
  }
  return code;
}
