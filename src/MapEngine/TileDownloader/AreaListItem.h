// One area of the area table, copied for an area download.
#pragma once

#include <cstdint>
#include <vector>

#include "MapEngine/TileDownloader/AreaTable.h"

namespace qel {

struct AreaListItem {
  char name[256] = {};
  std::vector<AreaLevelRect> rects;
  // Sum of (x1 - x0 + 1) x (y1 - y0 + 1) over the rectangles, as stored.
  int32_t tileCount = 0;
};

}  // namespace qel
