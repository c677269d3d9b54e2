// One drawable stack of a layer: levels, priority, feature kind and the POI
// categories that show no popup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

namespace qel {

// Feature property bits of StackStyleType::featureFlags.
enum StackFeatureFlag : uint32_t {
  kStackPoi = 0x1,
  kStackBuilding = 0x2,
  kStackUturn = 0x4,
  kStackOneway = 0x8,
  kStackTraffic = 0x10,
  kStackRoad = 0x20,
  kStackSubwayLine = 0x40,
  kStackRailroad = 0x80,
  kStackCrosswalk = 0x100,
  kStackBuffer = 0x200,
  kStackPoiOverlay = 0x400,
};

struct StackStyleType {
  uint32_t featureFlags = 0;
  int32_t poiKind = 0;
  int32_t poiOverlayKind = 0;
  int32_t buildingSize = 0;  // 0 normal, 1 small, 2 medium
  int32_t border = 0;
  bool visible = true;
};

struct NoPopupCategory {
  int16_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};

struct StackInfoRecord {
  uint32_t id = 0;
  std::string name;
  std::string code;
  std::vector<NoPopupCategory> noPopupCategories;
  uint32_t priority = 0;
  StackStyleType styleType;
  uint32_t viewLevels = 0xFFFFFFFFu;
  float clip = 0.0f;
  uint8_t minLevel = 0;
  uint8_t maxLevel = 31;
};

class StackInfo {
 public:
  explicit StackInfo(std::unique_ptr<StackInfoRecord> record);
  ~StackInfo();
  StackInfo(const StackInfo&) = delete;
  StackInfo& operator=(const StackInfo&) = delete;

  uint32_t getId() const { return d_->id; }
  // The stack's code text: render stacks are named after it.
  const std::string& getName() const { return d_->code; }
  uint32_t getPriority() const { return d_->priority; }
  const StackStyleType& getStyleType() const { return d_->styleType; }
  // Bit n set: the stack is drawn at level n.
  uint32_t getViewLevels() const { return d_->viewLevels; }
  std::pair<uint8_t, uint8_t> getLevelRange() const { return {d_->minLevel, d_->maxLevel}; }
  // False when a no-popup entry matches; an entry part of 0 matches any code.
  bool isPopupAllowed(int16_t c1, int16_t c2, int16_t c3, int16_t c4) const;

 private:
  std::unique_ptr<StackInfoRecord> d_;
};

struct LayerParseContext;

// The stacks of a layer that pass the SDK filter, sorted by ascending priority.
std::vector<std::shared_ptr<StackInfo>> parseStackInfos(const LayerParseContext& context,
                                                        const rapidjson::Value& stacks);
void parseStackProperties(const rapidjson::Value& properties, StackStyleType& style);

}  // namespace qel
