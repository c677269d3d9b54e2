// Who a POI object belongs to: a map layer's POI stack or a marker.
#pragma once

#include <cstdint>

namespace qel {

enum PoiOwnerKind : int32_t {
  kPoiOwnerMap = 0,
  // The POI object is a marker's body.
  kPoiOwnerMarker = 1,
};

}  // namespace qel
