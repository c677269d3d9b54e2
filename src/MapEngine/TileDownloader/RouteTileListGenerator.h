// Tile list of a corridor along a route: the 3 x 3 tiles around every tile
// cell the route passes, per layer and level, interleaved across the lists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/TileDownloader/TileListGenerator.h"
#include "qel/Vector2.h"

namespace qel {

class ConfigurationData;

struct RouteLayerEntry {
  uint32_t layerId = 0;
  std::vector<uint8_t> levels;
};

class RouteTileListGenerator : public TileListGenerator {
 public:
  RouteTileListGenerator(std::shared_ptr<ConfigurationData> config, std::vector<RouteLayerEntry> layers,
                         std::vector<Vector2<double>> routePoints)
      : config_(std::move(config)), layers_(std::move(layers)), points_(std::move(routePoints)) {}

  std::vector<TileDownloadItem> generate() override;

  // The corridor tiles of the route at one level (0..23), in first-visit order.
  static std::vector<TileID> levelTiles(const std::vector<Vector2<double>>& points, uint8_t level);

 private:
  std::shared_ptr<ConfigurationData> config_;
  std::vector<RouteLayerEntry> layers_;
  std::vector<Vector2<double>> points_;
};

}  // namespace qel
