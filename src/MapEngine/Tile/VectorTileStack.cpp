#include "MapEngine/Tile/VectorTileStack.h"

#include <algorithm>
#include <stdexcept>

#include "MapEngine/Tile/TileGeometryType.h"

namespace qel {

void VectorTileStack::addFeature(std::shared_ptr<TileGeometry> geometry) {
  if (!geometry) return;
  if (geometryType_ == kGeometryPolygon) {
    // Only polygons carry triangles; other geometries in a polygon stack count none.
    uint64_t n = 0;
    try {
      n = geometry->triangleIndices().size();
    } catch (const std::logic_error&) {
    }
    totalIndexCount_ += n;
    maxIndexCount_ = std::max(maxIndexCount_, n);
  }
  const uint64_t m = geometry->points().size();
  totalPointCount_ += m;
  maxPointCount_ = std::max(maxPointCount_, m);
  features_.push_back(std::move(geometry));
}

}  // namespace qel
