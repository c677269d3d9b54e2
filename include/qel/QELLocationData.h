// The host's last location: world metres, bearing and accuracy.
#pragma once

#include <cstdint>

namespace qel {

struct QELLocationData {
  double x = 14135678.0;
  double y = 4518253.0;
  float bearing = 0.0f;
  float accuracy = 0.0f;
};

// 0 free, 1 keep the centre on the location, 2 also turn the map to its bearing.
enum MoveMode : int32_t { kMoveFree = 0, kMoveFollow = 1, kMoveFollowBearing = 2 };

}  // namespace qel
