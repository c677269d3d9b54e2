// Triangulation of tile, footprint and mask polygons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

// rings[0] is the outline, later rings are holes. Returns triangle indices into the
// concatenated ring points; empty when nothing could be triangulated (also for
// non-finite coordinates or more than 65,536 points).
std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings);

// The same for rings stored one after another: points[0, ringEnds.back()) with ring i
// ending (exclusive) at ringEnds[i]. Appends the indices to out and returns how many it
// appended; working memory is kept per thread, so small polygons cost no allocation.
std::size_t appendPolygonTriangles(const Vector2<float>* points, const std::vector<uint32_t>& ringEnds,
                                   std::vector<uint16_t>& out);

}  // namespace qel
