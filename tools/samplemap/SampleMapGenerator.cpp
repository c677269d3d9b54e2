// qel-sample-map: writes a complete configuration package and an offline map
// of a made-up city into one folder, then loads it back the way the engine
// does to check it.
#include <GLES2/gl2.h>
#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "MCL/parser/LayerInfo.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapDownloader.h"
#include "MapEngine/ServiceLayer/CustomLayerCache.h"
#include "MapEngine/ServiceLayer/CustomLayerLoader.h"
#include "base/FileSystem.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "render/ConfigurationFolder.h"
#include "samplemap/SampleCity.h"
#include "samplemap/SampleStyle.h"
#include "samplemap/Simplify.h"
#include "samplemap/TileClip.h"
#include "MapEngine/Landmark/ModelBlob.h"
#include "support/TileWriter.h"

namespace {

using qel::test::TileWriter;
using qel::tools::SampleCity;
using qel::tools::Pt;
using qel::tools::Ring;
using qel::tools::WorldRect;
using qel::tools::TileFrame;
using qel::tools::kHalfExtent;
using qel::tools::frameOf;
using qel::tools::unitsOf;
using qel::tools::clipArea;

constexpr uint32_t kCityLayer = 10;
constexpr uint32_t kLabelLayer = 11;
constexpr uint32_t kTrafficLayer = 12;
constexpr uint32_t kLandmarkLayer = 13;
constexpr uint32_t kCustomLayer = 14;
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
  // One entry of a list: its fields and the document it is stored in.
  auto entry = [&doc](const std::string& fields, const char* document) {
    return "{" + fields + R"(,"version":"1","uri":")" + doc + document + "\"}";
  };
  const std::string layers =
      entry(R"("id":10,"name":"city")", "layer10") + "," + entry(R"("id":11,"name":"labels")", "layer11") + "," +
      entry(R"("id":12,"name":"traffic")", "layer12") + "," + entry(R"("id":13,"name":"landmarks")", "layer13") + "," +
      entry(R"("id":14,"name":"chargers")", "layer14");
  const std::string styles = entry(R"("id":"day","code":"day","types":["map"],"layers":[10,11,12,13,14])", "style_day");
  const std::string packages =
      entry(R"("id":6,"type":"Binary")", "res_fonts") + "," + entry(R"("id":5,"type":"Image")", "res_icons") + "," +
      entry(R"("id":8,"type":"Binary")", "res_models") + "," + entry(R"("id":9,"type":"Image")", "res_patterns") + "," +
      entry(R"("id":7,"type":"Image")", "res_popup") + "," + entry(R"("id":4,"type":"Image")", "res_sky");
  const std::string settings =
      entry(R"("code":"MAP_LEVEL_CONFIG")", "set_level") + "," + entry(R"("code":"CCTV_INFO")", "set_cctv");
  // The live traffic feeds are paths under the host's base address.
  return R"({"id":"sample-city","version":"1","properties":{"defaultStyle":"day:map",)"
         R"("congestionData":"traffic/congestion","cctvJson":"traffic/cctv.json","accidentData2":"traffic/accidents"},)"
         R"("layers":[)" +
         layers + R"(],"styles":[)" + styles + R"(],"resourcePackages":[)" + packages + R"(],"settings":[)" + settings +
         "]}";
}

// Traffic cameras are drawn with the bundle's "pier" icon (a teal disc) at every level.
std::string cctvIconTable() {
  return std::string(R"({"cctv":{"name":"CCTV","icon":"MAP_RESOURCE_DEFAULT:)") +
         qel::tools::poiIconName(qel::tools::kIconPier) + R"(","level":[6,19]}})";
}

struct TileRange {
  uint32_t x0, y0, x1, y1;
};

// The area the tiles of one level cover: the wide region at the coarse levels
// (so a view at level 10 sees the coast and the roads out of town), the town
// at the fine ones.
WorldRect coverageAt(const SampleCity& city, int level) {
  const double cx = city.centreX, cy = city.centreY;
  if (level <= 11) return {cx - 200000, cy - 200000, cx + 200000, cy + 200000};
  if (level <= 13) return {cx - 60000, cy - 60000, cx + 60000, cy + 60000};
  if (level <= qel::tools::kWideLevelMax) return city.region;
  return city.town;
}

TileRange tileRangeAt(const SampleCity& city, int level) {
  const double size = 2.0 * kHalfExtent / std::ldexp(1.0, level);
  const WorldRect r = coverageAt(city, level);
  return {static_cast<uint32_t>((r.minX + kHalfExtent) / size), static_cast<uint32_t>((kHalfExtent - r.maxY) / size),
          static_cast<uint32_t>((r.maxX + kHalfExtent) / size), static_cast<uint32_t>((kHalfExtent - r.minY) / size)};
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
                          const SampleCity& city, const std::string& properties = "") {
  const std::string s = std::to_string(id);
  return R"({"id":)" + s + R"(,"name":")" + name + R"(","version":"1","type":")" + type + R"(","priority":)" + s +
         (properties.empty() ? std::string() : R"(,"properties":)" + properties) +
         R"(,"tilePath":"tiles/)" + s + R"(/%d/%d/%d","dbUri":")" + kServer + "/offline/" + name +
         R"(.db","map":{"format":"qel2","version":"1","uri":")" + kServer + R"(/tiles"},)" + extentMember(city) +
         R"(,"stacks":[)" + stacks + "]}";
}

// The custom POI layer: no tiles, one table ("ld1") that the package ships
// under the root's "database/map_custom", so it is never downloaded.
// Its extent is the city's, so tiles are cut only where the table has points.
std::string customLayerDocument(const SampleCity& city) {
  return R"({"id":14,"name":"chargers","version":"1","type":"Label","priority":14,)"
         R"("map":{"format":"ld1","version":"1","uri":")" + std::string(kServer) + R"(/custom/chargers"},)" +
         extentMember(city) + R"(,"stacks":[)" + qel::tools::customStackList() + "]}";
}

// Tab-separated rows: the stack code, the point in world metres and the POI properties.
std::string customLayerTable(const SampleCity& city) {
  std::string out = "stack\tgeometry\tid\tname1\tname2\ttype\tpoi_icon\tgrade\tpkey\n";
  for (size_t i = 0; i < city.customPois.size(); ++i) {
    const auto& p = city.customPois[i];
    char point[96];
    std::snprintf(point, sizeof point, "POINT(%.3f %.3f)", p.x, p.y);
    out += "1\t" + std::string(point) + "\t" + std::to_string(9001 + i) + "\t" + p.name + "\t" + p.latin + "\t" +
           std::to_string(p.lineMode) + "\tMAP_RESOURCE_DEFAULT:" + qel::tools::poiIconName(p.icon) + "\t" +
           std::to_string(p.grade) + "\tC" + std::to_string(i + 1) + "\n";
  }
  return out;
}

// The icon bundle: one 16 x 16 RGBA icon per POI category, a coloured disc
// with a white rim, in the order of the PoiIcon values.
constexpr int kIconSide = 16;
constexpr size_t kIconBytes = kIconSide * kIconSide * 4;

std::string poiIcons() {
  static const uint8_t kColours[qel::tools::kIconCount][3] = {
      {200, 40, 40},  {40, 150, 60},  {40, 90, 200},  {150, 90, 40},  {230, 140, 20}, {20, 150, 170},
      {220, 30, 120}, {120, 60, 180}, {90, 90, 90},   {140, 80, 50},  {230, 90, 60},  {250, 200, 0},
  };
  std::string px(kIconBytes * qel::tools::kIconCount, '\0');
  for (int icon = 0; icon < qel::tools::kIconCount; ++icon) {
    for (int y = 0; y < kIconSide; ++y) {
      for (int x = 0; x < kIconSide; ++x) {
        const double d = std::hypot(x - 7.5, y - 7.5);
        uint8_t* p = reinterpret_cast<uint8_t*>(&px[icon * kIconBytes + (y * kIconSide + x) * 4]);
        if (d <= 5.5) {
          p[0] = kColours[icon][0], p[1] = kColours[icon][1], p[2] = kColours[icon][2], p[3] = 255;
        } else if (d <= 7.5) {
          p[0] = p[1] = p[2] = p[3] = 255;
        }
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
  std::string resources;
  for (int icon = 0; icon < qel::tools::kIconCount; ++icon) {
    if (!resources.empty()) resources += ",";
    resources += R"({"code":")" + std::string(qel::tools::poiIconName(static_cast<qel::tools::PoiIcon>(icon))) +
                 R"(","properties":{"offset":)" + std::to_string(icon * kIconBytes) + R"(,"size":)" +
                 std::to_string(kIconBytes) + R"(,"width":16,"height":16}})";
  }
  return R"({"id":5,"code":"MAP_RESOURCE_DEFAULT","contentType":"Image","bundleType":"RawImageBundle",)"
         R"("version":"1","bundleUri":")" + std::string(kServer) + R"(/pkg/icons.bin","bundleSize":)" +
         std::to_string(bundleSize) + R"(,"resources":[)" + resources + "]}";
}

// Wall patterns: 32 x 32 RGBA tiles of window rows, one per pattern name.
const char* const kPatternNames[] = {"brick", "glass", "stone"};

std::string patternPng(int kind, const std::string& scratch) {
  qel::Surface surface(GL_RGBA, 32, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = surface.pixels + y * surface.pitch + x * 4;
      const bool window = kind == 1 ? (x % 8 > 1 && y % 8 > 2) : (x % 16 > 5 && x % 16 < 12 && y % 16 > 4 && y % 16 < 12);
      const uint8_t wall = kind == 2 ? 170 : 140;
      p[0] = window ? 60 : wall, p[1] = window ? 80 : uint8_t(wall - 20), p[2] = window ? 110 : uint8_t(wall - 40);
      p[3] = 255;
    }
  }
  if (!qel::writePng(surface, scratch.c_str())) return std::string();
  std::string bytes = readAll(scratch);
  std::remove(scratch.c_str());
  return bytes;
}

std::string patternDocument(const std::vector<std::string>& pngs) {
  std::string items;
  for (size_t i = 0; i < pngs.size(); ++i) {
    items += std::string(items.empty() ? "" : ",") + R"({"code":")" + kPatternNames[i] + R"(","properties":{"fileId":"9)" +
             std::to_string(i) + R"(","uri":")" + kServer + "/pkg/" + kPatternNames[i] + R"(.png","fileSize":)" +
             std::to_string(pngs[i].size()) + "}}";
  }
  return R"({"id":9,"code":"3D_PATTERN","contentType":"Image","version":"1","resources":[)" + items + "]}";
}

std::string modelDocument(uint64_t size) {
  return R"({"id":8,"code":"MODEL_RESOURCE","contentType":"Binary","version":"1","resources":[)"
         R"({"code":"3DMODEL_ETC2_DB","properties":{"fileId":"8","uri":")" + std::string(kServer) +
         R"(/pkg/landmarks.db","fileSize":)" + std::to_string(size) + "}}]}";
}

// The callout images of the style's resource package: the frame (a dark
// body 80 pixels high with 40-pixel caps and a light rim, the tail below it in
// the middle 28 pixels; the popup text is white) and a small arrow icon, as
// PNG bytes. The surface is filled top row first; writePng stores the last row
// first (the layout of a GL read-back), so the rows are swapped before writing
// to keep the image upright.
std::string pngBytes(qel::Surface& surface, const std::string& scratch) {
  for (int top = 0, bottom = surface.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(surface.pixels + top * surface.pitch, surface.pixels + top * surface.pitch + surface.width * 4,
                     surface.pixels + bottom * surface.pitch);
  }
  if (!qel::writePng(surface, scratch.c_str())) return std::string();
  std::string bytes = readAll(scratch.c_str());
  std::remove(scratch.c_str());
  return bytes;
}

std::string popupFramePng(const std::string& scratch) {
  const int w = 120, h = 104;
  qel::Surface surface(GL_RGBA, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = surface.pixels + y * surface.pitch + x * 4;
      bool inside = false, rim = false;
      if (y < 80) {
        // Rounded corners of radius 12.
        const double cx = std::min(std::max(x + 0.5, 12.0), w - 12.0), cy = std::min(std::max(y + 0.5, 12.0), 68.0);
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        inside = d <= 12.0;
        rim = inside && (d > 10.0 || y >= 78 || y < 2 || x < 2 || x >= w - 2);
      } else {
        const double half = 14.0 * (1.0 - (y - 80) / 24.0);
        const double dx = std::fabs(x + 0.5 - w / 2.0);
        inside = dx <= half;
        rim = inside && dx > half - 2.0;
      }
      p[0] = inside ? (rim ? 220 : 52) : 0;
      p[1] = inside ? (rim ? 224 : 62) : 0;
      p[2] = inside ? (rim ? 230 : 78) : 0;
      p[3] = inside ? 255 : 0;
    }
  }
  return pngBytes(surface, scratch);
}

std::string popupIconPng(const std::string& scratch) {
  const int side = 16;
  qel::Surface surface(GL_RGBA, side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* p = surface.pixels + y * surface.pitch + x * 4;
      const bool arrow = x >= 4 && x - 4 <= 7 - std::abs(y - 7) && x <= 11;
      p[0] = arrow ? 110 : 0, p[1] = arrow ? 180 : 0, p[2] = arrow ? 255 : 0, p[3] = arrow ? 255 : 0;
    }
  }
  return pngBytes(surface, scratch);
}

// One image of a resource document, fetched from the sample server's /pkg/.
std::string imageItem(const char* code, const char* file, size_t size) {
  return R"({"code":")" + std::string(code) + R"(","properties":{"fileId":"1","uri":")" + std::string(kServer) +
         "/pkg/" + file + R"(","fileSize":)" + std::to_string(size) + "}}";
}

// Rows of one colour each, stepping linearly from `top` to `bottom` (taken at
// the rows' centres).
std::string verticalRampPng(int w, int h, const uint8_t (&top)[4], const uint8_t (&bottom)[4],
                            const std::string& scratch) {
  qel::Surface surface(GL_RGBA, w, h);
  for (int y = 0; y < h; ++y) {
    const double t = (y + 0.5) / h;
    for (int x = 0; x < w; ++x) {
      uint8_t* p = surface.pixels + y * surface.pitch + x * 4;
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(std::lround(top[c] + t * (bottom[c] - top[c])));
    }
  }
  return pngBytes(surface, scratch);
}

// The sky box of sky type 1 (the default): a sky that pales from blue at the
// top to haze at the horizon, repeated sideways, and a fog band that fades
// from the haze colour at the horizon to clear below it.
std::string skyPng(const std::string& scratch) {
  return verticalRampPng(64, 128, {96, 150, 222, 255}, {214, 228, 244, 255}, scratch);
}

std::string fogPng(const std::string& scratch) {
  return verticalRampPng(16, 32, {214, 228, 244, 255}, {214, 228, 244, 0}, scratch);
}

std::string skyDocument(size_t skySize, size_t fogSize) {
  return R"({"id":4,"code":"SKYBOX","contentType":"Image","version":"1","resources":[)" +
         imageItem("SKYBOX_01", "sky_01.png", skySize) + "," + imageItem("FOG_01", "fog_01.png", fogSize) + "]}";
}

std::string popupDocument(size_t frameSize, size_t iconSize) {
  return R"({"id":7,"code":"SAMPLE_POPUP","contentType":"Image","version":"1","resources":[)" +
         imageItem("CALLOUT_POPUP_001", "callout_frame.png", frameSize) + "," +
         imageItem("CALLOUT_POPUP_002", "callout_icon.png", iconSize) + "]}";
}

// ---- Tiles ----

struct Box {
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  void add(Pt p) {
    minX = std::min(minX, p.x), minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  bool meets(const TileFrame& f) const { return maxX >= f.originX && minX <= f.maxX() && maxY >= f.originY && minY <= f.maxY(); }
};

// A road cut into the tile's pieces (Liang-Barsky per segment); consecutive
// segments inside the tile stay one part so joins are drawn whole.
struct IndexedRoad {
  const qel::tools::Road* road;
  Box box;
  std::vector<Box> chunks;  // every kChunk segments
  static constexpr size_t kChunk = 16;
};

IndexedRoad indexRoad(const qel::tools::Road& r) {
  IndexedRoad ir{&r, {}, {}};
  for (size_t i = 0; i + 1 < r.points.size(); ++i) {
    if (i % IndexedRoad::kChunk == 0) ir.chunks.emplace_back();
    ir.chunks.back().add(r.points[i]);
    ir.chunks.back().add(r.points[i + 1]);
    ir.box.add(r.points[i]);
    ir.box.add(r.points[i + 1]);
  }
  return ir;
}

bool clipSegment(const TileFrame& f, Pt a, Pt b, Pt* ca, Pt* cb, bool* startClipped, bool* endClipped) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - f.originX, f.maxX() - a.x, a.y - f.originY, f.maxY() - a.y};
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
  *ca = {a.x + t0 * dx, a.y + t0 * dy};
  *cb = {a.x + t1 * dx, a.y + t1 * dy};
  *startClipped = t0 > 0.0;
  *endClipped = t1 < 1.0;
  return true;
}

std::vector<TileWriter::Part> clipRoad(const TileFrame& f, const IndexedRoad& ir) {
  std::vector<TileWriter::Part> parts;
  if (!ir.box.meets(f)) return parts;
  const auto& pts = ir.road->points;
  TileWriter::Part current;
  bool open = false;  // the last segment reached its end inside the tile
  size_t last = SIZE_MAX;
  auto flush = [&] {
    if (current.size() >= 2) parts.push_back(std::move(current));
    current.clear();
  };
  for (size_t c = 0; c < ir.chunks.size(); ++c) {
    if (!ir.chunks[c].meets(f)) continue;
    const size_t end = std::min(pts.size() - 1, (c + 1) * IndexedRoad::kChunk);
    for (size_t i = c * IndexedRoad::kChunk; i < end; ++i) {
      Pt a, b;
      bool startClipped = false, endClipped = false;
      if (!clipSegment(f, pts[i], pts[i + 1], &a, &b, &startClipped, &endClipped)) continue;
      if (!(open && last + 1 == i && !startClipped)) {
        flush();
        current.push_back(unitsOf(f, a));
      }
      const TileWriter::Point ub = unitsOf(f, b);
      if (current.back() != ub) current.push_back(ub);
      open = !endClipped;
      last = i;
      if (endClipped) flush();
    }
  }
  flush();
  return parts;
}

struct CityIndex {
  const SampleCity* city;
  std::vector<Box> areaBoxes;
  std::vector<IndexedRoad> roads;
  std::vector<IndexedRoad> ferries;
  std::unique_ptr<qel::tools::Road> riverRoad;  // the river's centre line, at a fixed address
  IndexedRoad river;
};

CityIndex indexCity(const SampleCity& city) {
  CityIndex index{&city, {}, {}, {}, std::make_unique<qel::tools::Road>(), {}};
  for (const auto& a : city.areas) {
    Box b;
    for (const Pt& p : a.rings[0]) b.add(p);
    index.areaBoxes.push_back(b);
  }
  for (const auto& r : city.roads) index.roads.push_back(indexRoad(r));
  for (const auto& r : city.ferries) index.ferries.push_back(indexRoad(r));
  index.riverRoad->points = city.riverLine;
  index.river = indexRoad(*index.riverRoad);
  return index;
}

// The view levels whose tiles are this tile level (the level table clamps the
// view levels to the tile levels).
std::vector<int> viewLevelsOf(int tileLevel) {
  std::vector<int> out;
  for (int l = qel::tools::kStyleMinLevel; l <= qel::tools::kStyleMaxLevel; ++l) {
    if (std::min(std::max(l, kMinTileLevel), kMaxTileLevel) == tileLevel) out.push_back(l);
  }
  return out;
}

TileWriter::Layer cityTile(const CityIndex& index, int level, uint32_t x, uint32_t y) {
  const SampleCity& city = *index.city;
  const TileFrame f = frameOf(level, x, y);
  std::map<uint32_t, TileWriter::Stack> stacks;
  for (size_t i = 0; i < city.areas.size(); ++i) {
    const auto& a = city.areas[i];
    if (level < a.minTileLevel || !index.areaBoxes[i].meets(f)) continue;
    for (TileWriter::Feature& feature : clipArea(f, a)) {
      if (a.stack == qel::tools::kStackBuilding) {
        feature.properties = {{"bd_floor", std::to_string(a.floors)}};
        if (a.posId != 0) feature.properties.push_back({"pos_id", std::to_string(a.posId)});
        // Building rings repeat their first point, so walls and outlines close.
        for (auto& part : feature.parts) part.push_back(part.front());
      }
      auto& s = stacks.try_emplace(a.stack, a.stack, TileWriter::kPolygon).first->second;
      s.features.push_back(std::move(feature));
    }
  }
  const std::vector<int> viewLevels = viewLevelsOf(level);
  for (const auto& ir : index.roads) {
    std::vector<uint32_t> codes;
    for (int l : viewLevels) {
      if (uint32_t code = qel::tools::roadStackCode(ir.road->roadClass, l)) codes.push_back(code);
    }
    if (codes.empty()) continue;
    std::vector<TileWriter::Part> parts = clipRoad(f, ir);
    if (parts.empty()) continue;
    for (uint32_t code : codes) {
      TileWriter::Feature feature(parts, {{"name", ir.road->name}});
      auto& s = stacks.try_emplace(code, code, TileWriter::kPolyline).first->second;
      s.features.push_back(std::move(feature));
    }
    if (ir.road->nameAlong && level >= 14) {
      const uint32_t code = qel::tools::kStackRoadName;
      auto& s = stacks.try_emplace(code, code, TileWriter::kPolyline).first->second;
      s.features.push_back(TileWriter::Feature(parts, {{"name1", ir.road->name}}));
    }
  }
  if (level <= qel::tools::kRiverLineMaxLevel) {
    for (TileWriter::Part& part : clipRoad(f, index.river)) {
      auto& s = stacks.try_emplace(qel::tools::kStackRiverLine, qel::tools::kStackRiverLine, TileWriter::kPolyline)
                    .first->second;
      s.features.push_back(TileWriter::Feature({std::move(part)}, {}));
    }
  }
  for (const auto& ir : index.ferries) {
    std::vector<TileWriter::Part> parts = clipRoad(f, ir);
    if (parts.empty()) continue;
    auto& s = stacks.try_emplace(qel::tools::kStackFerry, qel::tools::kStackFerry, TileWriter::kPolyline).first->second;
    s.features.push_back(TileWriter::Feature(parts, {{"name", ir.road->name}}));
  }
  TileWriter::Layer layer(kCityLayer, 2);
  for (auto& entry : stacks) layer.stacks.push_back(std::move(entry.second));
  return layer;
}

// The road links of the motorways and primary roads, each piece carrying its
// link id in "krvlink", for the congestion lines.
TileWriter::Layer trafficTile(const CityIndex& index, int level, uint32_t x, uint32_t y) {
  const TileFrame f = frameOf(level, x, y);
  TileWriter::Stack stack(1, TileWriter::kPolyline);
  for (const auto& ir : index.roads) {
    if (ir.road->krvlink == 0) continue;
    std::vector<TileWriter::Part> parts = clipRoad(f, ir);
    if (parts.empty()) continue;
    stack.features.emplace_back(std::move(parts),
                                std::vector<std::pair<std::string, std::string>>{{"krvlink", std::to_string(ir.road->krvlink)}});
  }
  TileWriter::Layer layer(kTrafficLayer, 2);
  if (!stack.features.empty()) layer.stacks.push_back(std::move(stack));
  return layer;
}

TileWriter::Layer labelTile(const CityIndex& index, int level, uint32_t x, uint32_t y) {
  const TileFrame f = frameOf(level, x, y);
  TileWriter::Stack stack(1, TileWriter::kPoint);
  for (size_t i = 0; i < index.city->pois.size(); ++i) {
    const auto& p = index.city->pois[i];
    if (p.x < f.originX || p.x >= f.maxX() || p.y < f.originY || p.y >= f.maxY()) continue;
    std::vector<std::pair<std::string, std::string>> properties = {
        {"id", std::to_string(i + 1)},
        {"name", p.name},
        {"name1", p.name},
        {"type", std::to_string(p.lineMode)},
        {"poi_icon", std::string("MAP_RESOURCE_DEFAULT:") + qel::tools::poiIconName(p.icon)},
        {"categoryLargeId", std::to_string(qel::tools::poiCategory(p.icon))},
        {"grade", std::to_string(p.grade)},
        {"pkey", "P" + std::to_string(i + 1)},
    };
    if (!p.latin.empty()) properties.push_back({"name2", p.latin});
    stack.features.push_back(TileWriter::Feature({{unitsOf(f, {p.x, p.y})}}, std::move(properties)));
  }
  // Place names, each at the view levels it is shown at.
  TileWriter::Stack places(2, TileWriter::kPoint);
  const std::vector<int> viewLevels = viewLevelsOf(level);
  for (size_t i = 0; i < index.city->places.size(); ++i) {
    const auto& p = index.city->places[i];
    const bool shown = std::any_of(viewLevels.begin(), viewLevels.end(),
                                   [&](int l) { return l >= p.minLevel && l <= p.maxLevel; });
    if (!shown || p.at.x < f.originX || p.at.x >= f.maxX() || p.at.y < f.originY || p.at.y >= f.maxY()) continue;
    places.features.push_back(TileWriter::Feature({{unitsOf(f, p.at)}}, {{"id", std::to_string(5001 + i)},
                                                                          {"name", p.name},
                                                                          {"name1", p.name},
                                                                          {"name2", p.latin},
                                                                          {"type", "3"},
                                                                          {"grade", std::to_string(p.grade)},
                                                                          {"pkey", "L" + std::to_string(i + 1)}}));
  }
  TileWriter::Layer layer(kLabelLayer, 2);
  if (!stack.features.empty()) layer.stacks.push_back(std::move(stack));
  if (!places.features.empty()) layer.stacks.push_back(std::move(places));
  return layer;
}

// The landmark points, from level 15 on.
TileWriter::Layer landmarkTile(const CityIndex& index, int level, uint32_t x, uint32_t y) {
  const TileFrame f = frameOf(level, x, y);
  TileWriter::Stack stack(1, TileWriter::kPoint);
  for (const auto& l : index.city->landmarks) {
    if (level < 15 || l.at.x < f.originX || l.at.x >= f.maxX() || l.at.y < f.originY || l.at.y >= f.maxY()) continue;
    auto number = [](float v) { return std::to_string(v); };
    stack.features.push_back(TileWriter::Feature({{unitsOf(f, l.at)}},
                                                 {{"model", l.model},
                                                  {"scaleX", number(l.scale[0])},
                                                  {"scaleY", number(l.scale[1])},
                                                  {"scaleZ", number(l.scale[2])},
                                                  {"angle", number(l.angle)}}));
  }
  TileWriter::Layer layer(kLandmarkLayer, 2);
  if (!stack.features.empty()) layer.stacks.push_back(std::move(stack));
  return layer;
}

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// One ETC2 block of a single colour (differential mode, 5-bit channels, no delta).
qel::test::BlobTexture solidTexture(uint8_t r5, uint8_t g5, uint8_t b5) {
  qel::test::BlobTexture t;
  t.data = {uint8_t(r5 << 3), uint8_t(g5 << 3), uint8_t(b5 << 3), 0x02, 0, 0, 0, 0};
  return t;
}

// The packaged model database: one unit-sized textured box per landmark model.
bool writeModelDatabase(const std::string& path, const SampleCity& city) {
  std::remove(path.c_str());
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
    sqlite3_close(raw);
    return false;
  }
  std::unique_ptr<sqlite3, SqliteClose> db(raw);
  if (sqlite3_exec(db.get(), "CREATE TABLE map (modelid TEXT PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return false;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.get(), "INSERT INTO map (modelid, data) VALUES (?, ?)", -1, &st, nullptr);
  std::unique_ptr<sqlite3_stmt, StatementFinalize> insert(st);
  const qel::test::BlobTexture colours[] = {solidTexture(28, 6, 6), solidTexture(6, 12, 28), solidTexture(30, 24, 4)};
  for (size_t i = 0; i < city.landmarks.size(); ++i) {
    const std::vector<uint8_t> blob = qel::test::boxBlob(1.0f, 1.0f, {colours[i % 3]});
    sqlite3_reset(insert.get());
    sqlite3_bind_text(insert.get(), 1, city.landmarks[i].model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert.get(), 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return false;
  }
  return true;
}


// A quarter of a pixel, in metres, at the finest view level that draws the
// tiles of this level: finer detail cannot show. A tile of the view's own
// level spans about 110 pixels in the demo's 1024 x 768 view.
double simplificationTolerance(int tileLevel) {
  const std::vector<int> views = viewLevelsOf(tileLevel);
  const int finest = views.empty() ? tileLevel : views.back();
  const double tileMetres = 2.0 * kHalfExtent / std::ldexp(1.0, finest);
  return tileMetres / 110.0 / 4.0;
}

// Writes every non-empty tile of one layer at the generated levels.
bool writeOfflineDatabase(const std::string& path, const std::vector<CityIndex>& indices, uint32_t layerId, int* tileCount,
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
    const CityIndex& index = indices[level - kMinTileLevel];
    const TileRange range = tileRangeAt(*index.city, level);
    for (uint32_t x = range.x0; x <= range.x1; ++x) {
      for (uint32_t y = range.y0; y <= range.y1; ++y) {
        // Tiles without features are stored too: the view finds every tile of the city.
        TileWriter::Layer layer = layerId == kLabelLayer      ? labelTile(index, level, x, y)
                                  : layerId == kTrafficLayer  ? trafficTile(index, level, x, y)
                                  : layerId == kLandmarkLayer ? landmarkTile(index, level, x, y)
                                                              : cityTile(index, level, x, y);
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

// The folder made with its parents and open for writing, or false with the
// system's reason. A folder that already holds files is written into, with a
// note: the map's files replace those of their names, any others stay.
bool prepareFolder(const std::string& directory) {
  errno = 0;
  if (!qel::makeDirectories(directory.c_str())) {
    std::fprintf(stderr, "qel-sample-map: cannot make the folder %s: %s\n", directory.c_str(),
                 std::strerror(errno != 0 ? errno : ENOTDIR));
    return false;
  }
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "qel-sample-map: cannot write under %s: %s\n", directory.c_str(), std::strerror(errno));
    return false;
  }
  bool holdsFiles = false;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        holdsFiles = true;
        break;
      }
    }
    ::closedir(d);
  }
  if (holdsFiles) {
    std::fprintf(stderr,
                 "qel-sample-map: note: %s already holds files; the map's files replace those of the same names, "
                 "the others stay\n",
                 directory.c_str());
  }
  return true;
}

int generate(const std::string& directory) {
  if (!prepareFolder(directory)) return 1;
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
  const std::string icons = poiIcons();
  const std::string scratch = folder.root + "/callout.tmp.png";
  errno = 0;
  const std::string popupFrame = popupFramePng(scratch), popupIcon = popupIconPng(scratch);
  if (popupFrame.empty() || popupIcon.empty()) {
    std::fprintf(stderr, "qel-sample-map: cannot write the callout images under %s: %s\n", folder.root.c_str(),
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  const std::string sky = skyPng(scratch), fog = fogPng(scratch);
  if (sky.empty() || fog.empty()) {
    std::fprintf(stderr, "qel-sample-map: cannot write the sky images under %s\n", folder.root.c_str());
    return 1;
  }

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
  // The model database is written first: its document gives its size.
  const std::string modelScratch = folder.data + "/landmarks.db.tmp";
  if (!writeModelDatabase(modelScratch, city)) {
    std::fprintf(stderr, "qel-sample-map: cannot write the model database\n");
    return 1;
  }
  const std::string models = readAll(modelScratch);
  std::remove(modelScratch.c_str());
  std::vector<std::string> patterns;
  for (int i = 0; i < 3; ++i) patterns.push_back(patternPng(i, folder.data + "/pattern.png.tmp"));
  const std::string layerDir = env.getConfigurationDirectory(qel::Environment::kLayerDir);
  for (const auto& item : app->getLayerItems()) {
    const uint32_t id = item->getId();
    std::string document;
    if (id == kCityLayer) {
      document = layerDocument(kCityLayer, "city", "Landscape", qel::tools::cityStackList(), city);
    } else if (id == kTrafficLayer) {
      document = layerDocument(kTrafficLayer, "traffic", "TrafficLine", qel::tools::trafficStackList(), city);
    } else if (id == kCustomLayer) {
      document = customLayerDocument(city);
    } else if (id == kLandmarkLayer) {
      document = layerDocument(kLandmarkLayer, "landmarks", "Landscape", qel::tools::landmarkStackList(), city,
                               R"({"3dLayer":true})");
    } else {
      document = layerDocument(kLabelLayer, "labels", "Label", qel::tools::labelStackList(), city);
    }
    ok = ok && writeText(layerDir + "/" + item->getLocalFileName(), document);
  }
  for (const auto& item : app->getStyleItems()) {
    ok = ok && writeText(env.getConfigurationDirectory(qel::Environment::kStyleDir) + "/" + item->getLocalFileName(),
                         qel::tools::styleSheet(kCityLayer, kLabelLayer, kLandmarkLayer, kCustomLayer));
  }
  for (const auto& item : app->getSettingItems()) {
    ok = ok && writeText(env.getConfigurationDirectory(qel::Environment::kSettingDir) + "/" + item->getLocalFileName(),
                         "{\"body\":" + (item->getCode() == "CCTV_INFO" ? cctvIconTable() : levelTable()) + "}");
  }
  for (const auto& item : app->getResourceItems()) {
    ok = ok &&
         writeText(env.getConfigurationDirectory(qel::Environment::kResourceConfigDir) + "/" + item->getLocalFileName(),
                   item->getId() == 6   ? fontDocument(font.size())
                   : item->getId() == 8 ? modelDocument(models.size())
                   : item->getId() == 9 ? patternDocument(patterns)
                   : item->getId() == 7 ? popupDocument(popupFrame.size(), popupIcon.size())
                   : item->getId() == 4 ? skyDocument(sky.size(), fog.size())
                                        : iconDocument(icons.size()));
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
      std::string bytes = entry.first == "FONTS"                   ? font
                          : entry.first == "MODEL_RESOURCE"        ? models
                          : item->getCode() == "CALLOUT_POPUP_001" ? popupFrame
                          : item->getCode() == "CALLOUT_POPUP_002" ? popupIcon
                          : item->getCode() == "SKYBOX_01"         ? sky
                          : item->getCode() == "FOG_01"            ? fog
                                                                   : icons;
      if (entry.first == "3D_PATTERN") {
        for (int i = 0; i < 3; ++i)
          if (item->getCode() == kPatternNames[i]) bytes = patterns[i];
      }
      ok = ok && writeText(path, bytes);
    }
  }
  if (!ok) {
    std::fprintf(stderr, "qel-sample-map: cannot write the resource files\n");
    return 1;
  }

  int tiles = 0;
  std::string error;
  // Each data level holds the city simplified to what its finest view shows.
  std::vector<std::unique_ptr<SampleCity>> simplified;
  std::vector<CityIndex> indices;
  for (int level = kMinTileLevel; level <= kMaxTileLevel; ++level) {
    simplified.push_back(std::make_unique<SampleCity>(qel::tools::simplifyCity(city, simplificationTolerance(level))));
    indices.push_back(indexCity(*simplified.back()));
  }
  for (uint32_t layerId : {kCityLayer, kLabelLayer, kTrafficLayer, kLandmarkLayer}) {
    const char* name = layerId == kCityLayer      ? "city"
                       : layerId == kLabelLayer   ? "labels"
                       : layerId == kTrafficLayer ? "traffic"
                                                  : "landmarks";
    const std::string dbUri = std::string(kServer) + "/offline/" + name + ".db";
    const std::string path = folder.offline + "/" +
                             qel::embeddedMapBaseName(qel::embeddedMapPrefix(layerId, options.identifier), dbUri) +
                             ".db";
    if (!writeOfflineDatabase(path, indices, layerId, &tiles, &error)) {
      std::fprintf(stderr, "qel-sample-map: %s\n", error.c_str());
      return 1;
    }
  }

  // The custom layer's table, stored the way the engine keeps its custom-layer files.
  {
    auto record = std::make_unique<qel::LayerInfoRecord>();
    record->id = kCustomLayer;
    const qel::LayerInfo info(std::move(record));
    const std::string dir = folder.root + "/database/map_custom";
    const std::string table = customLayerTable(city);
    qel::makeDirectories(dir.c_str());
    if (!qel::CustomLayerLoader::writeCsvCache(std::vector<uint8_t>(table.begin(), table.end()),
                                               dir + "/" + qel::makeCustomLayerCacheName(info, options.identifier, "1"))) {
      std::fprintf(stderr, "qel-sample-map: cannot write the custom layer table under %s\n", dir.c_str());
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
  std::printf("sample map written to %s: 5 layers, %d tiles at levels %d-%d, %zu areas, %zu roads, %zu POIs "
              "(%zu in the custom layer)\n",
              directory.c_str(), tiles, kMinTileLevel, kMaxTileLevel, city.areas.size(), city.roads.size(),
              city.pois.size(), city.customPois.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "Usage: qel-sample-map DIR\n"
        "Writes a configuration package (application, layer, resource, style and setting\n"
        "documents, a font and an icon bundle) and an offline map of per-layer SQLite\n"
        "databases for a made-up city around 126.983 E, 37.566 N into DIR, for qel-render,\n"
        "with the table of its custom POI layer under root/database/map_custom.\n");
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::fprintf(stderr, "Usage: qel-sample-map DIR (see --help)\n");
    return 2;
  }
  return generate(argv[1]);
}
