// A float per view level 0..24, the shape of the tilt limits and the sky box tables.
#pragma once

#include <array>
#include <cstdint>

namespace qel {

using PerLevelTable = std::array<float, 25>;

// from below start, a single-precision ramp from start to end - 1, to from end on.
void fillRamp(PerLevelTable& table, uint32_t start, uint32_t end, float from, float to);
// Entry 0 = a, each next entry adds (b - a) / 24.
void fillLinear(PerLevelTable& table, float a, float b);
// Entry 0 = a, each next entry adds (b - a) / divisor.
void fillLinearSteps(PerLevelTable& table, float a, float b, float divisor);
void fillAll(PerLevelTable& table, float x);

// Entry L blended with entry L + 1 by the sub-level (entry 24 alone at level 24).
float blendPerLevel(const PerLevelTable& table, uint32_t level, uint32_t subLevel);

}  // namespace qel
