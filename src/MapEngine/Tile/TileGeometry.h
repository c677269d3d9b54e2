// One feature of a tile stack: properties, bounds, points, parts, triangles.
#pragma once

#include <cstdint>
#include <vector>

#include "MapEngine/Tile/PartRange.h"
#include "MapEngine/Tile/PropertyValue.h"
#include "MapEngine/Tile/TileBounds.h"
#include "qel/Vector2.h"

namespace qel {

class TileGeometry {
 public:
  virtual ~TileGeometry() = default;
  virtual const PropertyMap& properties() const = 0;
  virtual const TileBounds& bounds() const = 0;
  virtual const std::vector<Vector2<float>>& points() const = 0;
  // Throw std::logic_error for geometries without parts or triangles.
  virtual const std::vector<PartRange>& partSizes() const = 0;
  virtual const std::vector<uint16_t>& triangleIndices() const = 0;
};

}  // namespace qel
