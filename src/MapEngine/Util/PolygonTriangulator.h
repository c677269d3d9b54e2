// Triangulation of tile, footprint and mask polygons.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

// rings[0] is the outline, later rings are holes. Returns triangle indices into the
// concatenated ring points; empty when nothing could be triangulated (also for
// non-finite coordinates or more than 65,536 points).
std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings);

}  // namespace qel
