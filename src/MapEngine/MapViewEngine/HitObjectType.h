// What a tap hit, as a hit record's object type tells the host; the types in
// between that have no name here are reported as POIs.
#pragma once

#include <cstdint>

namespace qel {

enum HitObjectType : int32_t {
  // Nothing was hit: a tap on the map.
  kHitObjectNone = -1,
  kHitObjectPoi = 0,
  kHitObjectMarker = 1,
  kHitObjectOilInfo = 2,
  kHitObjectTraffic = 3,
  kHitObjectCctv = 4,
  kHitObjectAlternativeRoute = 6,
  kHitObjectRouteFlag = 7,
  kHitObjectRouteLine = 8,
};

}  // namespace qel
