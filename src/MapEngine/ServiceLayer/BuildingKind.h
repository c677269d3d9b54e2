// What a building stack holds: extruded building footprints or 3D landmark
// models.
#pragma once

#include <cstdint>

namespace qel {

enum BuildingKind : int32_t {
  kBuildingKindFootprint = 1,
  kBuildingKindLandmark = 2,
};

}  // namespace qel
