// The geometry type of a vector tile's stack: what each of its features is.
#pragma once

#include <cstdint>

namespace qel {

enum TileGeometryType : uint8_t {
  kGeometryPoint = 1,
  kGeometryPolyline = 2,
  kGeometryPolygon = 3,
};

}  // namespace qel
