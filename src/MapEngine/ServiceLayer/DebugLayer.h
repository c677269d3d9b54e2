// A diagnostic layer that outlines every tile of the cover; its tiles are
// built at once on the GL thread, without a download.
#pragma once

#include "MapEngine/ServiceLayer/ServiceLayer.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Tile/ServiceLayerTileReqBase.h"

#include <memory>
#include <vector>

namespace qel {

class DebugLayer : public ServiceLayer {
 public:
  DebugLayer(MapEngineContext* context, std::shared_ptr<TileCoverStrategy> cover)
      : ServiceLayer(context, -1, std::move(cover)) {}

  std::shared_ptr<ServiceLayerTileReqBase> createTileRequest(const ViewPtr& view, const TileID& tile) override;
};

class DebugLayerTileReq : public ServiceLayerTileReqBase {
 public:
  DebugLayerTileReq(const TileID& tile, std::shared_ptr<ServiceLayerTileFeature> feature,
                    std::weak_ptr<TileSourceObserver> observer)
      : tile_(tile), feature_(std::move(feature)), observer_(std::move(observer)) {}

  void start() override;
  void cancel() override {}
  int32_t state() override { return state_; }
  std::shared_ptr<ServiceLayerTileData> takeResult() override { return result_; }

 private:
  TileID tile_;
  int32_t state_ = kTileRequestIdle;
  std::shared_ptr<ServiceLayerTileFeature> feature_;
  std::weak_ptr<TileSourceObserver> observer_;
  std::shared_ptr<ServiceLayerTileData> result_;
};

class POILabel;

// The tile's outline and its "level/x/y" id at the tile's centre, in three
// lines ("level/", "x/", "y"), drawn smaller where the tile is smaller on
// screen than the text.
class DebugStackData : public ServiceLayerStackData {
 public:
  explicit DebugStackData(ServiceLayerTileData* tileData);
  ~DebugStackData() override;
  void draw(ViewContext* view) override;

 private:
  void drawLabel(ViewContext* view);
  // The labels' screen scale: 1, or less where their text is wider or taller
  // than the tile.
  float labelScale(ViewContext* view) const;
  std::vector<std::unique_ptr<POILabel>> labels;
};

}  // namespace qel
