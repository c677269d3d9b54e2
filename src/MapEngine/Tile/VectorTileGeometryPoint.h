// A point feature of a vector tile; also the base of lines and polygons.
#pragma once

#include "MapEngine/Tile/TileGeometry.h"

namespace qel {

class VectorTileGeometryPoint : public TileGeometry {
 public:
  const PropertyMap& properties() const override { return properties_; }
  const TileBounds& bounds() const override { return bounds_; }
  const std::vector<Vector2<float>>& points() const override { return points_; }
  const std::vector<PartRange>& partSizes() const override;
  const std::vector<uint16_t>& triangleIndices() const override;

  // Filled while the geometry is built; unchanged afterwards.
  PropertyMap properties_;
  std::vector<Vector2<float>> points_;
  TileBounds bounds_;
};

}  // namespace qel
