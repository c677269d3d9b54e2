// A polyline feature of a vector tile: points split into parts.
#pragma once

#include "MapEngine/Tile/VectorTileGeometryPoint.h"

namespace qel {

class VectorTileGeometryPolyline : public VectorTileGeometryPoint {
 public:
  ArrayView<PartRange> partSizes() const override { return parts_.view(); }

  TileArray<PartRange> parts_;
};

}  // namespace qel
