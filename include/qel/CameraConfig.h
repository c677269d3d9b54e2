// Largest camera tilt, in degrees, per view level 0..24.
#pragma once

#include <cstdint>

#include "qel/PerLevelTable.h"

namespace qel {

class CameraConfig {
 public:
  CameraConfig() { max3dAngles_.fill(0.0f); }

  void setMax3dAngles(const PerLevelTable& table) { max3dAngles_ = table; }
  const PerLevelTable& getMax3dAngles() const { return max3dAngles_; }
  // Indices outside 0..24 are ignored (set) or read as 0 (get).
  void setEntry(uint32_t i, float value) {
    if (i < max3dAngles_.size()) max3dAngles_[i] = value;
  }
  float getEntry(uint32_t i) const { return i < max3dAngles_.size() ? max3dAngles_[i] : 0.0f; }

  // The entry of the level blended with the next one by the sub-level.
  float max3dAngleAt(uint32_t level, uint32_t subLevel) const { return blendPerLevel(max3dAngles_, level, subLevel); }

  bool equals(const CameraConfig& o) const { return max3dAngles_ == o.max3dAngles_; }
  bool differs(const CameraConfig& o) const { return !equals(o); }

 private:
  PerLevelTable max3dAngles_;
};

}  // namespace qel
