// One point icon of a point stack: world position, angle and level range.
#pragma once

#include <cstdint>

#include "MapEngine/ServiceLayer/ObjectData.h"

namespace qel {

class PointObjectData : public ObjectData {
 public:
  PointObjectData() = default;

  float angle = 0.0f;
  uint8_t minLevel = 0;
  uint8_t maxLevel = 255;
  double position[2] = {0, 0};
};

}  // namespace qel
