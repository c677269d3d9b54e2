// A decoded raster (image) tile: no stacks, one image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "MapEngine/Tile/TileData.h"

namespace qel {

class Surface;

class RasterTileData : public TileData {
 public:
  RasterTileData(uint32_t layerId, const TileID& tile, std::shared_ptr<Surface> image);

  uint32_t layerId() const override { return layerId_; }
  TileID tileId() const override { return tile_; }
  size_t stackCount() const override { return 0; }
  // Raster tiles have no stacks: always throws std::logic_error.
  const std::shared_ptr<TileStack>& stackAt(size_t index) const override;
  const std::shared_ptr<Surface>& image() const { return image_; }

  // Decodes the PNG or JPEG bytes without copying them; empty when they do not decode.
  static std::shared_ptr<RasterTileData> create(uint32_t layerId, const TileID& tile, const uint8_t* bytes,
                                                size_t size);

 private:
  uint32_t layerId_;
  TileID tile_;
  std::shared_ptr<Surface> image_;
};

}  // namespace qel
