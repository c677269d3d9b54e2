// Sky box, fog and near-horizon clipping tables per view level.
#pragma once

#include <cstdint>

#include "MapEngine/MapViewEngine/PerLevelTable.h"

namespace qel {

// Plain value type: a copy takes both flags and all six tables. The flags get their defaults at
// their declarations, the tables in the constructor.
class SkyBoxConfig {
 public:
  // Selects the table for setTableEntry. A new enumerator needs its own case in tableFor,
  // otherwise writes to it are dropped.
  enum Table : uint32_t {
    kSkyWidthWeight = 0,
    kHorizonAngle,
    kFogHeight,
    kPoiClipY,
    kBuildingClipY,
    kLandmarkClipY,
  };

  SkyBoxConfig();

  void assign(const SkyBoxConfig& other) { *this = other; }
  // A new field must be added to this comparison by hand, while assign picks it up by itself.
  bool equals(const SkyBoxConfig& other) const;

  void setVisible(bool v) { visible_ = v; }
  bool isVisible() const { return visible_; }
  void setSmoothMode(bool v) { smoothMode_ = v; }
  bool getSmoothMode() const { return smoothMode_; }

  // These setters replace a whole table; setTableEntry changes one value and leaves the rest.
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

  // Sets entry i (0..24) of one table; other indices or tables are ignored.
  void setTableEntry(Table table, uint32_t i, float value);

  // The six lookups differ only in the table they hand to valueAt, so smoothMode_ affects them
  // alike.
  float skyWidthWeightAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, skyWidthWeight_); }
  float horizonAngleAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, horizonAngle_); }
  float fogHeightAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, fogHeight_); }
  float poiClipYAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, poiClipY_); }
  float buildingClipYAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, buildingClipY_); }
  float landmarkClipYAt(uint32_t level, uint32_t subLevel) const { return valueAt(level, subLevel, landmarkClipY_); }
  // Entry of the level, blended with the next one by the sub-level in smooth mode.
  float valueAt(uint32_t level, uint32_t subLevel, const PerLevelTable& table) const;

 private:
  // Points into this object, so a write through the result changes the member; null for a value
  // outside the enumeration.
  PerLevelTable* tableFor(Table table);

  bool visible_ = false;
  // False: the level alone picks an entry. True: the sub-level also counts.
  bool smoothMode_ = false;
  PerLevelTable skyWidthWeight_;
  PerLevelTable horizonAngle_;
  PerLevelTable fogHeight_;
  PerLevelTable poiClipY_;
  PerLevelTable buildingClipY_;
  PerLevelTable landmarkClipY_;
};

}  // namespace qel
