/*
 * Derives the database key, the printable name and the edge length of map tiles.
 */
#include "MapEngine/Tile/TileID.h"

#include <cmath>
#include <cstdio>

namespace qel {

// Level 3, column 5, row 7 gives 30000000500000007.
int64_t tileDiskKey(const TileID& tile) {
  // Unsigned arithmetic: the terms are zero-extended and may wrap for huge x.
  uint64_t key = uint64_t(tile.level) * 10000000000000000ull + uint64_t(tile.x) * 100000000ull + uint64_t(tile.y);
  return static_cast<int64_t>(key);
}

std::string tileIdToString(const TileID& tile) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%u/%u/%u", unsigned(tile.level), unsigned(tile.x), unsigned(tile.y));
  return buf;
}

const double* tileSizeTable() {
  struct Table {
    double v[kTileSizeLevels];
    Table() {
      // Level 0 divides by one half and gives the whole world's width; each further level halves
      // it.
      for (int l = 0; l < kTileSizeLevels; ++l) v[l] = kWorldHalfExtent / std::ldexp(1.0, l - 1);
    }
  };
  static const Table table;
  return table.v;
}

}  // namespace qel
