// The building size of a building stack, from its "smallBuilding" and
// "mediumBuilding" properties.
#pragma once

#include <cstdint>

namespace qel {

enum BuildingSize : int32_t {
  kBuildingSizeNormal = 0,
  kBuildingSizeSmall = 1,
  kBuildingSizeMedium = 2,
};

}  // namespace qel
