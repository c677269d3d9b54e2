// Placement of a tile's local coordinate system in Web-Mercator metres.
#pragma once

#include "MapEngine/Tile/TileID.h"

namespace qel {

struct TileGeoFrame {
  TileID tileId;
  double originX = 0;   // west edge
  double originY = 0;   // south edge
  double unitSize = 0;  // metres per tile unit; units 0..16383 span one edge

  // The level must be below 24.
  explicit TileGeoFrame(const TileID& tile);
};

}  // namespace qel
