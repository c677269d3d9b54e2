// Options shared by every marker kind, and the key under which the marker
// manager files a marker.
#pragma once

#include <cstdint>

namespace qel {

class MarkerOptions {
 public:
  virtual ~MarkerOptions() = default;

  uint8_t minViewLevel = 5;
  uint8_t maxViewLevel = 17;
  bool touchable = false;
  bool visible = true;
  bool overlapTestEnabled = false;
  float showPriority = 9999.0f;
  int32_t renderOrder = 7;
};

// Higher render orders first, then lower show priorities.
struct MarkerSortKey {
  int32_t negatedRenderOrder = -7;
  float showPriority = 9999.0f;

  bool operator<(const MarkerSortKey& other) const {
    if (negatedRenderOrder != other.negatedRenderOrder) return negatedRenderOrder < other.negatedRenderOrder;
    return showPriority < other.showPriority;
  }
};

}  // namespace qel
