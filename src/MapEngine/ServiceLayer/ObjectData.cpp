/*
 * Ends a record's ownership of its raw arrays; null ones are fine for free().
 */
#include "MapEngine/ServiceLayer/ObjectData.h"

#include <cstdlib>

namespace qel {

ObjectData::~ObjectData() {
  std::free(points);
  std::free(indices);
  points = nullptr;
  indices = nullptr;
}

GeometryRenderObjectData::~GeometryRenderObjectData() = default;

}  // namespace qel
