// One feature of a tile stack: properties, bounds, points, parts, triangles.
#pragma once

#include <cstdint>

#include "MapEngine/Tile/PartRange.h"
#include "MapEngine/Tile/PropertyValue.h"
#include "MapEngine/Tile/TileBounds.h"
#include "MapEngine/Util/ArrayView.h"
#include "qel/Vector2.h"

namespace qel {

// The lists are views that stay valid as long as the geometry does.
class TileGeometry {
 public:
  virtual ~TileGeometry() = default;
  virtual const PropertyMap& properties() const = 0;
  virtual const TileBounds& bounds() const = 0;
  virtual ArrayView<Vector2<float>> points() const = 0;
  // Throw std::logic_error for geometries without parts or triangles.
  virtual ArrayView<PartRange> partSizes() const = 0;
  virtual ArrayView<uint16_t> triangleIndices() const = 0;
};

}  // namespace qel
