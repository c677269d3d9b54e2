// Strokes a polyline into the vertex stream of one triangle strip: per vertex the
// centre-line point, an extrusion (unit length at plain cross-sections) and optionally
// (u across the line, v distance along it). The line programs draw point + extrusion x
// thickness. Caps: 0 butt, 1 round, 2 square, 3 arrow (end only); joins: 0 miter,
// 1 round, 2 bevel; other values add nothing at that place.
#pragma once

#include <vector>

#include "MapEngine/Util/ArrayView.h"

#include "qel/Vector2.h"

namespace qel {

// Appends to the outputs; false (outputs untouched) when fewer than two distinct points
// remain after dropping repeated points.
bool LineTessellator(ArrayView<Vector2<float>> points, int startCap, int endCap, int joinKind,
                     std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
                     std::vector<Vector2<double>>* texCoords);

}  // namespace qel
