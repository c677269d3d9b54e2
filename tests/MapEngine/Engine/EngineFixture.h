// Fixtures of the engine tests: a small configuration with a level table, two
// styles and one tile layer, made active at the configuration root, and a C++
// host (renderer client and map client).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ApplicationStyleItem.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/Environment.h"
#include "MapEngine/Camera/SampleLevelTable.h"
#include "qel/MapRendererClient.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "qel/HitRecord.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"

namespace qel::test {

struct EngineDir {
  std::string path;
  EngineDir() {
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/qel_engine_XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~EngineDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct EngineConfigSpec {
  bool levelTable = true;
  // Styles load before the configuration is handed out; otherwise call load().
  bool loadStyles = true;
  std::string defaultStyle = "day:map";
  // Port 1 on this machine normally has no server, so tile requests fail unless a test puts its
  // own server's address here. The three numbers are level, column and row: tile 100, 200 at level
  // 13 asks for /tile/13/100/200.tile.
  std::string tileUrlTemplate = "http://127.0.0.1:1/tile/%u/%u/%u.tile";
  std::string mapVersion = "20240101";
  bool offline = true;  // loaded in offline mode: no alternate-host look-up
  std::string samurl;   // the layer's alternate-host service
};

// The parts a test may need after the build. The styles object is the same one the configuration
// data holds, so calling load() later also fills the styles of a configuration that is already
// active.
struct EngineConfig {
  std::shared_ptr<ConfigurationData> data;
  std::shared_ptr<const ApplicationConfiguration> app;
  std::shared_ptr<StyleConfiguration> styles;
  std::string styleDir;
  bool load() { return styles->load(app, styleDir, false); }
};

inline EngineConfig makeEngineConfig(const std::string& dir, const EngineConfigSpec& desc = EngineConfigSpec()) {
  EngineConfig out;
  std::string json = R"({"layers":[{"id":5,"name":"road","version":"1"}],"styles":[)"
                     R"({"id":"s0","code":"day","types":["map"],"version":"1"},)"
                     R"({"id":"s1","code":"night","types":["map"],"version":"1"}])";
  // An empty default style leaves out the whole "properties" member, so a test can have a
  // configuration that names no default. The text before this ends after the styles array, and the
  // closing brace is added below in both cases.
  if (!desc.defaultStyle.empty()) json += R"(,"properties":{"defaultStyle":")" + desc.defaultStyle + R"("})";
  json += "}";
  std::shared_ptr<ApplicationConfiguration> app(parseApplicationConfiguration(json.data(), json.size(), {}));
  EXPECT_TRUE(app);
  out.app = app;
  out.styleDir = dir + "/styles";
  makeDirectories(out.styleDir.c_str());
  // Writes one style file per item, under the name the item itself gives, before load() reads the
  // folder. The style name is the part before the colon, so "day:map" gives "day". The key "5" in
  // the file is the id of the one layer in this configuration.
  for (const auto& item : app->getStyleItems()) {
    std::ofstream(out.styleDir + "/" + item->getLocalFileName())
        << R"([{"style":")" << item->getLayers().front().substr(0, item->getLayers().front().find(':'))
        << R"(","type":"map","styles":{"5":{"2":[{"geometry":{"stroke-width":"3"}}]}}}])";
  }
  out.styles = createStyleConfiguration(app, out.styleDir, false, false, false);
  // When this is skipped, the files are already on disk and the caller decides when load() runs. A
  // failure is recorded but does not stop the build, so the caller still gets a complete object.
  if (desc.loadStyles) {
    EXPECT_TRUE(out.load());
  }

  auto record = std::make_unique<LayerInfoRecord>();
  // The id ties three things together: the layer in the JSON above, the style key "5" and this
  // record. Change them together.
  record->id = 5;
  record->flags = kLayerMapLayer | kLayerDiskCache;
  record->tileUrlTemplate = desc.tileUrlTemplate;
  record->name = "road";
  record->type = 1;
  record->version = desc.mapVersion;
  // The layer's version and its source's version are set to the same text, so a test that changes
  // mapVersion changes both.
  record->source.version = desc.mapVersion;
  // The property is added only when a service is given, so other tests get a layer without the key
  // rather than one with an empty value.
  if (!desc.samurl.empty()) record->properties["samurl"] = desc.samurl;
  std::vector<std::unique_ptr<LayerInfo>> layers;
  // The record is moved into the layer here, so every field must be set above this line.
  layers.push_back(std::make_unique<LayerInfo>(std::move(record)));

  auto settings = std::make_shared<SettingConfiguration>();
  // Without the table the settings object is still passed on, but empty, which lets a test run
  // with the level configuration missing.
  if (desc.levelTable) {
    auto doc = std::make_unique<rapidjson::Document>();
    doc->Parse(sampleLevelTableJson().c_str());
    settings->store("MAP_LEVEL_CONFIG", std::move(doc));
  }
  ConfigurationLoaderParams options;
  options.fullMapDir = dir + "/full";
  options.flags = desc.offline ? 0x1u : 0u;
  auto env = std::make_shared<Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
  // Of the folders named in the environment, these two are made here. The root and cache folders
  // are named but not created.
  makeDirectories((dir + "/data/map_tile").c_str());
  makeDirectories((dir + "/full").c_str());
  out.data = std::make_shared<ConfigurationData>(1, options, app, nullptr,
                                                 std::make_shared<LayerConfiguration>(std::move(layers)),
                                                 out.styles, settings, env);
  return out;
}

// The configuration root is shared by the whole process, so the active configuration outlives a
// test that does not clear it. Passing null is how the tile loader fixture clears it.
inline void setActiveConfiguration(const std::shared_ptr<ConfigurationData>& data) {
  ConfigurationRoot::get()->setActiveConfigurationData(data);
}

// Threads of this process whose kernel name is the given text.
inline int threadsNamed(const std::string& name) {
  int count = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      // A thread may end between the listing and this open. The read then gives an empty name,
      // which does not match, so the race costs nothing. Linux keeps at most 15 characters of a
      // thread name, so a longer text would not be found.
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string comm;
      std::getline(in, comm);
      if (comm == name) ++count;
    }
    closedir(d);
  }
  return count;
}

// Counts the calling thread too, so compare two readings rather than expecting a fixed number. If
// the folder cannot be opened the result is 0.
inline int threadCount() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
    closedir(d);
  }
  return count;
}

// The host's renderer client: one request per frame however many arrive.
class HostRendererClient : public MapRendererClient {
 public:
  void requestRender() override {
    ++raw;
    // exchange returns the old value, so only the first call after a beginFrame counts as a
    // request. Three calls, a beginFrame and one more call give raw 4 and requests 2. One atomic
    // step does the test and the set, so two threads cannot both count.
    if (!pending.exchange(true)) ++requests;
  }
  // The host's frame clears the flag before rendering.
  void beginFrame() { pending.store(false); }
  std::atomic<int> raw{0};
  std::atomic<int> requests{0};
  std::atomic<bool> pending{false};
};

// Records what the map reports for a test to read later. The lists and the last camera record are
// guarded by the mutex and the animation counts are atomic, so callbacks may come from a thread
// other than the test's.
class HostMapClient : public MapViewCallback {
 public:
  bool onHitObject(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled, double x,
                   double y) override {
    std::lock_guard<std::mutex> lock(mutex);
    hits.push_back({objectType, objectId, record.text, x, y});
    if (handled) *handled = true;
    return true;
  }
  // Accepted like an object hit, but not recorded, so a popup hit does not appear in the list of
  // hits.
  bool onHitCalloutPopup(int32_t, int32_t, const HitRecord&, double, double) override { return true; }
  void onCameraChanged(uint32_t mask, const CameraChangeRecord* record) override {
    std::lock_guard<std::mutex> lock(mutex);
    masks.push_back(mask);
    // The record may be null. The mask is still kept, and the last record stays the one from an
    // earlier call.
    if (record) last = *record;
  }
  void onCameraAnimationBegan() override { ++began; }
  void onCameraAnimationEnded() override { ++ended; }

  struct Hit {
    int32_t type;
    int32_t id;
    std::string text;
    double x, y;
  };
  // Empties the list as it reads it, so each call returns the masks since the previous one. A test
  // can take once to drop the start-up changes and again to see what one action caused.
  std::vector<uint32_t> takeMasks() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(masks, {});
  }
  std::mutex mutex;
  std::vector<uint32_t> masks;
  std::vector<Hit> hits;
  CameraChangeRecord last;
  std::atomic<int> began{0};
  std::atomic<int> ended{0};
};

}  // namespace qel::test
