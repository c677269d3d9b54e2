// Screen and angle numbers that come from a host or from sums of its numbers may
// lie far outside an int32_t, or be NaN; converted through these they saturate
// at the ends of the range (NaN as 0) instead of being undefined.
#pragma once

#include <cmath>
#include <cstdint>

namespace qel {

inline int32_t clampToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int32_t truncToInt(double v) { return clampToInt32(std::trunc(v)); }

}  // namespace qel
