// How a POI stack places its labels: the stack style's "poi" value when it is
// 2 or 3, else the screen mode.
#pragma once

#include <cstdint>

namespace qel {

enum PoiStackMode : int32_t {
  // Screen labels that also hide the road names under them.
  kPoiModeScreen = 1,
  // Labels lying on the map: map-aligned, no collisions.
  kPoiModeOnMap = 2,
  // Screen labels that leave the road names alone.
  kPoiModeScreenKeepRoadNames = 3,
};

}  // namespace qel
