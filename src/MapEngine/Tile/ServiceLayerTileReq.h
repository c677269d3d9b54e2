// A vector tile of a service layer: streamed, parsed on a worker thread and
// built into render stacks, or rebuilt from the cache of parsed tiles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "MapEngine/Tile/ServiceLayerTileReqBase.h"
#include "MapEngine/Tile/ServiceTileLruCache.h"
#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/TileStreamingRequest.h"

namespace qel {

class TileData;
class TileSourceObserver;
class TriangulationRequest;
class VectorTileData;
struct ServiceLayerTileFeature;

// Builds the render stacks of a parsed tile for the layer the feature describes;
// the layers hand in their factory, so the request needs no knowledge of stacks.
using TileDataBuilder = std::function<std::shared_ptr<ServiceLayerTileData>(
    const std::shared_ptr<ServiceLayerTileFeature>&, const std::shared_ptr<VectorTileData>&)>;

class ServiceLayerTileReq : public ServiceLayerTileReqBase, public std::enable_shared_from_this<ServiceLayerTileReq> {
 public:
  class StreamingReq : public TileStreamingRequest {
   public:
    StreamingReq(uint32_t layerId, const TileID& tile, int32_t sourceMode, std::weak_ptr<ServiceLayerTileReq> owner);
    void onFinished(int32_t code) override;
    void onData() override;

   private:
    std::weak_ptr<ServiceLayerTileReq> owner_;
  };

  ServiceLayerTileReq(uint32_t layerId, const TileID& tile, int32_t sourceMode,
                      std::shared_ptr<ServiceLayerTileFeature>&& feature, std::weak_ptr<TileSourceObserver>&& observer,
                      TileDataBuilder build);
  ~ServiceLayerTileReq() override;

  void start() override;
  void cancel() override;
  int32_t state() override;
  std::shared_ptr<ServiceLayerTileData> takeResult() override;

  uint32_t layerId() const { return layerId_; }
  const TileID& tile() const { return tile_; }

 private:
  void onStreamFailed(const StreamingReq* streaming, int32_t code);
  void handleStreamFinish(const StreamingReq* streaming);
  void onTileParsed(uint64_t generation, const std::shared_ptr<TriangulationRequest>& job);
  void requestServiceTile(std::shared_ptr<TileData> tile, bool fromCache);
  void setServiceTileData(uint64_t generation, std::shared_ptr<ServiceLayerTileData> data);
  void failLocked();
  ServiceTileKey cacheKey(const TileID& tile) const;
  bool cachesParsedTiles() const;

  std::shared_ptr<StreamingReq> streaming_;
  std::shared_ptr<TriangulationRequest> parseJob_;
  std::shared_ptr<ServiceLayerTileData> result_;
  const uint32_t layerId_;
  const TileID tile_;
  const int32_t sourceMode_;
  std::shared_ptr<ServiceLayerTileFeature> feature_;
  int32_t state_ = kTileRequestIdle;
  // Raised by every cancel: work begun before it finds a different value and is dropped.
  uint64_t generation_ = 0;
  std::weak_ptr<TileSourceObserver> observer_;
  TileDataBuilder build_;
  std::mutex mutex_;
};

}  // namespace qel
