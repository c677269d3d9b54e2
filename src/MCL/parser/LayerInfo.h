// One layer of the layer configuration: where its tiles come from, which tiles
// exist, its kind and flags, and its drawable stacks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MCL/parser/StackInfo.h"

namespace qel {

// Layer flags.
enum LayerFlag : uint16_t {
  kLayerMapLayer = 0x1,    // built as a map layer by the layer manager
  kLayerDiskCache = 0x2,   // tiles kept in a per-layer tile cache database
  kLayerOffline = 0x4,     // has an offline database
};

// Source kinds from the "map" "format".
enum LayerSourceKind : int32_t {
  kSourceQel2 = 0,
  kSourceQel4 = 1,
  kSourceCustom = 2,
  kSourceJpeg = 4,
  kSourceQel8 = 5,
};

struct TileRange {
  uint32_t minX = 0;
  uint32_t minY = 0;
  uint32_t maxX = 0;
  uint32_t maxY = 0;
};

struct LayerSource {
  int32_t kind = 0;
  std::string uri;
  std::string version;
  uint32_t srid = 0;
};

struct LayerInfoRecord {
  uint32_t id = 0;
  std::string version;
  std::string tilePath;
  std::string dbUri;
  std::string name;
  int64_t partialUpdateTime = 0;
  uint32_t priority = 0;
  std::vector<std::shared_ptr<StackInfo>> stacks;
  std::unordered_map<uint32_t, std::shared_ptr<StackInfo>> stackIndex;
  int32_t type = 0;
  int32_t customLayerKind = 0;
  uint16_t flags = 0;
  std::unique_ptr<std::map<uint8_t, TileRange>> extent;
  std::vector<uint8_t> extentLevels;
  LayerSource source;
  std::unordered_map<std::string, std::string> properties;
  // printf-style text with three "%u" for level, x and y; every other '%' is
  // written "%%". Fill it with fillTileUrlTemplate, never as a format.
  std::string tileUrlTemplate;
};

class LayerInfo {
 public:
  explicit LayerInfo(std::unique_ptr<LayerInfoRecord> record);
  ~LayerInfo();
  LayerInfo(const LayerInfo&) = delete;
  LayerInfo& operator=(const LayerInfo&) = delete;

  uint32_t getId() const { return d_->id; }
  const std::string& getVersion() const { return d_->version; }
  const std::string& getTilePath() const { return d_->tilePath; }
  const std::string& getDbUri() const { return d_->dbUri; }
  const std::string& getName() const { return d_->name; }
  int64_t getPartialUpdateTime() const { return d_->partialUpdateTime; }
  uint32_t getPriority() const { return d_->priority; }
  int32_t getType() const { return d_->type; }
  int32_t getCustomLayerKind() const { return d_->customLayerKind; }
  uint16_t getFlags() const { return d_->flags; }
  // The ascending levels that have a tile range.
  const std::vector<uint8_t>& getExtent() const { return d_->extentLevels; }
  const LayerSource& getSourceRecord() const { return d_->source; }
  const std::unordered_map<std::string, std::string>& getProperties() const { return d_->properties; }
  const std::string& getTileUrlTemplate() const { return d_->tileUrlTemplate; }
  size_t getStackCount() const { return d_->stacks.size(); }
  // Empty for an index at or past getStackCount().
  std::shared_ptr<StackInfo> getStackAt(size_t index) const {
    return index < d_->stacks.size() ? d_->stacks[index] : nullptr;
  }

  std::pair<bool, std::string> getProperty(const std::string& key) const;
  std::shared_ptr<StackInfo> findStack(uint32_t stackId) const;
  // Without an extent every tile is inside; otherwise the level needs a range.
  bool containsTile(uint8_t level, uint32_t x, uint32_t y) const;
  // The tile range of a level; null without an extent or without a range there.
  const TileRange* getTileRange(uint8_t level) const;

 private:
  std::unique_ptr<LayerInfoRecord> d_;
};

}  // namespace qel
