// The values of a view's building filter mode: when building stacks are drawn
// as flat polygons instead of extruded.
#pragma once

#include <cstdint>

namespace qel {

enum BuildingFilterModeValue : int32_t {
  kBuildingFilterNeverFlat = 0,
  kBuildingFilterAlwaysFlat = 1,
  // Flat when a tile holds more building features than the height setting allows.
  kBuildingFilterFlatWhenDense = 2,
};

}  // namespace qel
