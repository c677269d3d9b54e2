// First and last (inclusive) point index of one part of a tile geometry.
#pragma once

#include <cstdint>

namespace qel {

struct PartRange {
  uint16_t first = 0;
  uint16_t last = 0;
};

}  // namespace qel
