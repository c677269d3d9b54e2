// The pixel rectangle of one image inside its atlas page, without the
// one-pixel border round it.
#pragma once

#include <cstdint>

namespace qel {

struct ImageRect {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t x = 0;
  uint16_t y = 0;
};

}  // namespace qel
