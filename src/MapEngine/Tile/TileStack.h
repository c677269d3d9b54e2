// The features of one stack code and geometry type in a tile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "MapEngine/Tile/TileGeometry.h"

namespace qel {

class TileStack {
 public:
  virtual ~TileStack() = default;
  virtual uint32_t stackCode() const = 0;
  virtual uint8_t geometryType() const = 0;  // 1 point, 2 polyline, 3 polygon
  virtual size_t featureCount() const = 0;
  // No range check: index must be below featureCount().
  virtual const std::shared_ptr<TileGeometry>& featureAt(size_t index) const = 0;
  virtual size_t totalPointCount() const = 0;
  virtual size_t totalIndexCount() const = 0;
  virtual size_t maxPointCount() const = 0;
  virtual size_t maxIndexCount() const = 0;
};

}  // namespace qel
