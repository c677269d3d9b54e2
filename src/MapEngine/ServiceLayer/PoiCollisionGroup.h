// Which POIs a POI stack's labels collide with: the stack style's "poiOverlay"
// value, or a default from the stack's mode when that is 0.
#pragma once

#include <cstdint>

namespace qel {

enum PoiCollisionGroup : int32_t {
  kPoiCollisionUnset = 0,
  // No collision test (any value other than 2 and 3 behaves the same).
  kPoiCollisionNone = 1,
  // Collide with the POIs that earlier group-2 stacks placed this frame.
  kPoiCollisionGroup2 = 2,
  // Collide with the POIs that earlier group-3 stacks placed this frame.
  kPoiCollisionOccupied = 3,
};

}  // namespace qel
