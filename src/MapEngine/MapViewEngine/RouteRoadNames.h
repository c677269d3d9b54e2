// Lines drawn along the route where its road names go, in the road-name
// stacks' tile units: two vertices and two colours per segment. The view
// keeps one, empty until a route fills it; road-name stacks draw it with their
// network lines when road names on the route are switched on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "qel/Color.h"
#include "qel/Vector2.h"

namespace qel {

struct RouteRoadNames {
  std::vector<Vector2<float>> vertices;
  std::vector<Color<float>> colours;  // one per vertex

  // The vertices that have a colour, as GL_LINES takes them (whole segments).
  size_t lineVertexCount() const { return std::min(vertices.size(), colours.size()) & ~size_t(1); }
};

}  // namespace qel
