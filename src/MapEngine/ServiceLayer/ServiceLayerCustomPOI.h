// A custom POI layer: one data set loaded for the whole layer (downloaded or
// packaged, see CustomLayerLoader), then cut into tiles locally on demand. Each
// wanted tile picks the data set's points inside it and builds a custom POI
// stack from them on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "MapEngine/ServiceLayer/ServiceLayer.h"
#include "MapEngine/Tile/ServiceLayerTileReqBase.h"
#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/VectorTileGeometryPoint.h"
#include "MapEngine/Tile/VectorTileStack.h"

namespace qel {

class CustomLayerLoader;
class NonTileData;
class RendererObserverDelegate;

// One point of the data set in a tile's local units, with a copy of its properties.
class CustomPoiPoint : public VectorTileGeometryPoint {
 public:
  CustomPoiPoint(const Vector2<float>& local, const PropertyMap& source);
};

// The points of one data-set stack that fall in a tile.
class CustomPoiStack : public VectorTileStack {
 public:
  CustomPoiStack(int32_t code, uint8_t geometryType) : VectorTileStack(static_cast<uint32_t>(code), geometryType) {}
};

// The tile request of a custom POI layer: no download, only a build on a worker thread.
class CustomPoiTileReq : public ServiceLayerTileReqBase, public std::enable_shared_from_this<CustomPoiTileReq> {
 public:
  CustomPoiTileReq(const TileID& tile, std::shared_ptr<ServiceLayerTileFeature> feature,
                   std::shared_ptr<NonTileData> data, std::weak_ptr<TileSourceObserver> observer);

  void start() override;
  // A running build is not stopped; its result is simply not taken.
  void cancel() override {}
  int32_t state() override { return state_.load(); }
  std::shared_ptr<ServiceLayerTileData> takeResult() override;

  // The tile's stacks built from the data set; empty without a data set, when
  // the layer is missing from the configuration or the tile lies outside it.
  static std::shared_ptr<ServiceLayerTileData> buildTile(const TileID& tile,
                                                         const std::shared_ptr<ServiceLayerTileFeature>& feature,
                                                         const std::shared_ptr<NonTileData>& data);

 private:
  void finish(std::shared_ptr<ServiceLayerTileData> built);

  const TileID tileId_;
  std::shared_ptr<ServiceLayerTileFeature> feature_;
  std::shared_ptr<NonTileData> data_;
  std::weak_ptr<TileSourceObserver> observer_;
  std::atomic<int32_t> state_{kTileRequestIdle};
  std::mutex resultMutex_;
  std::shared_ptr<ServiceLayerTileData> result_;
};

class ServiceLayerCustomPOI : public ServiceLayer {
 public:
  enum LoadState : int32_t { kNotStarted = 0, kLoading = 1, kLoaded = 2, kFailed = 3 };
  // A failed load is tried again after this delay (unless the package ships its layers).
  static constexpr uint32_t kRetryDelayMs = 5000;

  ServiceLayerCustomPOI(MapEngineContext* engineContext, int32_t layerId, const LayerInfo& layer,
                        std::shared_ptr<TileCoverStrategy> cover);
  ~ServiceLayerCustomPOI() override;

  bool updateTileData(const ViewPtr& view, int64_t now) override;
  void clearCache() override;
  void collectDrawStacks(const ViewPtr& view, StackList& out) override;
  std::shared_ptr<ServiceLayerTileReqBase> createTileRequest(const ViewPtr& view, const TileID& tile) override;

  int32_t getLoadState() const { return loadState; }
  int32_t getCustomLayerKind() const { return customLayerKind; }

 private:
  void startLoad(const ViewPtr& view, uint32_t delayMs);
  void dropLoader();
  void onLoaded(const std::shared_ptr<NonTileData>& loaded);

  // Asked for a frame when the load ends (from the main task thread).
  std::shared_ptr<RendererObserverDelegate> renderObserver;
  std::shared_ptr<NonTileData> data;
  int32_t customLayerKind = 0;
  std::mutex mutex;
  std::shared_ptr<CustomLayerLoader> loader;
  int32_t loadState = kNotStarted;
  int32_t loaderStatus = 0;
};

}  // namespace qel
