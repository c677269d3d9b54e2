// The listener that hands a tile loader's events to the host's C callback.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mapview/AddressTile/TileLoaderListener.h"
#include "qel/QELTileAPI.h"

namespace qel {

class TileLoaderCallback : public TileLoaderListener {
 public:
  TileLoaderCallback(TileLoaderCallbackFunction function, void* userData) : function_(function), userData_(userData) {}

  // The bytes move into a holder that a temporary QELTileData owns for the
  // length of the call.
  void onTileLoaded(std::shared_ptr<std::vector<uint8_t>>&& bytes) override;
  // The code travels in the pointer argument.
  void onTileFailed(int32_t code) override;

 private:
  TileLoaderCallbackFunction function_;
  void* userData_;
};

}  // namespace qel
