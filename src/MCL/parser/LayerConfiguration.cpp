/*
 * Loads the layer documents named by an application configuration and serves them by position or
 * id. createLayerConfiguration drives the path: for each layer item it builds a file path, has the
 * file read into a writable buffer and parsed in place into a LayerInfoRecord, and collects the
 * resulting LayerInfo objects. One failed layer makes the whole result null, though the loop still
 * visits the rest. Within a document the order of steps counts, since the tile URL template,
 * custom kind and flags are derived from fields filled in earlier.
 */
#include "MCL/parser/LayerConfiguration.h"

#include <cstdio>
#include <cstdlib>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/CustomLayerKind.h"
#include "MCL/parser/DocumentFile.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/LayerType.h"
#include "MCL/parser/TileUrlTemplate.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/SafePath.h"
#include "base/FileSystem.h"
#include "base/Log.h"

namespace qel {

namespace {

constexpr const char* kTag = "LayerConfigurationParser";

std::string resolved(const LayerParseContext& context, const std::string& uri) {
  return context.placeholders != nullptr ? context.placeholders->resolve(uri) : uri;
}

// [[minX, minY], [maxX, maxY]]; false (logged) for a malformed array.
bool parseExtentRange(const JsonValue& value, TileRange& range) {
  if (!value.IsArray()) return false;
  if (value.Size() < 2) {
    logError(kTag, "extent data is invalid!");
    return false;
  }
  const JsonValue& min = value[0];
  const JsonValue& max = value[1];
  if (!min.IsArray() || min.Size() < 2 || !max.IsArray() || max.Size() < 2) {
    logError(kTag, "min/max extent data is invalid!");
    return false;
  }
  // A corner that is not an unsigned integer becomes 0 instead of failing the range: [[1, 2], [3,
  // -4]] gives maxY 0.
  auto number = [](const JsonValue& v) { return v.IsUint() ? v.GetUint() : 0u; };
  range.minX = number(min[0]);
  range.minY = number(min[1]);
  range.maxX = number(max[0]);
  range.maxY = number(max[1]);
  return true;
}

struct LayerTypeName {
  const char* name;
  int32_t type;
  uint16_t flags;
};

const LayerTypeName kLayerTypes[] = {
    {"Landscape", kLayerTypeLandscape, 0x3},     {"Label", kLayerTypeLabel, 0x3}, {"Network", kLayerTypeNetwork, 0x2},
    {"TrafficLine", kLayerTypeTrafficLine, 0x3}, {"Sam", kLayerTypeSam, 0x3},
};

// Matching is case-sensitive, and an unknown or empty format is treated as kSourceQel2.
int32_t sourceKindOf(const std::string& format) {
  if (format == "qel2") return kSourceQel2;
  if (format == "qel4") return kSourceQel4;
  if (format == "ld1") return kSourceCustom;
  if (format == "jpeg") return kSourceJpeg;
  if (format == "qel8") return kSourceQel8;
  return kSourceQel2;
}

}  // namespace

// Reads 14 characters as year, month, day, hour, minute and second at UTC+9 and returns seconds
// since the start of 1970 in UTC. "19700101090000" gives 9 * 3600 - 32400 = 0. Text of another
// length, or without six numbers, also gives 0.
int64_t parsePartialUpdateTime(const std::string& text) {
  if (text.size() != 14) return 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second) != 6) {
    return 0;
  }
  // Carry a month outside 1..12 into the year.
  int64_t y = year;
  int64_t m = month - 1;
  // Month 13 gives m = 12, hence the next year and index 0; month 0 gives m = -1, hence the
  // previous year and index 11.
  y += (m >= 0 ? m / 12 : -((-m + 11) / 12));
  m = ((m % 12) + 12) % 12;
  if (y < 1970) return -32401;
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // January and February come before the leap day, so they count leap days up to the previous
  // year. The 477 below is that count for 1969 (492 - 19 + 4), which makes the first day of 1970
  // day 0.
  const int64_t leapYear = m < 2 ? y - 1 : y;
  const int64_t days = 365 * (y - 1970) + kDaysBefore[m] + (day - 1) + leapYear / 4 - leapYear / 100 +
                       leapYear / 400 - 477;
  return ((days * 24 + hour) * 60 + minute) * 60 + second - 32400;
}

struct LayerConfiguration::Record {
  std::vector<std::unique_ptr<LayerInfo>> layers;
  // Points into the objects owned by layers, which sit on the heap and are not replaced after
  // construction.
  std::unordered_map<uint32_t, const LayerInfo*> index;
};

LayerConfiguration::LayerConfiguration(std::vector<std::unique_ptr<LayerInfo>> layers)
    : d_(std::make_unique<Record>()) {
  d_->layers = std::move(layers);
  d_->index.max_load_factor(1.0f);
  // emplace keeps the first layer of a repeated id; a later one is reachable through getLayerAt
  // alone.
  for (const auto& layer : d_->layers) d_->index.emplace(layer->getId(), layer.get());
}
LayerConfiguration::~LayerConfiguration() = default;

size_t LayerConfiguration::getLayerCount() const { return d_->layers.size(); }
const LayerInfo& LayerConfiguration::getLayerAt(size_t index) const { return *d_->layers.at(index); }
const LayerInfo* LayerConfiguration::findLayer(uint32_t layerId) const {
  auto it = d_->index.find(layerId);
  return it == d_->index.end() ? nullptr : it->second;
}

std::unique_ptr<LayerInfo> parseLayerConfiguration(const LayerParseContext& context, char* text) {
  if (text == nullptr) return nullptr;
  JsonDocument doc;
  // Parsing in place overwrites text, which must be zero-terminated and outlive doc, since doc's
  // strings can point into it. The record gets copies.
  doc.ParseInsitu<kJsonParseFlags>(text);
  if (doc.HasParseError()) {
    logError(kTag, "JSON parsing failed.");
    return nullptr;
  }
  if (!doc.IsObject()) {
    logError(kTag, "root MUST be an object.");
    return nullptr;
  }
  auto r = std::make_unique<LayerInfoRecord>();
  r->properties.max_load_factor(1.0f);
  r->stackIndex.max_load_factor(1.0f);
  r->name = getJsonString(doc, "name", "");
  r->version = getJsonString(doc, "version", "");
  r->tilePath = getJsonString(doc, "tilePath", "");
  const std::string partialUpdate = getJsonString(doc, "partialUpdate", "");
  const std::string type = getJsonString(doc, "type", "");
  r->dbUri = resolved(context, getJsonString(doc, "dbUri", ""));
  r->id = getJsonUint(doc, "id", 0);
  r->priority = getJsonUint(doc, "priority", 0);
  r->partialUpdateTime = parsePartialUpdateTime(partialUpdate);

  const JsonValue* extent = findJsonMember(doc, "extent");
  if (extent != nullptr && extent->IsObject()) {
    r->extent = std::make_unique<std::map<uint8_t, TileRange>>();
    for (auto it = extent->MemberBegin(); it != extent->MemberEnd(); ++it) {
      // The decimal value of the name (atoi rules without its overflow), modulo 256.
      const uint8_t level = static_cast<uint8_t>(std::strtol(it->name.GetString(), nullptr, 10) & 0xFF);
      TileRange range;
      // Level numbers wrap at 256, so "257" means level 1, and emplace keeps the first range when
      // two names give the same level. A malformed range drops that entry alone.
      if (parseExtentRange(it->value, range)) r->extent->emplace(level, range);
    }
    r->extentLevels.clear();
    for (const auto& entry : *r->extent) r->extentLevels.push_back(entry.first);
  }

  const JsonValue* map = findJsonMember(doc, "map");
  if (map != nullptr && map->IsObject()) {
    const std::string format = getJsonString(*map, "format", "");
    r->source.version = getJsonString(*map, "version", "");
    r->source.uri = resolved(context, getJsonString(*map, "uri", ""));
    r->source.srid = getJsonUint(*map, "srid", 0);
    r->source.kind = sourceKindOf(format);
  }

  bool evLayer = false;
  bool threeDLayer = false;
  if (const JsonValue* props = findJsonMember(doc, "properties")) {
    r->properties = jsonToStringMap(*props);
    r->properties.max_load_factor(1.0f);
    if (props->IsObject()) {
      // Read from the JSON and not from the map above, which holds string values only and would
      // lose a plain true.
      evLayer = getJsonBool(*props, "evLayer", false);
      threeDLayer = getJsonBool(*props, "3dLayer", false);
    }
  }

  // Needs the id, tile path and source filled in above. An empty template is logged but does not
  // reject the layer.
  r->tileUrlTemplate = buildTileUrlTemplate(context.baseUrlPrefix, r->id, r->tilePath, r->source);
  if (r->tileUrlTemplate.empty()) logError(kTag, "tile url template too long, layer:%u", r->id);
  if (r->source.kind == kSourceCustom) r->customLayerKind = evLayer ? kCustomLayerEv : kCustomLayerPlain;

  if (const JsonValue* stacks = findJsonMember(doc, "stacks")) {
    r->stacks = parseStackInfos(context, *stacks);
    for (const auto& stack : r->stacks) r->stackIndex.emplace(stack->getId(), stack);
  }

  r->type = kLayerTypeOther;
  uint16_t flags = 0x3;
  for (const auto& t : kLayerTypes) {
    if (type == t.name) {
      r->type = t.type;
      flags = t.flags;
      break;
    }
  }
  if (threeDLayer) r->type = kLayerTypeModel;
  // Goes before the next test, so a custom source does not gain kLayerOffline through its dbUri.
  if (r->source.kind == kSourceCustom) flags &= static_cast<uint16_t>(~kLayerDiskCache);
  if ((flags & kLayerDiskCache) != 0 && !r->dbUri.empty()) flags |= kLayerOffline;
  r->flags = flags;
  return std::make_unique<LayerInfo>(std::move(r));
}

std::unique_ptr<LayerInfo> loadLayerConfigurationFile(const LayerParseContext& context, const std::string& path) {
  auto text = readDocumentFile(path, kTag);
  if (!text) return nullptr;
  return parseLayerConfiguration(context, text->data());
}

std::shared_ptr<LayerConfiguration> createLayerConfiguration(const ApplicationConfiguration& application,
                                                             const ConfigurationLoaderParams& options,
                                                             const std::string& layerDirectory,
                                                             bool removeBrokenFiles) {
  LayerParseContext context;
  context.placeholders = &application.getUriPlaceholders();
  context.baseUrlPrefix = options.baseUrlPrefix;
  std::vector<std::unique_ptr<LayerInfo>> layers;
  bool failed = false;
  for (const auto& item : application.getLayerItems()) {
    if (!item) continue;
    const std::string path = layerDirectory + "/" + item->getLocalFileName();
    // Checked before the file is read or removed, so a name leading outside the directory causes
    // neither.
    if (!ConfigurationUtil::isPathInside(layerDirectory, path)) {
      logError(kTag, "layer file outside its directory: %s", path.c_str());
      failed = true;
      continue;
    }
    auto layer = loadLayerConfigurationFile(context, path);
    if (layer) {
      layers.push_back(std::move(layer));
      continue;
    }
    // The loop goes on after a failure, so the remaining files are still tried, and removed if
    // broken and removal is on, in the same pass.
    failed = true;
    if (removeBrokenFiles) removeFile(path.c_str());
  }
  if (failed) return nullptr;
  return std::make_shared<LayerConfiguration>(std::move(layers));
}

}  // namespace qel
