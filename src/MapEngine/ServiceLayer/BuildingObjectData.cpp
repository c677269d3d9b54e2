/*
 * Frees a building's own outline indices; free accepts the null default.
 */
#include "MapEngine/ServiceLayer/BuildingObjectData.h"

#include <cstdlib>

namespace qel {

BuildingObjectData::~BuildingObjectData() {
  std::free(outlineIndices);
  outlineIndices = nullptr;
}

}  // namespace qel
