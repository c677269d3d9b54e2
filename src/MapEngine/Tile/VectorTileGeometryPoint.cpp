/*
 * Makes both accessors throw std::logic_error for plain points; VectorTileStack::addFeature
 * catches the triangle one and counts no indices.
 */
#include "MapEngine/Tile/VectorTileGeometryPoint.h"

#include <stdexcept>

namespace qel {

ArrayView<PartRange> VectorTileGeometryPoint::partSizes() const {
  throw std::logic_error("this geometry could not have parts");
}

ArrayView<uint16_t> VectorTileGeometryPoint::triangleIndices() const {
  throw std::logic_error("this geometry could not have triangle index");
}

}  // namespace qel
