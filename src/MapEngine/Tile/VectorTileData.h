// Parsed vector tile layer: the tile data built from the tile format's records.
#pragma once

#include <memory>
#include <vector>

#include "MapEngine/Tile/TileData.h"

namespace qel {

class VectorTileData : public TileData {
 public:
  VectorTileData(uint32_t layerId, const TileID& tile) : layerId_(layerId), tileId_(tile) {}

  uint32_t layerId() const override { return layerId_; }
  TileID tileId() const override { return tileId_; }
  size_t stackCount() const override { return stacks_.size(); }
  const std::shared_ptr<TileStack>& stackAt(size_t index) const override { return stacks_[index]; }

  // Builds the tile from its bytes (copied out; they need to live during the call
  // only). Empty on a layer id other than the requested one, and on short or
  // inconsistent data (logged under "VectorTileData").
  static std::shared_ptr<VectorTileData> parse(uint32_t layerId, const TileID& tile, const uint8_t* bytes,
                                               size_t size);

 private:
  uint32_t layerId_;
  TileID tileId_;
  std::vector<std::shared_ptr<TileStack>> stacks_;
};

}  // namespace qel
