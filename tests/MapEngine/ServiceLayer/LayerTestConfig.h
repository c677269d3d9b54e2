// Test configurations for the map layers: layer records with their stacks, one
// style item "day" (type "map") over a style sheet written by the test.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/StackInfo.h"
#include "MapEngine/Tile/VectorTileGeometryPolygon.h"
#include "MapEngine/Tile/VectorTileStack.h"
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/Environment.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"

namespace qel::test {

// Builds configuration objects and vector geometry in memory for map layer tests. Plain descriptor
// structs are turned into LayerInfo records holding their StackInfo entries, and makeConfiguration
// joins those with an application configuration parsed from generated JSON and a style sheet that
// passes through a temporary directory. The geometry helpers stand apart from that path: they fill
// point lists, part ranges and triangle indices directly, so a feature needs no encoded tile.
struct TestStack {
  uint32_t id = 0;
  uint32_t flags = 0;
  int32_t border = 0;        // stencil value
  int32_t buildingSize = 0;  // building value
  int32_t poiKind = 0;
  uint32_t priority = 0;
  std::string code = "stack";
};

struct TestLayer {
  uint32_t id = 0;
  int32_t type = 1;  // 1 "Landscape"
  uint16_t flags = 0x1;
  uint32_t priority = 0;
  std::vector<TestStack> stacks;
  int32_t sourceKind = 0;
  std::string tileUrl;  // printf-style template with three "%u"
  std::string sourceUri;      // the "map" record's address
  std::string sourceVersion;  // and its version
  int32_t customLayerKind = 0;
  std::map<uint8_t, TileRange> extent;  // empty: every tile is inside
};

// Layer records with their stacks; a style item "day" (type "map") listing
// styleLayerIds over the sheet ({"<layer>":{"<stack>":[rules]}}).
inline std::unique_ptr<LayerInfo> makeLayerInfo(const TestLayer& layer) {
  auto record = std::make_unique<LayerInfoRecord>();
  record->id = layer.id;
  record->version = "1";
  record->name = "layer" + std::to_string(layer.id);
  record->priority = layer.priority;
  record->type = layer.type;
  record->flags = layer.flags;
  record->source.kind = layer.sourceKind;
  record->source.uri = layer.sourceUri;
  record->source.version = layer.sourceVersion;
  record->customLayerKind = layer.customLayerKind;
  // The record's extent stays unset for an empty map. Otherwise extentLevels repeats the map's
  // keys in ascending order, so entries for 14 and 12 give 12, 14.
  if (!layer.extent.empty()) {
    record->extent = std::make_unique<std::map<uint8_t, TileRange>>(layer.extent);
    for (const auto& level : layer.extent) record->extentLevels.push_back(level.first);
  }
  record->tileUrlTemplate = layer.tileUrl;
  for (const TestStack& s : layer.stacks) {
    auto stackRecord = std::make_unique<StackInfoRecord>();
    stackRecord->id = s.id;
    stackRecord->code = s.code;
    stackRecord->name = s.code;
    stackRecord->priority = s.priority;
    stackRecord->styleType.featureFlags = s.flags;
    stackRecord->styleType.border = s.border;
    stackRecord->styleType.buildingSize = s.buildingSize;
    stackRecord->styleType.poiKind = s.poiKind;
    auto info = std::make_shared<StackInfo>(std::move(stackRecord));
    // The index and the list share one StackInfo. The index takes its copy first because the push
    // moves the pointer away. With a repeated id the list keeps both stacks, the index only the
    // last.
    record->stackIndex[s.id] = info;
    record->stacks.push_back(std::move(info));
  }
  return std::make_unique<LayerInfo>(std::move(record));
}

// Returns null when the directory cannot be made or the generated JSON does not parse. The layer
// records come from layers alone; styleLayerIds only fills the style item's list, so a test can
// leave a layer out of the style. stylesJson is pasted in verbatim and must be valid JSON.
inline std::shared_ptr<ConfigurationData> makeConfiguration(const std::vector<TestLayer>& layers,
                                                     const std::string& stylesJson,
                                                     const std::vector<uint32_t>& styleLayerIds = {},
                                                     std::shared_ptr<ResourceConfiguration> resources = nullptr,
                                                     std::shared_ptr<Environment> environment = nullptr) {
  // mkdtemp overwrites the six X in place, so this has to be a writable array.
  char tmpl[] = "/tmp/qel_layers_XXXXXX";
  if (!mkdtemp(tmpl)) return nullptr;
  const std::string dir = tmpl;
  std::string ids;
  // The comma goes before each id but the first: {100, 7} gives "100,7", and no ids give an empty
  // JSON array.
  for (uint32_t id : styleLayerIds) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  std::string json = R"({"layers":[{"id":1,"name":"base","version":"1"}],
      "styles":[{"id":"day","code":"day","types":["map"],"version":"1","layers":[)" + ids + "]}]}";
  std::shared_ptr<ApplicationConfiguration> app = parseApplicationConfiguration(json.data(), json.size(), {});
  if (!app) return nullptr;
  // The file name comes from the parsed style item, so parsing has to come first. The temporary
  // stream closes at the end of this statement, which puts the whole sheet on disk before the
  // style configuration is created.
  std::ofstream(dir + "/" + app->getStyleItems()[0]->getLocalFileName())
      << R"([{"style":"day","type":"map","styles":)" << stylesJson << "}]";
  auto styles = createStyleConfiguration(app, dir, false, true, true);
  // From here on the sheet is gone, so the styles cannot be read from this directory again.
  std::system(("rm -rf " + dir).c_str());
  std::vector<std::unique_ptr<LayerInfo>> infos;
  for (const TestLayer& l : layers) infos.push_back(makeLayerInfo(l));
  auto layerConfig = std::make_shared<LayerConfiguration>(std::move(infos));
  return std::make_shared<ConfigurationData>(1, ConfigurationLoaderParams{}, app, std::move(resources), layerConfig, styles,
                                             std::make_shared<SettingConfiguration>(), std::move(environment));
}

inline std::shared_ptr<VectorTileGeometryPolyline> makeLine(std::vector<Vector2<float>> points, PropertyMap properties = {}) {
  auto g = std::make_shared<VectorTileGeometryPolyline>();
  // The range holds the first and last point index, both inclusive: three points give {0, 2}. The
  // empty check keeps size() - 1 from wrapping around. The size is read before the points are
  // moved out.
  g->parts_.push_back(PartRange{0, static_cast<uint16_t>(points.empty() ? 0 : points.size() - 1)});
  g->points_ = std::move(points);
  g->properties_ = std::move(properties);
  return g;
}

// Expects a non-empty, convex ring that does not repeat its first point at the end, since the
// triangles all fan out from point 0.
inline std::shared_ptr<VectorTileGeometryPolygon> makePolygon(std::vector<Vector2<float>> ring, PropertyMap properties = {}) {
  auto g = std::make_shared<VectorTileGeometryPolygon>();
  g->parts_.push_back(PartRange{0, static_cast<uint16_t>(ring.size() - 1)});
  // Four points give the triangles 0,1,2 and 0,2,3; fewer than three give none. Writing i + 1 <
  // size() avoids a subtraction that could wrap.
  for (size_t i = 1; i + 1 < ring.size(); ++i) {
    g->triangleIndices_.push_back(0);
    g->triangleIndices_.push_back(static_cast<uint16_t>(i));
    g->triangleIndices_.push_back(static_cast<uint16_t>(i + 1));
  }
  g->points_ = std::move(ring);
  g->properties_ = std::move(properties);
  return g;
}

inline std::shared_ptr<VectorTileGeometryPoint> makePoint(Vector2<float> point, PropertyMap properties = {}) {
  auto g = std::make_shared<VectorTileGeometryPoint>();
  g->points_.push_back(point);
  g->properties_ = std::move(properties);
  return g;
}

}  // namespace qel::test
