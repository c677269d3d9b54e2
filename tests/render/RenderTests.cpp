// qel-render-tests: draws every case under the cases folder headless through
// the public API and compares the picture with the case's expected.png.
//
// A case is a folder with case.json (what it shows, the map, picture size,
// density, camera, settings, markers, a callout, sky, live traffic) and
// expected.png. On failure the actual, expected and difference pictures go to
// the output folder with one index.html that shows them side by side;
// --update writes the rendered pictures as the new expected ones instead.
#include <GLES2/gl2.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "android/log.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "qel/QELSettingAPI.h"
#include "qel/QELUtilAPI.h"
#include "render/CaseLog.h"
#include "render/ConfigurationFolder.h"
#include "render/MarkerFile.h"
#include "render/PictureDiff.h"
#include "render/SkyBox.h"
#include "samplemap/SampleCity.h"
#include "support/LocalHttpServer.h"
#include "support/TrafficFeed.h"

namespace fs = std::filesystem;

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;
using Json = rapidjson::Value;

const char* kUsage =
    "Usage: qel-render-tests [--update] [--cases DIR] [--out DIR] [--map DIR] [CASE...]\n"
    "Draws each render-test case headless and compares it with its expected.png.\n"
    "  --update     write the rendered pictures as the expected ones\n"
    "  --cases DIR  the case folders (default: the source tree's tests/render/cases)\n"
    "  --out DIR    where failing cases and index.html go (default: the build folder's render-tests)\n"
    "  --map DIR    an existing sample map to use instead of writing a fresh one\n"
    "  CASE         run only the named cases\n"
    "Exit codes: 0 every case passed (or was updated); 1 a case failed; 2 bad options.\n";

struct Options {
  bool update = false;
  std::string cases = QEL_RENDER_CASES_DIR;
  std::string out = QEL_RENDER_OUTPUT_DIR;
  std::string map;
  std::vector<std::string> only;
};

// Engine log lines, kept per case and shown only when the case fails.
class LogBuffer {
 public:
  LogBuffer() { platform::setAndroidLogCapture(&LogBuffer::capture, this); }
  ~LogBuffer() { platform::setAndroidLogCapture(nullptr, nullptr); }
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(text_, {});
  }

 private:
  static void capture(int prio, const char* tag, const char* text, void* user) {
    auto* self = static_cast<LogBuffer*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->text_.size() > 64 * 1024) return;
    self->text_ += std::string(1, platform::androidLogPriorityLetter(prio)) + "/" + tag + ": " + text;
    if (self->text_.back() != '\n') self->text_ += '\n';
  }
  std::mutex mutex_;
  std::string text_;
};

class FrameRequests : public MapRendererClient {
 public:
  void requestRender() override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
    wake_.notify_all();
  }
  bool waitFor(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return pending_; });
    return std::exchange(pending_, false);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
};

void renderFrame(void* view) {
  QELMap_RenderScene(view);
  QELScreen_Render(view);
  glFinish();
}

// Frames until the engine asks for none for the quiet time: every tile has
// arrived and every fade has ended. False when that takes longer than the limit.
bool renderUntilSettled(void* view, FrameRequests& frames, double limitSeconds = 30) {
  renderFrame(view);
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (frames.waitFor(0.5)) {
    if (Clock::now() > end) return false;
    renderFrame(view);
  }
  return true;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double numberOr(const Json& o, const char* key, double fallback) {
  return o.IsObject() && o.HasMember(key) && o[key].IsNumber() ? o[key].GetDouble() : fallback;
}

std::string stringOr(const Json& o, const char* key, const std::string& fallback) {
  return o.IsObject() && o.HasMember(key) && o[key].IsString() ? o[key].GetString() : fallback;
}

// False with a message naming the first key of o that is not in keys: a
// misspelt key would otherwise be a setting silently left out.
bool onlyKeys(const Json& o, std::initializer_list<const char*> keys, const char* where, std::string* error) {
  if (!o.IsObject()) {
    *error = std::string(where) + " is not an object";
    return false;
  }
  for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
    const std::string key = it->name.GetString();
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; })) {
      *error = std::string(where) + ": unknown key \"" + key + "\"";
      return false;
    }
  }
  return true;
}

// A place in a case: {"lon", "lat"} or {"at": probe name of the sample city}.
bool placeOf(const Json& o, double* x, double* y, std::string* error) {
  static const tools::SampleCity city = tools::makeSampleCity();
  const tools::CityProbes& p = city.probes;
  const std::map<std::string, tools::Pt> probes = {
      {"river", p.river},   {"riverIsland", p.riverIsland}, {"park", p.park},
      {"pond", p.pond},     {"block", p.block},             {"avenue", p.avenue},
      {"minorRoad", p.minorRoad}, {"shops", p.shops},       {"ferry", p.ferry},
      {"centre", {city.centreX, city.centreY}},
  };
  if (o.HasMember("at")) {
    const std::string at = o["at"].IsString() ? o["at"].GetString() : "";
    tools::Pt place;
    const auto it = probes.find(at);
    if (it != probes.end()) {
      place = it->second;
    } else if (at.rfind("road:", 0) == 0) {
      // The middle point of the named road.
      const auto road = std::find_if(city.roads.begin(), city.roads.end(),
                                     [&](const tools::Road& r) { return r.name == at.substr(5) && !r.points.empty(); });
      if (road == city.roads.end()) {
        *error = "the sample city has no road named " + at.substr(5);
        return false;
      }
      place = road->points[road->points.size() / 2];
    } else {
      *error = "\"at\" names no probe of the sample city (nor \"road:NAME\")";
      return false;
    }
    *x = place.x + numberOr(o, "east", 0);
    *y = place.y + numberOr(o, "north", 0);
    return true;
  }
  if (!o.HasMember("lon") || !o.HasMember("lat") || !o["lon"].IsNumber() || !o["lat"].IsNumber()) {
    *error = "a place needs \"lon\" and \"lat\" or \"at\"";
    return false;
  }
  return QELMap_Util_LonLatToMeters(o["lon"].GetDouble(), o["lat"].GetDouble(), *x, *y);
}

// The sample map, written once per run, and a copy of it whose traffic feeds
// point at a loopback server.
class Maps {
 public:
  explicit Maps(std::string given) : given_(std::move(given)) {}
  ~Maps() {
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  bool sampleCity(std::string* path, std::string* error) {
    if (!given_.empty()) {
      *path = given_;
      return true;
    }
    if (city_.empty()) {
      if (!makeScratch(error)) return false;
      const std::string dir = scratch_ + "/map";
      const std::string command = std::string(QEL_SAMPLE_MAP_TOOL) + " " + dir + " > /dev/null";
      if (std::system(command.c_str()) != 0) {
        *error = "qel-sample-map failed";
        return false;
      }
      city_ = dir;
    }
    *path = city_;
    return true;
  }

  // A fresh copy per case, so one case's feed address never reaches another.
  bool withTrafficFeeds(const std::string& base, std::string* path, std::string* error) {
    std::string city;
    if (!sampleCity(&city, error) || !makeScratch(error)) return false;
    const std::string dir = scratch_ + "/traffic" + std::to_string(++copies_);
    std::error_code ec;
    fs::copy(city, dir, fs::copy_options::recursive, ec);
    if (ec) {
      *error = "cannot copy the sample map: " + ec.message();
      return false;
    }
    if (!pointFeedsAt(dir, base)) {
      *error = "the sample map's application document names no traffic feeds";
      return false;
    }
    *path = dir;
    return true;
  }

 private:
  bool makeScratch(std::string* error) {
    if (!scratch_.empty()) return true;
    char tmpl[] = "/tmp/qel_render_tests_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) {
      *error = "cannot make a scratch folder";
      return false;
    }
    scratch_ = d;
    return true;
  }

  std::string given_;
  std::string scratch_;
  std::string city_;
  int copies_ = 0;
};

struct Outcome {
  std::string name;
  std::string what;
  std::string error;  // the case could not be drawn
  bool passed = false;
  Difference difference;
  Tolerance tolerance;
  double seconds = 0;
  std::string engineLog;  // everything the engine logged during the case
  OwnLog ownLog;          // of a failing case: the lines no passing case logged
};

// One case drawn on its own engine, view and GL context.
class CaseRun {
 public:
  CaseRun(const fs::path& folder, Maps& maps) : folder_(folder), maps_(maps) {}

  bool render(Picture* out, std::string* error) {
    const std::string text = readText(folder_ / "case.json");
    if (text.empty()) return fail(error, "no case.json");
    if (doc_.Parse(text.c_str()).HasParseError()) {
      return fail(error, std::string("case.json: ") + rapidjson::GetParseError_En(doc_.GetParseError()) + " at " +
                             std::to_string(doc_.GetErrorOffset()));
    }
    if (!doc_.IsObject()) return fail(error, "case.json is not an object");
    if (!onlyKeys(doc_, {"what", "map", "style", "size", "density", "samples", "camera", "show", "properties", "sky",
                         "traffic", "markers", "callout", "tolerance"},
                  "case.json", error) ||
        (doc_.HasMember("camera") &&
         !onlyKeys(doc_["camera"], {"at", "east", "north", "lon", "lat", "level", "tilt", "rotation"}, "camera", error)) ||
        (doc_.HasMember("callout") &&
         !onlyKeys(doc_["callout"], {"at", "east", "north", "lon", "lat", "text", "type", "id"}, "callout", error)) ||
        (doc_.HasMember("sky") && !onlyKeys(doc_["sky"], {"horizon", "fog", "type"}, "sky", error)) ||
        (doc_.HasMember("tolerance") && !onlyKeys(doc_["tolerance"], {"channel", "share"}, "tolerance", error))) {
      return false;
    }
    const double samples = numberOr(doc_, "samples", 4);
    if (samples < 0 || samples > 16) return fail(error, "\"samples\" is 0..16");
    const std::string mapName = stringOr(doc_, "map", "sample-city");
    if (mapName != "sample-city") return fail(error, "unknown map \"" + mapName + "\"");
    std::string mapDir;
    if (doc_.HasMember("traffic")) {
      if (!startTrafficFeed(error)) return false;
      if (!maps_.withTrafficFeeds(server_->url(""), &mapDir, error)) return false;
    } else if (!maps_.sampleCity(&mapDir, error)) {
      return false;
    }

    int width = 320, height = 240;
    if (doc_.HasMember("size")) {
      const Json& s = doc_["size"];
      if (!s.IsArray() || s.Size() != 2 || !s[0].IsInt() || !s[1].IsInt()) return fail(error, "\"size\" is [w, h]");
      width = s[0].GetInt(), height = s[1].GetInt();
      if (width < 16 || height < 16 || width > 1024 || height > 1024) return fail(error, "size out of 16..1024");
    }

    if (!tools::loadAndActivate(tools::configurationFolderAt(mapDir), error)) return false;
    activated_ = true;
    if (!QEL_InitEngine()) return fail(error, "the engine did not start");
    QEL_SetTileDiskCacheMode(kTileDBOfflineOnly);
    gl_ = std::make_unique<platform::HeadlessGLContext>(width, height, static_cast<int>(samples));
    if (!gl_->valid() || !gl_->makeCurrent()) return fail(error, "no GL context: " + gl_->error());
    if (!QELMap_CreateView(static_cast<unsigned short>(width), static_cast<unsigned short>(height), view_)) {
      return fail(error, "the view could not be created");
    }
    if (!applySettings(error)) return false;
    QELMap_SetRendererClient(view_, &frames_);
    if (!QELMap_InitGL(view_) ||
        !QELMap_SetScreenSize(view_, static_cast<unsigned short>(width), static_cast<unsigned short>(height))) {
      return fail(error, "the view's GL set-up failed");
    }
    if (!applyCamera(error) || !addOverlays(error)) return false;

    if (!renderUntilSettled(view_, frames_)) return fail(error, "the map did not settle within 30 s");
    if (server_) {
      // The feed is asked for once the traffic layer is shown; its colours
      // arrive after the tiles.
      const auto end = Clock::now() + std::chrono::seconds(20);
      while (server_->requestCount() == 0 && Clock::now() < end) frames_.waitFor(0.1);
      if (server_->requestCount() == 0) return fail(error, "the engine never asked for the traffic feed");
      for (int i = 0; i < 3; ++i) {
        frames_.waitFor(0.3);
        if (!renderUntilSettled(view_, frames_)) return fail(error, "the traffic did not settle within 30 s");
      }
    }
    renderFrame(view_);
    *out = pictureOfFrame(gl_->readFramebuffer());
    if (out->empty()) return fail(error, "the frame could not be read back");
    return true;
  }

  std::string what() const { return stringOr(doc_, "what", ""); }

  // The case's own tolerance where it gives one (clamped to sane bounds).
  Tolerance tolerance() const {
    Tolerance t = kRenderTestTolerance;
    if (doc_.IsObject() && doc_.HasMember("tolerance")) {
      t.channel = static_cast<int>(std::clamp(numberOr(doc_["tolerance"], "channel", t.channel), 0.0, 255.0));
      t.share = std::clamp(numberOr(doc_["tolerance"], "share", t.share), 0.0, 1.0);
    }
    return t;
  }

  ~CaseRun() {
    markers_.reset();
    if (view_ != nullptr) {
      QELMap_SetRendererClient(view_, nullptr);
      QELMap_ReleaseGL(view_);
      gl_.reset();
      QELMap_DestroyView(view_);
    }
    QEL_Destroy();
    if (activated_) tools::deactivateConfiguration();
    server_.reset();
  }

 private:
  static bool fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
  }

  bool startTrafficFeed(std::string* error) {
    const Json& t = doc_["traffic"];
    if (!t.IsString() || t.GetStringLength() == 0) {
      return fail(error, "\"traffic\" is a string of congestion codes");
    }
    // Every link of the sample city, its code taken in turn from the string.
    const std::string codes = t.GetString();
    std::vector<std::pair<uint32_t, char>> links;
    for (const tools::Road& r : tools::makeSampleCity().roads) {
      if (r.krvlink != 0) links.push_back({r.krvlink, codes[r.krvlink % codes.size()]});
    }
    const std::string feed = congestionFeed(links);
    server_ = std::make_unique<LocalHttpServer>([feed](const ReceivedRequest& r) {
      ScriptedResponse s;
      if (r.path == "/traffic/congestion") {
        s.body = feed;
        s.gzip = true;
      } else {
        s.status = 404;
      }
      return s;
    });
    return true;
  }

  // Settings before the first frame; the defaults are those of qel-render.
  bool applySettings(std::string* error) {
    const Json empty(rapidjson::kObjectType);
    const Json& show = doc_.HasMember("show") ? doc_["show"] : empty;
    if (!show.IsObject()) return fail(error, "\"show\" is an object");
    // Landmarks and wall patterns are on, as in qel-render; the rest keep the
    // engine's defaults unless the case names them.
    const struct {
      const char* key;
      int fallback;  // -1: leave the engine's default
      bool (*set)(void*, bool);
    } switches[] = {
        {"landmarks", 1, QELMap_Setting_SetShowLandmark},
        {"buildingPatterns", 1, QELMap_Setting_SetEnableBuildingPattern},
        {"poi", -1, QELMap_Setting_SetShowPOI},
        {"roadNames", -1, QELMap_Setting_SetShowRoadName},
        {"roadOutline", -1, QELMap_Setting_SetShowRoadOutline},
    };
    for (const auto& s : switches) {
      const bool given = show.HasMember(s.key) && show[s.key].IsBool();
      if (!given && s.fallback < 0) continue;
      if (!s.set(view_, given ? show[s.key].GetBool() : s.fallback == 1)) {
        return fail(error, std::string("setting ") + s.key + " refused");
      }
    }
    for (auto it = show.MemberBegin(); it != show.MemberEnd(); ++it) {
      const std::string key = it->name.GetString();
      const bool known = std::any_of(std::begin(switches), std::end(switches), [&](const auto& s) { return key == s.key; });
      if (!known || !it->value.IsBool()) return fail(error, "\"show\": unknown or non-boolean \"" + key + "\"");
    }
    if (doc_.HasMember("density")) {
      const double dpi = numberOr(doc_, "density", 0);
      if (dpi < 80 || dpi > 640) return fail(error, "\"density\" is a dpi from 80 to 640");
      QELMap_Setting_SetDensityDpi(view_, static_cast<unsigned short>(dpi));
    }
    if (doc_.HasMember("style") && !QELMap_SetMapStyle(view_, stringOr(doc_, "style", "").c_str())) {
      return fail(error, "style refused");
    }
    if (doc_.HasMember("properties")) {
      const Json& p = doc_["properties"];
      if (!p.IsObject()) return fail(error, "\"properties\" is an object of strings");
      for (auto it = p.MemberBegin(); it != p.MemberEnd(); ++it) {
        if (!it->value.IsString() || !QELMap_Setting_SetProperty(view_, it->name.GetString(), it->value.GetString())) {
          return fail(error, std::string("property ") + it->name.GetString() + " refused");
        }
      }
    }
    if (doc_.HasMember("sky")) {
      // One horizon angle and fog height for every level.
      const Json& s = doc_["sky"];
      PerLevelTable horizon{}, fog{};
      horizon.fill(static_cast<float>(numberOr(s, "horizon", 70)));
      fog.fill(static_cast<float>(numberOr(s, "fog", 40)));
      if (!tools::showSky(view_, horizon, fog)) return fail(error, "sky refused");
      if (s.HasMember("type") && !QELMap_SetSkyType(view_, static_cast<int>(numberOr(s, "type", 0)))) {
        return fail(error, "sky type refused");
      }
    } else if (!tools::showDefaultSky(view_)) {
      return fail(error, "sky refused");
    }
    if (doc_.HasMember("traffic") && !QELMap_SetShowTrafficInfoOnMap(view_, true)) {
      return fail(error, "traffic refused");
    }
    return true;
  }

  bool applyCamera(std::string* error) {
    if (!doc_.HasMember("camera") || !doc_["camera"].IsObject()) return fail(error, "no \"camera\" object");
    const Json& c = doc_["camera"];
    double x = 0, y = 0;
    if (!placeOf(c, &x, &y, error)) return false;
    const double level = numberOr(c, "level", 16);
    if (level < 0 || level >= 25) return fail(error, "camera level out of 0..24.999");
    const unsigned int fraction =
        std::min(999u, static_cast<unsigned int>(std::lround((level - std::floor(level)) * 1000.0)));
    QELMap_SetViewLevel(view_, static_cast<unsigned char>(level), fraction, false);
    QELMap_MapMoveTo(view_, x, y, false);
    QELMap_SetRotationAngle(view_, static_cast<float>(numberOr(c, "rotation", 0)), false);
    QELMap_SetTiltAngle(view_, static_cast<float>(numberOr(c, "tilt", 0)), false);
    return true;
  }

  bool addOverlays(std::string* error) {
    if (doc_.HasMember("markers")) {
      const std::string file = stringOr(doc_, "markers", "");
      markers_ = std::make_unique<tools::MarkerFile>();
      if (file.empty() || !markers_->load((folder_ / file).string(), view_, error)) {
        if (error->empty()) *error = "\"markers\" names no file";
        return false;
      }
    }
    if (doc_.HasMember("callout")) {
      const Json& c = doc_["callout"];
      double x = 0, y = 0;
      if (!c.IsObject() || !placeOf(c, &x, &y, error)) return false;
      QELMap_ShowCalloutPopup(view_, static_cast<unsigned int>(numberOr(c, "type", 1)),
                              static_cast<unsigned int>(numberOr(c, "id", 1)), x, y, stringOr(c, "text", "").c_str());
    }
    return true;
  }

  fs::path folder_;
  Maps& maps_;
  rapidjson::Document doc_;
  bool activated_ = false;
  std::unique_ptr<LocalHttpServer> server_;
  std::unique_ptr<platform::HeadlessGLContext> gl_;
  FrameRequests frames_;
  void* view_ = nullptr;
  std::unique_ptr<tools::MarkerFile> markers_;
};

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// How many lines of a failing case's log a passing case logged too.
std::string leftOut(const OwnLog& log) {
  if (log.common == 0) return "";
  return " (" + std::to_string(log.common) + (log.common == 1 ? " other" : " others") + " left out)";
}

// The colours of the difference picture, by the largest channel difference of a pixel.
std::string rampLegend(int tolerance) {
  std::string out = "difference picture, largest channel difference of a pixel: ";
  auto swatch = [&out, tolerance](int difference, const std::string& text) {
    const Rgb c = differenceColour(difference, tolerance);
    char css[8];
    std::snprintf(css, sizeof css, "#%02x%02x%02x", c.r, c.g, c.b);
    out += std::string("<span style=\"background:") + css + ";padding:0 6px;margin-right:4px\">" + text + "</span>";
  };
  if (tolerance > 0) swatch(tolerance, "1.." + std::to_string(tolerance) + " (within the tolerance)");
  int shown = tolerance;
  for (int d : {tolerance + 1, 32, 96, 255}) {
    if (d > shown && d <= 255) swatch(d, std::to_string(d)), shown = d;
  }
  return out;
}

void writeIndex(const fs::path& out, const std::vector<Outcome>& outcomes) {
  std::ofstream html(out / "index.html");
  size_t failed = 0;
  for (const Outcome& o : outcomes) failed += !o.passed;
  html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Render tests</title>\n"
          "<style>body{font-family:sans-serif}td{vertical-align:top;padding:4px}"
          "img{image-rendering:pixelated;border:1px solid #ccc}</style></head><body>\n"
       << "<h1>Render tests: " << failed << " of " << outcomes.size() << " cases failed</h1>\n";
  if (failed == 0) html << "<p>Every case matches its expected picture.</p>\n";
  html << "<table>\n";
  // Open where the case could not be drawn, where a line of it may be the cause.
  auto writeLog = [&html](const OwnLog& log, bool open) {
    if (log.lines.empty()) return;
    html << "<tr><td colspan=\"3\"><details" << (open ? " open" : "")
         << "><summary>engine log of this case's run, the lines no passing case logged" << leftOut(log)
         << "</summary><pre>";
    for (const std::string& line : log.lines) html << htmlEscape(line) << "\n";
    html << "</pre></details></td></tr>\n";
  };
  for (const Outcome& o : outcomes) {
    if (o.passed) continue;
    const std::string n = htmlEscape(o.name);
    html << "<tr><td colspan=\"3\"><h2>" << n << "</h2><p>" << htmlEscape(o.what) << "</p><p>";
    if (!o.error.empty()) {
      html << "could not be drawn: " << htmlEscape(o.error) << "</p></td></tr>\n";
      writeLog(o.ownLog, true);
      continue;
    }
    char line[200];
    std::snprintf(line, sizeof line, "%zu of %zu pixels differ (%.3f%%, %.3f%% allowed), largest channel difference %d",
                  o.difference.differing, o.difference.total, 100 * o.difference.share(), 100 * o.tolerance.share,
                  o.difference.largest);
    html << (o.difference.sameSize ? line : "the picture sizes differ") << "</p></td></tr>\n<tr>";
    for (const char* kind : {"actual", "expected", "diff"}) {
      html << "<td>" << kind << "<br><a href=\"" << n << "/" << kind << ".png\"><img src=\"" << n << "/" << kind
           << ".png\"></a></td>";
    }
    html << "</tr>\n<tr><td colspan=\"3\">" << rampLegend(o.tolerance.channel) << "</td></tr>\n";
    writeLog(o.ownLog, false);
  }
  html << "</table></body></html>\n";
}

int parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 1;
    }
    if (arg == "--update") {
      o->update = true;
    } else if (arg == "--cases" || arg == "--out" || arg == "--map") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "qel-render-tests: %s needs a value\n", arg.c_str());
        return 2;
      }
      (arg == "--cases" ? o->cases : arg == "--out" ? o->out : o->map) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "qel-render-tests: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    } else {
      o->only.push_back(arg);
    }
  }
  return 0;
}

int run(const Options& o) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(o.cases, ec)) {
    if (entry.is_directory() && fs::exists(entry.path() / "case.json")) folders.push_back(entry.path());
  }
  if (ec || folders.empty()) {
    std::fprintf(stderr, "qel-render-tests: no cases under %s\n", o.cases.c_str());
    return 1;
  }
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : o.only) {
    if (!fs::exists(fs::path(o.cases) / name / "case.json")) {
      std::fprintf(stderr, "qel-render-tests: no case %s under %s\n", name.c_str(), o.cases.c_str());
      return 2;
    }
  }
  // The output of an earlier run would show cases that pass now.
  const fs::path out = o.out;
  fs::remove_all(out, ec);
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "qel-render-tests: cannot make %s: %s\n", o.out.c_str(), ec.message().c_str());
    return 1;
  }

  Maps maps(o.map);
  LogBuffer log;
  std::vector<Outcome> outcomes;
  size_t written = 0;
  const auto start = Clock::now();
  for (const fs::path& folder : folders) {
    Outcome r;
    r.name = folder.filename().string();
    if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), r.name) == o.only.end()) continue;
    const auto caseStart = Clock::now();
    Picture actual;
    {
      CaseRun c(folder, maps);
      const bool drawn = c.render(&actual, &r.error);
      r.what = c.what();
      r.tolerance = c.tolerance();
      if (!drawn && r.error.empty()) r.error = "failed";
    }
    r.engineLog = log.take();
    r.seconds = std::chrono::duration<double>(Clock::now() - caseStart).count();
    const fs::path expectedPath = folder / "expected.png";
    if (r.error.empty() && o.update) {
      // Only a picture that is the same to the last bit keeps its file: the
      // pictures do not change from run to run, and one kept because it was
      // within the tolerance would leave a difference that every run reports.
      Picture expected;
      std::string readError;
      if (readPicture(expectedPath.string(), &expected, &readError) && samePicture(actual, expected)) {
        r.passed = true;
        std::printf("same    %-24s %.1f s\n", r.name.c_str(), r.seconds);
      } else {
        r.passed = writePicture(actual, expectedPath.string());
        if (!r.passed) r.error = "cannot write " + expectedPath.string();
        else std::printf("updated %-24s %.1f s\n", r.name.c_str(), r.seconds), ++written;
      }
    } else if (r.error.empty()) {
      Picture expected;
      std::string readError;
      if (!readPicture(expectedPath.string(), &expected, &readError)) {
        r.error = readError + " (scripts/render-tests --update writes it)";
      } else {
        r.difference = comparePictures(actual, expected, r.tolerance.channel);
        r.passed = r.difference.passes(r.tolerance);
        std::printf("%s %-24s %6zu px differ (%.3f%%)  %.1f s\n", r.passed ? "pass" : "FAIL", r.name.c_str(),
                    r.difference.differing, 100 * r.difference.share(), r.seconds);
        if (!r.passed) {
          const fs::path dir = out / r.name;
          fs::create_directories(dir, ec);
          writePicture(actual, (dir / "actual.png").string());
          writePicture(expected, (dir / "expected.png").string());
          writePicture(r.difference.picture, (dir / "diff.png").string());
        }
      }
    }
    if (!r.error.empty()) {
      r.passed = false;
      std::printf("FAIL %-24s %s\n", r.name.c_str(), r.error.c_str());
      if (!actual.empty()) {
        fs::create_directories(out / r.name, ec);
        writePicture(actual, (out / r.name / "actual.png").string());
      }
    }
    std::fflush(stdout);
    outcomes.push_back(std::move(r));
  }
  // Lines that a passing case logs too are part of every run, not a cause;
  // a failing case shows the rest once every case has run.
  std::set<std::string> passingShapes;
  for (const Outcome& r : outcomes) {
    if (r.passed) addLogShapes(r.engineLog, &passingShapes);
  }
  size_t failed = 0;
  for (Outcome& r : outcomes) {
    if (r.passed) continue;
    ++failed;
    r.ownLog = ownLogLines(r.engineLog, passingShapes);
    if (r.ownLog.lines.empty()) continue;
    std::printf("engine log of %s, the lines no passing case logged%s:\n", r.name.c_str(), leftOut(r.ownLog).c_str());
    for (const std::string& line : r.ownLog.lines) std::printf("  %s\n", line.c_str());
  }
  writeIndex(out, outcomes);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed == 0) {
    if (o.update) {
      std::printf("%zu cases drawn, %zu expected pictures written in %.1f s\n", outcomes.size(), written, seconds);
    } else {
      std::printf("%zu cases passed in %.1f s\n", outcomes.size(), seconds);
    }
    return 0;
  }
  std::printf("%zu of %zu cases failed in %.1f s; see %s\n", failed, outcomes.size(), seconds,
              (out / "index.html").c_str());
  return 1;
}

}  // namespace
}  // namespace qel::test

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qel::test::Options o;
  const int parsed = qel::test::parseOptions(argc, argv, &o);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;
  return qel::test::run(o);
}
