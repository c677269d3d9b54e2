// One entry of a bulk download's tile list.
#pragma once

#include <cstdint>

#include "MapEngine/Tile/TileID.h"

namespace qel {

struct TileDownloadItem {
  uint32_t layerId = 0;
  TileID tile;
};

}  // namespace qel
