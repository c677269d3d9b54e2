// A raster tile of an image-overlay layer: fetched through the tile streaming,
// decoded and wrapped into tile data on a worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "MapEngine/Tile/ServiceLayerTileReqBase.h"
#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/TileStreamingRequest.h"

namespace qel {

class TileSourceObserver;
struct ServiceLayerTileFeature;

class ServiceLayerImageTileReq : public ServiceLayerTileReqBase,
                                 public std::enable_shared_from_this<ServiceLayerImageTileReq> {
 public:
  class StreamingReq : public TileStreamingRequest {
   public:
    StreamingReq(uint32_t layerId, const TileID& tile, int32_t sourceMode, std::weak_ptr<ServiceLayerImageTileReq> owner)
        : TileStreamingRequest(layerId, tile, sourceMode, false), owner_(std::move(owner)) {}
    void onFinished(int32_t code) override;
    void onData() override;

   private:
    std::weak_ptr<ServiceLayerImageTileReq> owner_;
  };

  ServiceLayerImageTileReq(int32_t layerId, const TileID& tile, int32_t sourceMode,
                           std::shared_ptr<ServiceLayerTileFeature> feature, std::weak_ptr<TileSourceObserver> observer);
  ~ServiceLayerImageTileReq() override;

  // Without a streaming manager the request fails at once instead of waiting forever.
  void start() override;
  void cancel() override;
  int32_t state() override;
  std::shared_ptr<ServiceLayerTileData> takeResult() override;

  void onStreamFailed(int32_t code);
  void handleStreamFinish();
  // From the decode task: data ends the request done, none failed.
  void setResult(std::shared_ptr<ServiceLayerTileData> data);

 private:
  void notify(bool loaded);

  std::shared_ptr<StreamingReq> streaming_;
  std::shared_ptr<ServiceLayerTileData> result_;
  const int32_t layerId_;
  const TileID tile_;
  const int32_t sourceMode_;
  std::shared_ptr<ServiceLayerTileFeature> feature_;
  int32_t state_ = kTileRequestIdle;
  std::weak_ptr<TileSourceObserver> observer_;
  std::mutex mutex_;
};

}  // namespace qel
