// The line pieces of one traffic link within a tile, joined into polylines
// wherever their end points meet exactly.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

class LinkLineGroup {
 public:
  explicit LinkLineGroup(uint32_t groupLinkId) : linkId(groupLinkId) {}
  void addLine(const Vector2<float>* points, uint16_t count);

  std::list<std::vector<Vector2<float>>> lines;
  uint32_t linkId;  // 0 for features without a usable "krvlink"
};

}  // namespace qel
