// Loads the raw bytes of one tile of one layer for the host, through the tile
// streaming manager, independent of any view. At most one request per loader.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "MapEngine/Tile/TileID.h"
#include "mapview/AddressTile/TileLoaderListener.h"

namespace qel {

class TileLoaderReq;

class TileLoader : public std::enable_shared_from_this<TileLoader> {
 public:
  // Sources 1 and 2 are kept; any other value becomes the engine's tile DB mode.
  static std::shared_ptr<TileLoader> create(uint32_t layerId, uint8_t level, uint32_t x, uint32_t y,
                                            int32_t source, bool compressed);

  TileLoader(uint32_t layerId, uint8_t level, uint32_t x, uint32_t y, int32_t sourceMode, bool compressed);
  ~TileLoader();
  TileLoader(const TileLoader&) = delete;
  TileLoader& operator=(const TileLoader&) = delete;

  void setListener(std::shared_ptr<TileLoaderListener> listener);
  // False without a tile streaming manager, after destroy or for a second load.
  bool load();
  // Cancels the request; the listener is not called afterwards.
  void destroy();
  int32_t getSourceMode() const { return sourceMode; }

  // Called by the request on the streaming thread.
  void onFailed(int32_t code);
  void onLoaded(const TileLoaderReq& request);

 private:
  const uint32_t layerId;
  const TileID tile;
  const bool compressed;
  const int32_t sourceMode;
  std::mutex mutex;
  std::shared_ptr<TileLoaderListener> listener;
  std::shared_ptr<TileLoaderReq> request;
  bool destroyed = false;
};

}  // namespace qel
