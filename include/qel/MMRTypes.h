// Input records of the map-matching debug overlay, in map world coordinates
// (Mercator metres). The overlay copies what it keeps.
#pragma once

#include <cstdint>
#include <map>

#include "qel/Color.h"
#include "qel/Rect.h"
#include "qel/Vector2.h"

namespace qel {

struct MMR_Point {
  Vector2<double> pos;
  float angle = 0.0f;     // heading in degrees, clockwise from north
  uint32_t radius = 0;    // accuracy radius in world units; 0 none
  uint32_t colorType = 0;
  uint8_t valid = 0;      // an invalid point is not drawn
};

struct MMR_Link {
  uint32_t id = 0;
  const double* vertices = nullptr;  // x, y pairs
  uint32_t vertexCount = 0;          // number of pairs
  Rect<double> extent;
  uint32_t colorType = 0;
};

struct MMR_Network {
  uint32_t id = 0;
  const MMR_Link* links = nullptr;
  uint32_t linkCount = 0;
  Rect<double> extent;
};

struct MMR_Rect {
  Rect<double> rect;
  uint32_t colorType = 0;
  uint8_t valid = 0;
};

using MMRColor = Color<float>;
using MMRColorTable = std::map<uint32_t, MMRColor>;

}  // namespace qel
