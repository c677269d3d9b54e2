// The style's base layer: a placeholder tile under every tile of the cover and,
// while a tile loads, already drawn tiles of coarser or finer levels in its place.
#pragma once

#include <memory>

#include "MapEngine/ServiceLayer/ServiceLayer.h"

namespace qel {

class TileZoom;

class BackgroundServiceLayer : public ServiceLayer {
 public:
  BackgroundServiceLayer(MapEngineContext* engineContext, int32_t layerId, const LayerInfo& layer,
                         std::shared_ptr<TileCoverStrategy> cover, std::shared_ptr<TileZoom> zoom);

  bool updateTileData(const ViewPtr& view, int64_t now) override;
  void collectDrawStacks(const ViewPtr& view, StackList& out) override;
  void onTileCoverUpdated(const ViewPtr& view) override;

  const std::vector<TileID>& getPrefetchList() const { return prefetchList; }
  // The tile at another level: the ancestor towards coarser levels, the first descendant towards finer ones.
  static TileID tileAtLevel(const TileID& tile, uint8_t level);

 protected:
  // A retained, ready tile that was drawn before is taken into the current map.
  bool trySubstitute(const ViewPtr& view, const TileID& tile, bool originMoved, std::map<TileID, EntryPtr>& leaving);
  void accept(const ViewPtr& view, const TileID& tile, const EntryPtr& entry, bool originMoved,
              std::map<TileID, EntryPtr>& leaving);
  // The tile of the data level the zoom table shows at the cover tile's level.
  TileID dataTileOf(const TileID& coverTile) const;
  // The level whose tiles the view draws with their own stacks.
  uint8_t drawnLevel() const;
  static void refreshMatrix(const std::shared_ptr<ServiceLayerTileData>& data, const ViewPtr& view, bool originMoved);

  std::shared_ptr<TileZoom> zoom;
  uint8_t lastCoverLevel = 0;
};

}  // namespace qel
