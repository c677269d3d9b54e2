// A polygon feature of a vector tile: rings (outer first, then holes) and triangles.
#pragma once

#include "MapEngine/Tile/VectorTileGeometryPolyline.h"

namespace qel {

class VectorTileGeometryPolygon : public VectorTileGeometryPolyline {
 public:
  ArrayView<uint16_t> triangleIndices() const override { return triangleIndices_.view(); }

  TileArray<uint16_t> triangleIndices_;
};

}  // namespace qel
