// One map layer of the current style: the tiles of its cover with their
// requests and built data, a most-recently-used cache of tile entries, prefetch
// tiles and the stacks it hands the layer manager each frame.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/TileSourceObserver.h"

namespace qel {

class BdaPattern;
class LayerInfo;
class MapEngineContext;
class RendererObserverDelegate;
class ServiceLayerStackData;
class ServiceLayerTileCacheData;
class ServiceLayerTileReqBase;
class TileCoverStrategy;
class ViewContext;
struct ServiceLayerTileFeature;

// Asks for a redraw when a tile request ends; nothing else runs on those threads.
class TileSourceObserverImpl : public TileSourceObserver {
 public:
  explicit TileSourceObserverImpl(std::shared_ptr<RendererObserverDelegate> observer)
      : observer_(std::move(observer)) {}
  void onRequestFailed() override;
  void onRequestDone() override;

 private:
  std::shared_ptr<RendererObserverDelegate> observer_;
};

class ServiceLayer : public ServiceLayerTileDataListener {
 public:
  using ViewPtr = std::shared_ptr<ViewContext>;
  using EntryPtr = std::shared_ptr<ServiceLayerTileCacheData>;
  using StackList = std::vector<ServiceLayerStackData*>;

  // A failed tile still in view is requested again after this delay.
  static constexpr int64_t kFailedRetryDelayMs = 5000;
  // Unwanted retained tiles older than this go, one per frame.
  static constexpr int64_t kRetainedMaxAgeMs = 10000;

  ServiceLayer(MapEngineContext* engineContext, int32_t layerId, const LayerInfo& layer,
               std::shared_ptr<TileCoverStrategy> cover);
  ServiceLayer(MapEngineContext* engineContext, int32_t layerId, std::shared_ptr<TileCoverStrategy> cover);
  ~ServiceLayer() override;
  ServiceLayer(const ServiceLayer&) = delete;
  ServiceLayer& operator=(const ServiceLayer&) = delete;

  virtual void clearTileMap();
  // The per-frame tile walk; true when the drawn tile set may have changed.
  virtual bool updateTileData(const ViewPtr& view, int64_t now);
  virtual void clearCache();
  virtual void refillCache();
  virtual void collectDrawStacks(const ViewPtr& view, StackList& out);
  virtual void updateTileCover(const ViewPtr& view);
  virtual int32_t getTileSourceMode(const ViewPtr& view);
  virtual std::shared_ptr<ServiceLayerTileFeature> createTileFeature(const ViewPtr& view);
  virtual std::shared_ptr<ServiceLayerTileReqBase> createTileRequest(const ViewPtr& view, const TileID& tile);
  virtual void onTileCoverUpdated(const ViewPtr& view);

  EntryPtr getOrCreateTile(const ViewPtr& view, const TileID& tile);
  EntryPtr createPrefetchTile(const ViewPtr& view, const TileID& tile);
  // Returns true when a prefetch request ended, so the frame after shows what arrived.
  bool updatePrefetchTiles(const ViewPtr& view, int64_t now);
  void trimCache(int64_t now);
  void evictOldest();
  // Entries the retained cache may hold with n current and p prefetch tiles.
  static size_t cacheLimit(size_t currentCount, size_t prefetchCount);
  // The source mode of a view's TileDBMode for a layer's flag word.
  static int32_t sourceModeFor(int32_t tileDbMode, uint16_t layerFlags);

  void setBuildingPattern(std::shared_ptr<BdaPattern> pattern) { buildingPatterns = std::move(pattern); }
  void setHasModelLayer(bool value) { hasModelLayer = value; }
  size_t retainedCount() const { return retained.size(); }
  bool isRetained(const TileID& tile) const { return retainedIndex.count(tile) != 0; }
  const std::map<TileID, EntryPtr>& getCurrentTiles() const { return currentTiles; }
  const std::shared_ptr<TileCoverStrategy>& getTileCover() const { return tileCover; }

  int32_t layerId;
  std::string version;
  int32_t layerType = 0;
  uint16_t layerFlags = 0;
  int32_t layerIndex = 0;

 protected:
  struct Retained {
    TileID tile;
    EntryPtr entry;
    int64_t lastUsed = 0;
    int64_t failedAt = 0;
  };

  // Moves a hit to the most-recent end; null on a miss.
  EntryPtr lookupRetained(const TileID& tile);
  void insertRetained(const TileID& tile, const EntryPtr& entry);
  void eraseRetained(const TileID& tile);
  void setLastUsedTime(const EntryPtr& entry, int64_t now);
  // A failed entry past its retry delay is replaced by a fresh one.
  EntryPtr retryFailed(const ViewPtr& view, const TileID& tile, const EntryPtr& entry, int64_t now);
  void installArrivalHandler(const EntryPtr& entry, const ViewPtr& view, bool prefetch);
  static bool skippedInTransition(int32_t renderKind);

  MapEngineContext* engineContext;
  std::shared_ptr<TileSourceObserverImpl> tileSourceObserver;
  std::list<Retained> retained;
  std::unordered_map<TileID, std::list<Retained>::iterator> retainedIndex;
  std::map<TileID, EntryPtr> currentTiles;
  std::map<TileID, EntryPtr> prefetchTiles;
  std::vector<TileID> prefetchList;
  std::shared_ptr<TileCoverStrategy> tileCover;
  std::shared_ptr<BdaPattern> buildingPatterns;
  bool hasModelLayer = false;
  double lastOrigin[2] = {0, 0};
};

}  // namespace qel
