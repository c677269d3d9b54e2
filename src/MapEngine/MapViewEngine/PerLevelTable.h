// Fillers of the per-level tables.
#pragma once

#include <cstdint>

#include "qel/PerLevelTable.h"

namespace qel {

// from below start, a single-precision ramp from start to end - 1, to from end on.
void fillRamp(PerLevelTable& table, uint32_t start, uint32_t end, float from, float to);
// Entry 0 = a, each next entry adds (b - a) / 24.
void fillLinear(PerLevelTable& table, float a, float b);
// Entry 0 = a, each next entry adds (b - a) / divisor.
void fillLinearSteps(PerLevelTable& table, float a, float b, float divisor);
void fillAll(PerLevelTable& table, float x);

}  // namespace qel
