// Sky box, fog and near-horizon clipping tables per view level 0..24.
#pragma once

#include <cstdint>

#include "qel/PerLevelTable.h"

namespace qel {

// A plain value: two flags and six tables, copied and compared as a whole. The setters store a
// table as given, without range checks. The At readers all go through valueAt(), where smooth mode
// decides between one stepped entry and a blend; the visible flag does not affect them.
class SkyBoxConfig {
 public:
  // The numbers run from 0 to 5 and are what table() and setTableEntry() take, so a new table
  // belongs at the end to keep the existing numbers.
  enum Table : uint32_t {
    kSkyWidthWeight = 0,
    kHorizonAngle,
    kFogHeight,
    kPoiClipY,
    kBuildingClipY,
    kLandmarkClipY,
  };
  // Kept by hand: a further table needs a new count here as well as a line in the constructor, in
  // equals() and in the switch of table().
  static constexpr uint32_t kTableCount = 6;

  // Not visible, not smooth, sky width weight 1, horizon angle 89.9999, the
  // other tables 0.
  SkyBoxConfig() {
    skyWidthWeight_.fill(1.0f);
    horizonAngle_.fill(89.9999f);
    fogHeight_.fill(0.0f);
    poiClipY_.fill(0.0f);
    buildingClipY_.fill(0.0f);
    landmarkClipY_.fill(0.0f);
  }

  void assign(const SkyBoxConfig& other) { *this = other; }
  bool equals(const SkyBoxConfig& o) const {
    return visible_ == o.visible_ && smoothMode_ == o.smoothMode_ && skyWidthWeight_ == o.skyWidthWeight_ &&
           horizonAngle_ == o.horizonAngle_ && fogHeight_ == o.fogHeight_ && poiClipY_ == o.poiClipY_ &&
           buildingClipY_ == o.buildingClipY_ && landmarkClipY_ == o.landmarkClipY_;
  }

  void setVisible(bool v) { visible_ = v; }
  bool isVisible() const { return visible_; }
  void setSmoothMode(bool v) { smoothMode_ = v; }
  bool getSmoothMode() const { return smoothMode_; }

  void setSkyWidthWeight(const PerLevelTable& t) { skyWidthWeight_ = t; }
  void setHorizonAngle(const PerLevelTable& t) { horizonAngle_ = t; }
  void setFogHeight(const PerLevelTable& t) { fogHeight_ = t; }
  void setPoiClipY(const PerLevelTable& t) { poiClipY_ = t; }
  void setBuildingClipY(const PerLevelTable& t) { buildingClipY_ = t; }
  void setLandmarkClipY(const PerLevelTable& t) { landmarkClipY_ = t; }
  const PerLevelTable& getSkyWidthWeight() const { return skyWidthWeight_; }
  const PerLevelTable& getHorizonAngle() const { return horizonAngle_; }
  const PerLevelTable& getFogHeight() const { return fogHeight_; }
  const PerLevelTable& getPoiClipY() const { return poiClipY_; }
  const PerLevelTable& getBuildingClipY() const { return buildingClipY_; }
  const PerLevelTable& getLandmarkClipY() const { return landmarkClipY_; }

  // One table by its number; null for a number outside the six.
  PerLevelTable* table(Table t) {
    // There is no default case: a number cast to Table that matches none of these leaves the
    // switch and gives null.
    switch (t) {
      case kSkyWidthWeight: return &skyWidthWeight_;
      case kHorizonAngle: return &horizonAngle_;
      case kFogHeight: return &fogHeight_;
      case kPoiClipY: return &poiClipY_;
      case kBuildingClipY: return &buildingClipY_;
      case kLandmarkClipY: return &landmarkClipY_;
    }
    return nullptr;
  }
  // The cast only reuses the lookup above, which takes an address and writes nothing; the caller
  // gets the table back as const.
  const PerLevelTable* table(Table t) const { return const_cast<SkyBoxConfig*>(this)->table(t); }

  // Sets entry i (0..24) of one table; other indices or tables are ignored.
  void setTableEntry(Table t, uint32_t i, float value) {
    PerLevelTable* p = table(t);
    if (p && i < p->size()) (*p)[i] = value;
  }

  float skyWidthWeightAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, skyWidthWeight_); }
  float horizonAngleAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, horizonAngle_); }
  float fogHeightAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, fogHeight_); }
  float poiClipYAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, poiClipY_); }
  float buildingClipYAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, buildingClipY_); }
  float landmarkClipYAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, landmarkClipY_); }
  // Entry of the level, blended with the next one by the sub-level in smooth mode.
  float valueAt(uint32_t level, uint32_t subLevel, const PerLevelTable& t) const {
    // Index of the final entry, which higher levels reuse: with 25 entries last is 24, level 7
    // reads entry 7 and level 30 reads entry 24. Outside smooth mode the sub-level has no effect.
    const uint32_t last = uint32_t(t.size()) - 1;
    if (!smoothMode_) return t[level < last ? level : last];
    // The level is handed over as it came, not limited to last.
    return blendPerLevel(t, level, subLevel);
  }

 private:
  bool visible_ = false;
  bool smoothMode_ = false;
  PerLevelTable skyWidthWeight_;
  PerLevelTable horizonAngle_;
  PerLevelTable fogHeight_;
  PerLevelTable poiClipY_;
  PerLevelTable buildingClipY_;
  PerLevelTable landmarkClipY_;
};

}  // namespace qel
