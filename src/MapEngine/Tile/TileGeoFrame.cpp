#include "MapEngine/Tile/TileGeoFrame.h"

namespace qel {

TileGeoFrame::TileGeoFrame(const TileID& tile) : tileId(tile) {
  const double size = tileSizeTable()[tile.level < kTileSizeLevels ? tile.level : kTileSizeLevels - 1];
  originX = size * double(tile.x) - kWorldHalfExtent;
  // Row y counts from the north edge, so the south edge is one row further.
  originY = kWorldHalfExtent - size * double(uint32_t(tile.y + 1u));
  unitSize = size / 16383.0;
}

}  // namespace qel
