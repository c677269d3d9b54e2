// Strokes a closed ring into one triangle strip of position and extrusion pairs
// {x, y, side}: side 0 then side 1 at the same position. A drawing program places an
// entry at position + extrusion.xy x (side x outside width + (1 - side) x inside width).
#pragma once

#include <vector>

#include "qel/Vector2.h"
#include "base/math/Vector3.h"

namespace qel {

// Join kinds: 0 miter (limit 2), 1 round-style bevel (miter below 1.05), 2 flipped
// bevel; other kinds add no pair at the corners. Appends to the outputs; false when
// fewer than four points remain after dropping repeated points at both ends.
bool buildClosedLineStrip(int joinKind, const std::vector<Vector2<float>>& points,
                          std::vector<Vector2<float>>& positions, std::vector<Vector3<float>>& extrusions);

// Appends p twice with extrusions (m.x + a m.y, m.y - a m.x, 0) and (-m.x + b m.y, -m.y - b m.x, 1).
void addLineStripVertexPair(const Vector2<float>& p, const Vector2<float>& m, std::vector<Vector2<float>>& positions,
                            std::vector<Vector3<float>>& extrusions, float a, float b);

}  // namespace qel
