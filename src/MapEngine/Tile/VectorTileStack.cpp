#include "MapEngine/Tile/VectorTileStack.h"

#include <algorithm>

#include "MapEngine/Tile/VectorTileGeometryPolygon.h"

namespace qel {

void VectorTileStack::addFeature(std::shared_ptr<TileGeometry> geometry) {
  if (!geometry) return;
  if (auto* polygon = dynamic_cast<VectorTileGeometryPolygon*>(geometry.get())) {
    const uint64_t n = polygon->triangleIndices_.size();
    totalIndexCount_ += n;
    maxIndexCount_ = std::max(maxIndexCount_, n);
  }
  const uint64_t m = geometry->points().size();
  totalPointCount_ += m;
  maxPointCount_ = std::max(maxPointCount_, m);
  features_.push_back(std::move(geometry));
}

}  // namespace qel
