/*
 * Holds one process-wide mode in an atomic, so threads can read or replace it without a lock.
 */
#include "MapEngine/Tile/TileSourceDefault.h"

#include <atomic>

#include "qel/TileDBMode.h"

namespace qel {

namespace {
std::atomic<int32_t> gDefaultMode{kTileDBCacheAndNetwork};
}  // namespace

int32_t defaultTileSourceMode() { return gDefaultMode.load(); }

void setDefaultTileSourceMode(int32_t mode) { gDefaultMode.store(mode); }

}  // namespace qel
