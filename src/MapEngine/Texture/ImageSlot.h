// One cell of an atlas page handed out by the page's allocator.
#pragma once

#include <cstdint>

namespace qel {

struct ImageSlot {
  int32_t id = 0;
  int32_t width = 0;   // requested: image width + 2
  int32_t height = 0;  // requested: image height + 2
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t refCount = 0;
};

}  // namespace qel
