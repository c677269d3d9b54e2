// The ellipsoids of a coordinate converter's systems.
#pragma once

#include <cstdint>

namespace qel {

enum EllipsoidIndex : uint32_t {
  kEllipsoidBessel1841 = 0,
  kEllipsoidWgs84 = 1,
  kEllipsoidCount = 2,
};

}  // namespace qel
