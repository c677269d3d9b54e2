/*
 * Fills a per-level table of floats with one value, with a ramp between two levels, or with a
 * running sum from entry 0.
 */
#include "MapEngine/MapViewEngine/PerLevelTable.h"

#include <algorithm>

namespace qel {

void fillRamp(PerLevelTable& table, uint32_t start, uint32_t end, float from, float to) {
  const uint32_t n = uint32_t(table.size());
  for (uint32_t i = 0; i < std::min(start, n); ++i) table[i] = from;
  if (start < end) {
    const float step = (to - from) / float(end - start);
    float v = from;
    // With start 2, end 4, from 0 and to 1, step is 0.5: entries 2 and 3 get 0 and 0.5, and the
    // last loop writes the exact 1 from entry 4 on.
    for (uint32_t i = start; i < end && i < n; ++i) {
      table[i] = v;
      v += step;
    }
  }
  for (uint32_t i = end; i < n; ++i) table[i] = to;
}

void fillLinear(PerLevelTable& table, float a, float b) { fillLinearSteps(table, a, b, 24.0f); }

void fillLinearSteps(PerLevelTable& table, float a, float b, float divisor) {
  const float step = (b - a) / divisor;
  float v = a;
  for (float& e : table) {
    e = v;
    v += step;
  }
}

void fillAll(PerLevelTable& table, float x) { table.fill(x); }

}  // namespace qel
