// The built-in table of administrative areas for area downloads: per area,
// six inclusive tile rectangles at area-table levels 0 to 5.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

struct AreaLevelRect {
  uint8_t level;
  int32_t x0, y0, x1, y1;
  bool isEmpty() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
};

struct AreaTableRow {
  const char* name;
  AreaLevelRect rects[6];
};

constexpr size_t kAreaCount = 18;
const AreaTableRow* areaTable();

}  // namespace qel
