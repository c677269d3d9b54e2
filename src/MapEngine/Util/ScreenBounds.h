// A screen rectangle as min x, max x, max y, min y; empty when min > max.
#pragma once

#include <cfloat>

namespace qel {

struct ScreenBounds {
  float minX = FLT_MAX;
  float maxX = -FLT_MAX;
  float maxY = -FLT_MAX;
  float minY = FLT_MAX;

  bool isValid() const { return minX < maxX && maxY > minY; }
};

}  // namespace qel
