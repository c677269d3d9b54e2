/*
 * Turns encoded image bytes into a tile holding one decoded surface, and answers null for input
 * that gives no usable image, so that a caller has one result to check.
 */
#include "MapEngine/ServiceLayer/RasterTileData.h"

#include <stdexcept>

#include "base/MemoryChunk.h"
#include "base/Surface.h"

namespace qel {

RasterTileData::RasterTileData(uint32_t layerId, const TileID& tile, std::shared_ptr<Surface> image)
    : layerId_(layerId), tile_(tile), image_(std::move(image)) {}

const std::shared_ptr<TileStack>& RasterTileData::stackAt(size_t) const {
  throw std::logic_error("this tile could not have stacks");
}

std::shared_ptr<RasterTileData> RasterTileData::create(uint32_t layerId, const TileID& tile, const uint8_t* bytes,
                                                       size_t size) {
  if (!bytes || size == 0) return nullptr;
  MemoryChunk chunk(bytes, size);
  std::shared_ptr<Surface> image;
  try {
    // Surface reports bytes it cannot decode by throwing, which the catch below turns into null.
    image = std::make_shared<Surface>(&chunk);
  } catch (const std::exception&) {
    return nullptr;
  }
  // An image can also come out empty without a throw, so this is tested apart.
  if (image->empty()) return nullptr;
  return std::make_shared<RasterTileData>(layerId, tile, std::move(image));
}

}  // namespace qel
