// A service layer's record of one tile of its cover: placeholder, loaded
// data, the running request and whether the tile is still wanted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "MapEngine/Tile/TileID.h"

namespace qel {

class ServiceLayerStackData;
class ServiceLayerTileData;
class ServiceLayerTileReqBase;

// Holds a request exactly while loadState_ is kRequesting: startRequest() sets both, and
// pollRequest() or cancelRequest() ends both.
class ServiceLayerTileCacheData : public std::enable_shared_from_this<ServiceLayerTileCacheData> {
 public:
  // Requests start only from kIdle. Cancelling returns there from kRequesting, while no method
  // leaves kReady or kFailed.
  enum LoadState : uint8_t { kIdle = 0, kRequesting = 1, kReady = 2, kFailed = 3 };
  using DataReadyListener = std::function<void(const std::shared_ptr<ServiceLayerTileData>&)>;
  using StackList = std::vector<ServiceLayerStackData*>;

  explicit ServiceLayerTileCacheData(const TileID& tile);
  ~ServiceLayerTileCacheData();
  ServiceLayerTileCacheData(const ServiceLayerTileCacheData&) = delete;
  ServiceLayerTileCacheData& operator=(const ServiceLayerTileCacheData&) = delete;

  // Takes over the pointer only when idle; in other states the caller's request is left untouched
  // and not started.
  void startRequest(std::shared_ptr<ServiceLayerTileReqBase>&& request);
  // True only on the call that sees the request end, whether it succeeded or failed.
  bool pollRequest();
  void cancelRequest();
  void setWanted(bool wanted);

  bool isWanted() const { return wanted_; }
  const TileID& tileId() const { return tile_; }
  uint8_t loadState() const { return loadState_; }
  std::shared_ptr<ServiceLayerTileData> getData() const { return data_; }
  std::shared_ptr<ServiceLayerTileData> getPlaceholderData() const { return placeholder_; }
  // Null when nothing is loaded and no placeholder exists.
  std::shared_ptr<ServiceLayerTileData> getDataOrPlaceholder() const { return data_ ? data_ : placeholder_; }
  StackList* getStackList() const { return stackList_; }
  // The list is neither owned nor freed here, so it must outlive its use through this pointer.
  void setStackList(StackList* list) { stackList_ = list; }
  // Runs inside pollRequest() on success only; a failure is visible just through loadState().
  void setDataReadyListener(DataReadyListener listener) { listener_ = std::move(listener); }

  std::shared_ptr<ServiceLayerTileData> createPlaceholderData(float value);
  void dropPlaceholderData() { placeholder_.reset(); }

 private:
  std::shared_ptr<ServiceLayerTileData> placeholder_;
  const TileID tile_;
  std::shared_ptr<ServiceLayerTileData> data_;
  std::shared_ptr<ServiceLayerTileReqBase> request_;
  StackList* stackList_ = nullptr;
  bool wanted_ = false;
  uint8_t loadState_ = kIdle;
  DataReadyListener listener_;
};

}  // namespace qel
