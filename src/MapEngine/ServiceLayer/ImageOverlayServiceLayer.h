// Raster image tiles over the map: a background layer whose requests fetch and
// decode images, with a cover that follows the camera's raster level.
#pragma once

#include <memory>

#include "MapEngine/ServiceLayer/BackgroundServiceLayer.h"
#include "MapEngine/Tile/SimpleTileCover.h"

namespace qel {

class TileZoom;

// Tiles of the zoom's data level for the raster level; a tilted view shows
// distant tiles at coarser levels.
class ImageOverlayTileCover : public SimpleTileCover {
 public:
  ImageOverlayTileCover(std::shared_ptr<TileZoom> zoom, uint64_t maxTiles);
  bool update(const std::shared_ptr<ViewContext>& view) override;

 private:
  std::shared_ptr<TileZoom> zoom_;
  uint8_t lastRasterLevel_ = 0xFF;
};

class ImageOverlayServiceLayer : public BackgroundServiceLayer {
 public:
  ImageOverlayServiceLayer(MapEngineContext* engineContext, int32_t layerId, const LayerInfo& layer,
                           std::shared_ptr<TileCoverStrategy> cover, std::shared_ptr<TileZoom> zoom);

  void collectDrawStacks(const ViewPtr& view, StackList& out) override;
  std::shared_ptr<ServiceLayerTileReqBase> createTileRequest(const ViewPtr& view, const TileID& tile) override;
  void onTileCoverUpdated(const ViewPtr& view) override;
};

}  // namespace qel
