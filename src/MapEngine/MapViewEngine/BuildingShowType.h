// The building type setting of a view: a bit set of the building kinds shown.
#pragma once

#include <cstdint>

namespace qel {

enum BuildingShowType : int32_t {
  kBuildingShowNone = 0,
  kBuildingShowFlat = 0x1,
  kBuildingShowExtruded = 0x2,
  kBuildingShowFlatAndExtruded = kBuildingShowFlat | kBuildingShowExtruded,
};

}  // namespace qel
