// One float per view level 0..24: the shape of the camera tilt limits and of
// the sky box tables.
#pragma once

#include <array>
#include <cstdint>

namespace qel {

using PerLevelTable = std::array<float, 25>;

// Entry L blended with entry L + 1 by the sub-level / 1000 (entry 24 alone
// from level 24 on).
inline float blendPerLevel(const PerLevelTable& table, uint32_t level, uint32_t subLevel) {
  const uint32_t last = uint32_t(table.size()) - 1;
  if (level >= last) return table[last];
  const float f = float(subLevel) / 1000.0f;
  return (1.0f - f) * table[level] + f * table[level + 1];
}

}  // namespace qel
