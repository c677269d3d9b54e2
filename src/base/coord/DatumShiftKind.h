// How an ellipsoid's geocentric coordinates are shifted to WGS84.
#pragma once

#include <cstdint>

namespace qel {

enum DatumShiftKind : int32_t {
  kShiftThreeParameters = 3,  // translation only
  kShiftSevenParameters = 7,  // translation, rotation and scale
};

}  // namespace qel
