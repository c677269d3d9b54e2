// qel-sample-map: writes a complete configuration package and an offline map
// of a made-up city into one folder, then loads it back the way the engine
// does to check it.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MCL/ConfigurationLoader.h"
#include "MCL/ConfigurationLoaderListener.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ApplicationBaseItem.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/Environment.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapDownloader.h"
#include "base/FileSystem.h"
#include "render/ConfigurationFolder.h"
#include "samplemap/SampleCity.h"
#include "support/TileWriter.h"

namespace {

using qel::test::TileWriter;
using qel::tools::SampleCity;
using qel::tools::WorldRect;

constexpr double kHalfExtent = 20037508.342789244;
constexpr uint32_t kCityLayer = 10;
constexpr uint32_t kLabelLayer = 11;
constexpr int kMinTileLevel = 10;
constexpr int kMaxTileLevel = 18;
const char* const kFontPath = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const char* const kServer = "http://127.0.0.1:9";  // never reached: the package is read offline

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Documents ----

std::string levelTable() {
  std::string levels;
  for (int l = 6; l <= 19; ++l) {
    if (!levels.empty()) levels += ",";
    const int zoom = std::min(std::max(l, kMinTileLevel), kMaxTileLevel);
    levels += "{\"view\":" + std::to_string(l) + ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) +
              ",\"zoom\":" + std::to_string(zoom) + "}";
  }
  return "{\"minLevel\":6,\"maxLevel\":19,\"vector\":{\"levels\":[" + levels + "]}}";
}

std::string applicationDocument() {
  const std::string doc = std::string(kServer) + "/doc/";
  return R"({"id":"sample-city","version":"1","properties":{"defaultStyle":"day:map"},)"
         R"("layers":[{"id":10,"name":"city","version":"1","uri":")" + doc + R"(layer10"},)"
         R"({"id":11,"name":"labels","version":"1","uri":")" + doc + R"(layer11"}],)"
         R"("styles":[{"id":"day","code":"day","types":["map"],"version":"1","layers":[10,11],"uri":")" + doc +
         R"(style_day"}],)"
         R"("resourcePackages":[{"id":6,"type":"Binary","version":"1","uri":")" + doc + R"(res_fonts"},)"
         R"({"id":5,"type":"Image","version":"1","uri":")" + doc + R"(res_icons"}],)"
         R"("settings":[{"code":"MAP_LEVEL_CONFIG","version":"1","uri":")" + doc + R"(set_level"}]})";
}

struct TileRange {
  uint32_t x0, y0, x1, y1;
};

// The tiles written at one level: the city and a margin of empty land, so a view
// near its edge finds its tiles.
TileRange tileRangeAt(const SampleCity& city, int level) {
  const double size = 2.0 * kHalfExtent / std::ldexp(1.0, level);
  const double margin = std::max(1500.0, 4.0 * size);
  return {static_cast<uint32_t>((city.extent.minX - margin + kHalfExtent) / size),
          static_cast<uint32_t>((kHalfExtent - city.extent.maxY - margin) / size),
          static_cast<uint32_t>((city.extent.maxX + margin + kHalfExtent) / size),
          static_cast<uint32_t>((kHalfExtent - city.extent.minY + margin) / size)};
}

// The levels and tile ranges the offline map holds: the engine requests no tile
// outside them and takes its coarsest level as the base level of the layer.
std::string extentMember(const SampleCity& city) {
  std::string levels;
  for (int level = kMinTileLevel; level <= kMaxTileLevel; ++level) {
    const TileRange r = tileRangeAt(city, level);
    if (!levels.empty()) levels += ",";
    levels += "\"" + std::to_string(level) + "\":[[" + std::to_string(r.x0) + "," + std::to_string(r.y0) + "],[" +
              std::to_string(r.x1) + "," + std::to_string(r.y1) + "]]";
  }
  return "\"extent\":{" + levels + "}";
}

std::string layerDocument(uint32_t id, const char* name, const char* type, const std::string& stacks,
                          const SampleCity& city) {
  const std::string s = std::to_string(id);
  return R"({"id":)" + s + R"(,"name":")" + name + R"(","version":"1","type":")" + type + R"(","priority":)" + s +
         R"(,"tilePath":"tiles/)" + s + R"(/%d/%d/%d","dbUri":")" + kServer + "/offline/" + name +
         R"(.db","map":{"format":"qel2","version":"1","uri":")" + kServer + R"(/tiles"},)" + extentMember(city) +
         R"(,"stacks":[)" + stacks + "]}";
}

std::string cityStacks() {
  return R"({"id":1,"code":"water","name":"water","priority":1},)"
         R"({"id":2,"code":"park","name":"park","priority":2},)"
         R"({"id":3,"code":"block","name":"block","priority":0},)"
         R"({"id":4,"code":"road_major","name":"road_major","priority":5,"properties":{"road":true,"buffer":true}},)"
         R"({"id":5,"code":"road_minor","name":"road_minor","priority":4,"properties":{"road":true,"buffer":true}},)"
         R"({"id":6,"code":"building","name":"building","priority":6,"properties":{"bda":true}})";
}

std::string labelStacks() { return R"({"id":1,"code":"poi","name":"poi","priority":1,"properties":{"poi":1}})"; }

std::string styleDocument() {
  return R"([{"style":"day","type":"map","styles":{)"
         R"("10":{)"
         R"("1":[{"geometry":{"fill":"#7fb8e6"}}],)"
         R"("2":[{"geometry":{"fill":"#9ed38a"}}],)"
         R"("3":[{"geometry":{"fill":"#f1ede4"}}],)"
         R"("4":[{"geometry":{"buffer":"5","fill":"#f2b84b","stroke":"#d99a2b","stroke-width":"0.75"},)"
         R"("label":{"font-size":"14","fill":"#333333","stroke":"#ffffff","stroke-width":"2"}}],)"
         R"("5":[{"geometry":{"buffer":"3","fill":"#ffffff","stroke":"#d9d2c3","stroke-width":"0.5"},)"
         R"("label":{"font-size":"12","fill":"#555555","stroke":"#ffffff","stroke-width":"2"}}],)"
         R"("6":[{"geometry":{"fill":"#d8cfc6","model-wall-color":"#bfb5aa"}}]},)"
         R"("11":{)"
         R"("1":[{"label":{"font-size":"14","fill":"#222222","stroke":"#ffffff","stroke-width":"2"},)"
         R"("icon":{"icon":"MAP_RESOURCE_DEFAULT:poi","width":"16","height":"16"}}]})"
         R"(}}])";
}

// One 16 x 16 RGBA icon: a red disc with a white rim.
std::string poiIcon() {
  std::string px(16 * 16 * 4, '\0');
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double d = std::hypot(x - 7.5, y - 7.5);
      uint8_t* p = reinterpret_cast<uint8_t*>(&px[(y * 16 + x) * 4]);
      if (d <= 5.5) {
        p[0] = 220, p[1] = 40, p[2] = 40, p[3] = 255;
      } else if (d <= 7.5) {
        p[0] = p[1] = p[2] = p[3] = 255;
      }
    }
  }
  return px;
}

std::string fontDocument(uint64_t fontSize) {
  return R"({"id":6,"code":"FONTS","contentType":"Binary","version":"1","resources":[)"
         R"({"code":"VRLFONT","properties":{"fileId":"1","uri":")" + std::string(kServer) +
         R"(/pkg/NanumGothic.ttf","fileSize":)" + std::to_string(fontSize) + "}}]}";
}

std::string iconDocument(size_t bundleSize) {
  return R"({"id":5,"code":"MAP_RESOURCE_DEFAULT","contentType":"Image","bundleType":"RawImageBundle",)"
         R"("version":"1","bundleUri":")" + std::string(kServer) + R"(/pkg/icons.bin","bundleSize":)" +
         std::to_string(bundleSize) +
         R"(,"resources":[{"code":"poi","properties":{"offset":0,"size":1024,"width":16,"height":16}}]})";
}

// ---- Tiles ----

struct TileFrame {
  double originX, originY, unit;
};

TileFrame frameOf(int level, uint32_t x, uint32_t y) {
  const double size = 2.0 * kHalfExtent / std::ldexp(1.0, level);
  return {size * x - kHalfExtent, kHalfExtent - size * (y + 1.0), size / 16383.0};
}

int toUnits(double v) { return static_cast<int>(std::lround(std::min(std::max(v, 0.0), 16383.0))); }

// A rectangle clipped to the tile, as a ring of four points with two triangles.
bool clipRect(const TileFrame& f, const WorldRect& r, TileWriter::Feature* out) {
  const double edge = 16383.0 * f.unit;
  const double x0 = std::max(r.minX, f.originX), x1 = std::min(r.maxX, f.originX + edge);
  const double y0 = std::max(r.minY, f.originY), y1 = std::min(r.maxY, f.originY + edge);
  if (x0 >= x1 || y0 >= y1) return false;
  const int ux0 = toUnits((x0 - f.originX) / f.unit), ux1 = toUnits((x1 - f.originX) / f.unit);
  const int uy0 = toUnits((y0 - f.originY) / f.unit), uy1 = toUnits((y1 - f.originY) / f.unit);
  if (ux0 == ux1 || uy0 == uy1) return false;
  out->parts = {{{ux0, uy0}, {ux1, uy0}, {ux1, uy1}, {ux0, uy1}}};
  out->indices = {0, 1, 2, 0, 2, 3};
  return true;
}

// A segment clipped to the tile (Liang-Barsky) with a margin for line joins.
bool clipSegment(const TileFrame& f, double x1, double y1, double x2, double y2, TileWriter::Feature* out) {
  const double edge = 16383.0 * f.unit;
  const double minX = f.originX, minY = f.originY, maxX = f.originX + edge, maxY = f.originY + edge;
  double t0 = 0.0, t1 = 1.0;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - minX, maxX - x1, y1 - minY, maxY - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 >= t1) return false;
  const int ax = toUnits((x1 + t0 * dx - minX) / f.unit), ay = toUnits((y1 + t0 * dy - minY) / f.unit);
  const int bx = toUnits((x1 + t1 * dx - minX) / f.unit), by = toUnits((y1 + t1 * dy - minY) / f.unit);
  if (ax == bx && ay == by) return false;
  out->parts = {{{ax, ay}, {bx, by}}};
  return true;
}

TileWriter::Layer cityTile(const SampleCity& city, int level, uint32_t x, uint32_t y) {
  const TileFrame f = frameOf(level, x, y);
  std::map<uint32_t, TileWriter::Stack> stacks;
  for (const auto& a : city.areas) {
    if (a.stack == 6 && level < 15) continue;  // buildings from level 15 on
    TileWriter::Feature feature;
    if (!clipRect(f, a.rect, &feature)) continue;
    if (a.stack == 6) feature.properties = {{"bd_floor", std::to_string(a.floors)}};
    auto& s = stacks.try_emplace(a.stack, a.stack, TileWriter::kPolygon).first->second;
    s.features.push_back(std::move(feature));
  }
  for (const auto& r : city.roads) {
    if (r.stack == 5 && level < 14) continue;
    TileWriter::Feature feature;
    if (!clipSegment(f, r.x1, r.y1, r.x2, r.y2, &feature)) continue;
    feature.properties = {{"name", r.name}};
    auto& s = stacks.try_emplace(r.stack, r.stack, TileWriter::kPolyline).first->second;
    s.features.push_back(std::move(feature));
  }
  TileWriter::Layer layer(kCityLayer, 2);
  for (auto& entry : stacks) layer.stacks.push_back(std::move(entry.second));
  return layer;
}

TileWriter::Layer labelTile(const SampleCity& city, int level, uint32_t x, uint32_t y) {
  const TileFrame f = frameOf(level, x, y);
  TileWriter::Stack stack(1, TileWriter::kPoint);
  const double edge = 16383.0 * f.unit;
  for (const auto& p : city.pois) {
    if (p.x < f.originX || p.x >= f.originX + edge || p.y < f.originY || p.y >= f.originY + edge) continue;
    TileWriter::Feature feature({{{toUnits((p.x - f.originX) / f.unit), toUnits((p.y - f.originY) / f.unit)}}},
                                {{"name", p.name}, {"name1", p.name}, {"name2", p.latin}});
    stack.features.push_back(std::move(feature));
  }
  TileWriter::Layer layer(kLabelLayer, 2);
  if (!stack.features.empty()) layer.stacks.push_back(std::move(stack));
  return layer;
}

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// Writes every non-empty tile of one layer at the generated levels.
bool writeOfflineDatabase(const std::string& path, const SampleCity& city, bool labels, int* tileCount,
                          std::string* error) {
  std::remove(path.c_str());
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
    sqlite3_close(raw);
    *error = "cannot create " + path;
    return false;
  }
  std::unique_ptr<sqlite3, SqliteClose> db(raw);
  if (sqlite3_exec(db.get(), "CREATE TABLE map (tileid INTEGER PRIMARY KEY, data BLOB); BEGIN", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    *error = "cannot write " + path + ": " + sqlite3_errmsg(db.get());
    return false;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.get(), "INSERT INTO map (tileid, data) VALUES (?, ?)", -1, &st, nullptr);
  std::unique_ptr<sqlite3_stmt, StatementFinalize> insert(st);
  for (int level = kMinTileLevel; level <= kMaxTileLevel; ++level) {
    const TileRange range = tileRangeAt(city, level);
    for (uint32_t x = range.x0; x <= range.x1; ++x) {
      for (uint32_t y = range.y0; y <= range.y1; ++y) {
        // Tiles without features are stored too: the view finds every tile of the city.
        TileWriter::Layer layer = labels ? labelTile(city, level, x, y) : cityTile(city, level, x, y);
        const std::vector<uint8_t> bytes = TileWriter::compress(TileWriter::encode(layer));
        const int64_t key = static_cast<int64_t>(level) * 10000000000000000ll + static_cast<int64_t>(x) * 100000000ll + y;
        sqlite3_reset(insert.get());
        sqlite3_bind_int64(insert.get(), 1, key);
        sqlite3_bind_blob(insert.get(), 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
          *error = "cannot write " + path + ": " + sqlite3_errmsg(db.get());
          return false;
        }
        ++*tileCount;
      }
    }
  }
  insert.reset();
  if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = "cannot write " + path + ": " + sqlite3_errmsg(db.get());
    return false;
  }
  return true;
}

class CheckListener : public qel::ConfigurationLoaderListener {
 public:
  void downloadSuccess(const std::string&, uint64_t) override {}
  void downloadError(const std::string&, uint64_t, int32_t) override {}
  void loaderSuccess(const std::shared_ptr<qel::ConfigurationData>& d) override { data = d; }
  void loaderError(int32_t c) override { code = c; }
  std::shared_ptr<qel::ConfigurationData> data;
  int32_t code = 0;
};

int generate(const std::string& directory) {
  const qel::tools::ConfigurationFolder folder = qel::tools::configurationFolderAt(directory);
  qel::ConfigurationLoaderParams options;
  options.identifier = folder.identifier;
  options.rootDir = folder.root;
  options.dataDir = folder.data;
  options.cacheDir = folder.cache;
  options.fullMapDir = folder.offline;
  options.flags = qel::kLoaderOffline | qel::kLoaderStylesByLoader;
  qel::Environment env(options);
  env.prepareDirectories();
  qel::makeDirectories(folder.offline.c_str());

  const std::string font = readAll(kFontPath);
  if (font.empty()) {
    std::fprintf(stderr, "qel-sample-map: the font %s is missing (package fonts-nanum)\n", kFontPath);
    return 1;
  }
  const std::string icons = poiIcon();

  // The application configuration names every other document's stored file.
  const std::string appJson = applicationDocument();
  qel::ApplicationParseOptions parseOptions;
  parseOptions.identifier = options.identifier;
  std::shared_ptr<qel::ApplicationConfiguration> app(
      qel::parseApplicationConfiguration(appJson.data(), appJson.size(), parseOptions));
  if (!app) {
    std::fprintf(stderr, "qel-sample-map: internal error: the application document does not parse\n");
    return 1;
  }
  bool ok = writeText(env.getConfigurationDirectory(qel::Environment::kApplicationDir) + "/application.conf", appJson);
  const SampleCity city = qel::tools::makeSampleCity();
  const std::string layerDir = env.getConfigurationDirectory(qel::Environment::kLayerDir);
  for (const auto& item : app->getLayerItems()) {
    const bool cityLayer = item->getId() == kCityLayer;
    ok = ok && writeText(layerDir + "/" + item->getLocalFileName(),
                         cityLayer ? layerDocument(kCityLayer, "city", "Landscape", cityStacks(), city)
                                   : layerDocument(kLabelLayer, "labels", "Label", labelStacks(), city));
  }
  for (const auto& item : app->getStyleItems()) {
    ok = ok && writeText(env.getConfigurationDirectory(qel::Environment::kStyleDir) + "/" + item->getLocalFileName(),
                         styleDocument());
  }
  for (const auto& item : app->getSettingItems()) {
    ok = ok && writeText(env.getConfigurationDirectory(qel::Environment::kSettingDir) + "/" + item->getLocalFileName(),
                         "{\"body\":" + levelTable() + "}");
  }
  for (const auto& item : app->getResourceItems()) {
    ok = ok && writeText(env.getConfigurationDirectory(qel::Environment::kResourceConfigDir) + "/" +
                             item->getLocalFileName(),
                         item->getId() == 6 ? fontDocument(font.size()) : iconDocument(icons.size()));
  }
  if (!ok) {
    std::fprintf(stderr, "qel-sample-map: cannot write the configuration under %s\n", folder.root.c_str());
    return 1;
  }
  // The resource files go where the resource documents put them.
  auto resources = qel::createResourceConfiguration(*app, options, env, false);
  if (!resources) {
    std::fprintf(stderr, "qel-sample-map: internal error: the resource documents do not parse\n");
    return 1;
  }
  for (const auto& entry : resources->getPackages()) {
    for (const auto& item : entry.second->getResources()) {
      const std::string& path = item->getFullPath();
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) qel::makeDirectories(path.substr(0, slash).c_str());
      ok = ok && writeText(path, entry.first == "FONTS" ? font : icons);
    }
  }
  if (!ok) {
    std::fprintf(stderr, "qel-sample-map: cannot write the resource files\n");
    return 1;
  }

  int tiles = 0;
  std::string error;
  for (uint32_t layerId : {kCityLayer, kLabelLayer}) {
    const std::string dbUri = std::string(kServer) + "/offline/" + (layerId == kCityLayer ? "city" : "labels") + ".db";
    const std::string path = folder.offline + "/" +
                             qel::embeddedMapBaseName(qel::embeddedMapPrefix(layerId, options.identifier), dbUri) +
                             ".db";
    if (!writeOfflineDatabase(path, city, layerId == kLabelLayer, &tiles, &error)) {
      std::fprintf(stderr, "qel-sample-map: %s\n", error.c_str());
      return 1;
    }
  }

  // Read it back the way the engine's host does.
  qel::ConfigurationLoader loader(1, options);
  auto listener = std::make_shared<CheckListener>();
  loader->setListener(listener);
  loader->run();
  if (!listener->data) {
    std::fprintf(stderr, "qel-sample-map: the written package does not load (code %d)\n", listener->code);
    return 1;
  }
  std::printf("sample map written to %s: 2 layers, %d tiles at levels %d-%d, %zu areas, %zu roads, %zu POIs\n",
              directory.c_str(), tiles, kMinTileLevel, kMaxTileLevel, city.areas.size(), city.roads.size(),
              city.pois.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "Usage: qel-sample-map DIR\n"
        "Writes a configuration package (application, layer, resource, style and setting\n"
        "documents, a font and an icon bundle) and an offline map of per-layer SQLite\n"
        "databases for a made-up city around 126.983 E, 37.566 N into DIR, for qel-render.\n");
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::fprintf(stderr, "Usage: qel-sample-map DIR (see --help)\n");
    return 2;
  }
  return generate(argv[1]);
}
