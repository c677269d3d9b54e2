// Identity of one map tile: level, column and row of the Web-Mercator grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel {

struct TileID {
  uint8_t level = 0;
  uint32_t x = 0;  // column, eastward from the west edge of the world
  uint32_t y = 0;  // row, southward from the north edge of the world

  constexpr TileID() = default;
  constexpr TileID(uint8_t l, uint32_t tx, uint32_t ty) : level(l), x(tx), y(ty) {}

  constexpr bool operator==(const TileID& o) const { return level == o.level && x == o.x && y == o.y; }
  constexpr bool operator!=(const TileID& o) const { return !(*this == o); }
  // By level, then column, then row.
  constexpr bool operator<(const TileID& o) const {
    if (level != o.level) return level < o.level;
    if (x != o.x) return x < o.x;
    return y < o.y;
  }

  // ((level x 31 + x) x 31 + y) + 17 x 31^3, wrapping in 64 bits.
  constexpr uint64_t hash() const {
    return (uint64_t(level) * 31u + uint64_t(x)) * 31u + uint64_t(y) + 506447u;
  }
};

// level x 10^16 + x x 10^8 + y: the row key of every tile database.
int64_t tileDiskKey(const TileID& tile);

// "level/x/y" in unsigned decimal.
std::string tileIdToString(const TileID& tile);

// Edge length in metres of a tile of each level 0..23.
const double* tileSizeTable();
constexpr int kTileSizeLevels = 24;
constexpr double kWorldHalfExtent = 20037508.342789244;

}  // namespace qel

template <>
struct std::hash<qel::TileID> {
  size_t operator()(const qel::TileID& t) const noexcept { return static_cast<size_t>(t.hash()); }
};
