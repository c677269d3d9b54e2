// A point feature of a vector tile; also the base of lines and polygons.
#pragma once

#include "MapEngine/Tile/TileArray.h"
#include "MapEngine/Tile/TileGeometry.h"

namespace qel {

class VectorTileGeometryPoint : public TileGeometry {
 public:
  const PropertyMap& properties() const override { return properties_; }
  const TileBounds& bounds() const override { return bounds_; }
  ArrayView<Vector2<float>> points() const override { return points_.view(); }
  ArrayView<PartRange> partSizes() const override;
  ArrayView<uint16_t> triangleIndices() const override;

  // Filled while the geometry is built; unchanged afterwards. A parsed tile's
  // geometries show slices of their stack's buffers.
  PropertyMap properties_;
  TileArray<Vector2<float>> points_;
  TileBounds bounds_;
};

}  // namespace qel
