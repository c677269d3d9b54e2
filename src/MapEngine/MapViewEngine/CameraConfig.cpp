/*
 * Keeps a table of angles by index, ignoring writes past its end and reading 0 there, and blends
 * it per level.
 */
#include "MapEngine/MapViewEngine/CameraConfig.h"

namespace qel {

void CameraConfig::setEntry(uint32_t i, float value) {
  if (i < max3dAngles_.size()) max3dAngles_[i] = value;
}

float CameraConfig::getEntry(uint32_t i) const { return i < max3dAngles_.size() ? max3dAngles_[i] : 0.0f; }

float CameraConfig::max3dAngleAt(uint32_t level, uint32_t subLevel) const {
  return blendPerLevel(max3dAngles_, level, subLevel);
}

}  // namespace qel
