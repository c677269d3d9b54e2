/*
 * Keeps six tables of per-level values for sky, fog and clipping, with two flags. The constructor
 * fills in defaults, setters replace a table or one entry, and the lookups all end in valueAt.
 * Smooth mode decides there between a single entry and a blend.
 */
#include "MapEngine/MapViewEngine/SkyBoxConfig.h"

namespace qel {

SkyBoxConfig::SkyBoxConfig() {
  skyWidthWeight_.fill(1.0f);
  horizonAngle_.fill(89.9999f);
  fogHeight_.fill(0.0f);
  poiClipY_.fill(0.0f);
  buildingClipY_.fill(0.0f);
  landmarkClipY_.fill(0.0f);
}

bool SkyBoxConfig::equals(const SkyBoxConfig& o) const {
  return visible_ == o.visible_ && smoothMode_ == o.smoothMode_ && skyWidthWeight_ == o.skyWidthWeight_ &&
         horizonAngle_ == o.horizonAngle_ && fogHeight_ == o.fogHeight_ && poiClipY_ == o.poiClipY_ &&
         buildingClipY_ == o.buildingClipY_ && landmarkClipY_ == o.landmarkClipY_;
}

PerLevelTable* SkyBoxConfig::tableFor(Table table) {
  switch (table) {
    case kSkyWidthWeight: return &skyWidthWeight_;
    case kHorizonAngle: return &horizonAngle_;
    case kFogHeight: return &fogHeight_;
    case kPoiClipY: return &poiClipY_;
    case kBuildingClipY: return &buildingClipY_;
    case kLandmarkClipY: return &landmarkClipY_;
  }
  return nullptr;
}

void SkyBoxConfig::setTableEntry(Table table, uint32_t i, float value) {
  PerLevelTable* t = tableFor(table);
  if (t && i < t->size()) (*t)[i] = value;
}

float SkyBoxConfig::valueAt(uint32_t level, uint32_t subLevel, const PerLevelTable& table) const {
  const uint32_t last = uint32_t(table.size()) - 1;
  // Stepped mode ignores the sub-level and clamps the level: with 25 entries, level 30 reads entry
  // 24.
  if (!smoothMode_) return table[level < last ? level : last];
  // Here the level goes on unclamped; blendPerLevel gets it as given.
  return blendPerLevel(table, level, subLevel);
}

}  // namespace qel
