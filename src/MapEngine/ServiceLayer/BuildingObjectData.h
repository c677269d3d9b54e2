// One extruded building of a building stack: its bounds, its "pid" name when
// it may continue in a neighbour tile, and its index ranges into the stack's
// shared wall/roof and outline batches.
#pragma once

#include <cstdint>

#include "MapEngine/ServiceLayer/ObjectData.h"

namespace qel {

class BuildingObjectData : public ObjectData {
 public:
  BuildingObjectData() { kind = 3; }
  ~BuildingObjectData() override;

  // batchIndex is kept in the base's extra field.
  int32_t batchIndex() const { return static_cast<int32_t>(extra); }

  Vector2<double> centre;
  uint16_t outlineIndexCount = 0;
  uint16_t* outlineIndices = nullptr;  // malloc'd like the base's indices
  int32_t outlineBatchIndex = -1;
  int32_t roofOutlineIndexCount = 0;
  int32_t roofIndexCount = 0;
};

}  // namespace qel
