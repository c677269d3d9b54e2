/*
 * Expands the inclusive rectangles of the chosen area into one download item per tile and layer,
 * giving an empty list for an index or entry that does not exist.
 */
#include "MapEngine/TileDownloader/AreaTileGenerator.h"

namespace qel {

std::vector<TileDownloadItem> AreaTileGenerator::generate() {
  std::vector<TileDownloadItem> list;
  if (!areas_ || areaIndex_ < 0 || size_t(areaIndex_) >= areas_->size() || !(*areas_)[areaIndex_]) return list;
  const AreaListItem& area = *(*areas_)[areaIndex_];
  if (area.tileCount > 0) list.reserve(size_t(area.tileCount) * layerIds_.size());
  for (const AreaLevelRect& r : area.rects) {
    // With inclusive bounds, an all-zero rectangle would otherwise yield tile 0, 0.
    if (r.isEmpty()) continue;
    for (int64_t x = r.x0; x <= r.x1; ++x)
      for (int64_t y = r.y0; y <= r.y1; ++y)
        for (uint32_t layer : layerIds_)
          list.push_back({layer, TileID(r.level, static_cast<uint32_t>(x), static_cast<uint32_t>(y))});
  }
  return list;
}

}  // namespace qel
