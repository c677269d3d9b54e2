// One named administrative area of a boundary tile: its ring in tile units.
#pragma once

#include <string>
#include <vector>

#include "MapEngine/Tile/TileBounds.h"
#include "qel/Vector2.h"

namespace qel {

class AddressArea {
 public:
  // Points on an edge count as inside.
  bool contains(float px, float py) const;

  TileBounds bounds;
  std::vector<Vector2<float>> ring;  // without the closing point
  std::string name;
};

}  // namespace qel
