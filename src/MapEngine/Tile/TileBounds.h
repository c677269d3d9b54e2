// Bounds of tile geometry in tile units, stored as minX, maxX, maxY, minY.
#pragma once

#include <cfloat>

namespace qel {

struct TileBounds {
  // The empty bounds: widening by any point gives that point.
  float minX = FLT_MAX;
  float maxX = -FLT_MAX;
  float maxY = -FLT_MAX;
  float minY = FLT_MAX;

  void widen(float x, float y) {
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y > maxY) maxY = y;
    if (y < minY) minY = y;
  }
};

}  // namespace qel
