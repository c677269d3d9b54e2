// The camera values a view last reported to its map client.
#pragma once

#include <cstdint>

namespace qel {

struct CameraChangeRecord {
  double centerX = 0.0;
  double centerY = 0.0;
  uint8_t level = 0;
  uint32_t subLevel = 0;
  float rotation = 0.0f;
  float tilt = 0.0f;
};

}  // namespace qel
