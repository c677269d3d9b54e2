// The view areas of one frame: five world quads under parts of the screen and
// the sky rows. The layer manager holds pointers to the building quad (the
// centre quad follows it) and the landmark quad (the sky height follows it).
#pragma once

#include <cstdint>

namespace qel {

struct EngineViewAreas {
  // Corners upper-left, upper-right, lower-right, lower-left as x, y pairs.
  using Quad = double[8];

  int32_t skyOffset = 0;
  Quad ground = {};
  Quad poi = {};
  Quad building = {};
  Quad centre = {};
  Quad landmark = {};
  int32_t skyHeight = 0;
};

}  // namespace qel
