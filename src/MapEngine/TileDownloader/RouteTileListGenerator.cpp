/*
 * Turns a route into download items by walking its segments through the tile grid of each wanted
 * level. levelTiles gives the corridor for one level; generate reuses it for the layers sharing
 * that level, drops tiles the layer does not contain and then mixes the lists so they advance
 * together.
 */
#include "MapEngine/TileDownloader/RouteTileListGenerator.h"

#include <cmath>
#include <map>
#include <set>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MapEngine/Tile/TileID.h"

namespace qel {

std::vector<TileID> RouteTileListGenerator::levelTiles(const std::vector<Vector2<double>>& points, uint8_t level) {
  std::vector<TileID> tiles;
  if (points.size() < 2 || level >= kTileSizeLevels) return tiles;
  const double s = tileSizeTable()[level];
  const double h = kWorldHalfExtent;
  std::set<TileID> seen;
  int64_t lastX = -1, lastY = -1;
  // Adds the 3 x 3 block around a cell, leaving out what was added before: cell 5,5 gives nine
  // tiles and the step to 6,5 only the three of column 7. Negative columns and rows are cut off.
  auto mark = [&](int64_t x, int64_t y) {
    if (x == lastX && y == lastY) return;
    for (int64_t i = std::max<int64_t>(x - 1, 0); i <= x + 1; ++i)
      for (int64_t j = std::max<int64_t>(y - 1, 0); j <= y + 1; ++j) {
        if (i > UINT32_MAX || j > UINT32_MAX) continue;
        const TileID t(level, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
        if (seen.insert(t).second) tiles.push_back(t);
      }
    lastX = x;
    lastY = y;
  };
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    // Positions are in tile units, with rows counted down from the top edge.
    const double fx0 = (points[k].x + h) / s, fy0 = (h - points[k].y) / s;
    const double fx1 = (points[k + 1].x + h) / s, fy1 = (h - points[k + 1].y) / s;
    if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1)) continue;
    int64_t cx = static_cast<int64_t>(std::floor(fx0));
    int64_t cy = static_cast<int64_t>(std::floor(fy0));
    const double dx = fx1 - fx0, dy = fy1 - fy0;
    const int64_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    // tMax is the fraction of the segment at which the next cell border is met, tDelta the
    // fraction per cell. From 0.5 to 2.5, dx is 2, so borders are met at 0.25 and 0.75 and cells
    // 0, 1 and 2 are marked; 1.25 lies past the end.
    double tMaxX = 0, tDeltaX = 0, tMaxY = 0, tDeltaY = 0;
    if (dx != 0) {
      tMaxX = std::fabs((double(cx) + (dx > 0 ? 1 : 0) - fx0) / dx);
      tDeltaX = std::fabs(1 / dx);
    }
    if (dy != 0) {
      tMaxY = std::fabs((double(cy) + (dy > 0 ? 1 : 0) - fy0) / dy);
      tDeltaY = std::fabs(1 / dy);
    }
    mark(cx, cy);
    if (dx == 0 && dy == 0) continue;
    while ((dx != 0 && tMaxX < 1) || (dy != 0 && tMaxY < 1)) {
      if (dy == 0 || (dx != 0 && tMaxX < tMaxY)) {
        cx += stepX;
        tMaxX += tDeltaX;
      } else {
        cy += stepY;
        tMaxY += tDeltaY;
      }
      mark(cx, cy);
    }
  }
  return tiles;
}

std::vector<TileDownloadItem> RouteTileListGenerator::generate() {
  std::map<uint8_t, std::vector<TileID>> byLevel;
  std::vector<std::vector<TileDownloadItem>> lists;
  auto layers = config_ ? config_->getLayerConfiguration() : nullptr;
  for (const RouteLayerEntry& entry : layers_) {
    const LayerInfo* layer = layers ? layers->findLayer(entry.layerId) : nullptr;
    if (!layer) continue;
    for (uint8_t level : entry.levels) {
      // Levels past the tile size table have no grid: nothing to fetch there.
      if (level >= kTileSizeLevels) continue;
      auto it = byLevel.find(level);
      if (it == byLevel.end()) it = byLevel.emplace(level, levelTiles(points_, level)).first;
      std::vector<TileDownloadItem> list;
      for (const TileID& t : it->second)
        if (layer->containsTile(t.level, t.x, t.y)) list.push_back({entry.layerId, t});
      lists.push_back(std::move(list));
    }
  }
  std::vector<TileDownloadItem> out;
  size_t total = 0;
  for (const auto& l : lists) total += l.size();
  out.reserve(total);
  // Takes one tile of each list per pass: A1 A2 A3 and B1 become A1 B1 A2 A3, so a download cut
  // short has worked from the start of the route in each list.
  for (size_t pass = 0; out.size() < total; ++pass)
    for (const auto& l : lists)
      if (pass < l.size()) out.push_back(l[pass]);
  return out;
}

}  // namespace qel
