// Which stores the engine's tile requests may use.
#pragma once

#include <cstdint>

namespace qel {

enum TileDBMode : int32_t {
  kTileDBNetworkOnly = 0,
  kTileDBCacheAndNetwork = 1,
  kTileDBOfflineOnly = 2,
};

}  // namespace qel
