/*
 * Turns a tile index at one of six levels into the tile's origin. Shared tables hold the tile
 * size, unit and highest index of each level, and an instance copies the values of its own level.
 * Table changes are silently dropped while the lock is set, and an existing instance keeps its
 * copies until a change of level or tile reads the tables again.
 */
#include "base/coord/CCoordBase.h"

#include <algorithm>

namespace qel {
namespace {

// With these values, tile size times highest index is 134217728 at each level, so origins fit
// int32_t.
int32_t gTileSizes[6] = {4194304, 2097152, 262144, 65536, 16384, 8192};
int32_t gUnits[6] = {2048, 1024, 128, 32, 8, 4};
int32_t gMaxIndices[6] = {32, 64, 512, 2048, 8192, 16384};
unsigned char gLocked = 0;

bool validLevel(int32_t level) { return level >= 0 && level <= 5; }

}  // namespace

CCoordBase::CCoordBase() { copyLevelValues(); }

CCoordBase::CCoordBase(int32_t level) {
  // An invalid level becomes 4 here, whereas setLevel refuses it.
  level_ = validLevel(level) ? level : 4;
  copyLevelValues();
}

CCoordBase::CCoordBase(int32_t level, const Vector2<int32_t>& tile) : CCoordBase(level) {
  CCoordBase::setTile(tile.x, tile.y);
}

CCoordBase::~CCoordBase() = default;

void CCoordBase::copyLevelValues() {
  tileSize_ = gTileSizes[level_];
  unit_ = gUnits[level_];
  maxTileIndex_ = gMaxIndices[level_];
}

bool CCoordBase::setLevel(int32_t level) {
  if (!validLevel(level)) return false;
  if (level == level_) return true;
  level_ = level;
  // A tile index belongs to its level, so a new level starts again at tile 0, 0.
  tileX_ = tileY_ = 0;
  originX_ = originY_ = 0;
  copyLevelValues();
  return true;
}

bool CCoordBase::setTile(const Vector2<int32_t>& tile) { return setTile(tile.x, tile.y); }

bool CCoordBase::setTile(int32_t x, int32_t y) {
  if (x == tileX_ && y == tileY_) return true;
  if (x < 0 || y < 0 || x > gMaxIndices[level_] || y > gMaxIndices[level_]) return false;
  tileX_ = x;
  tileY_ = y;
  copyLevelValues();
  // At level 4 with the initial tables, x = 3 gives 3 * 16384 = 49152.
  originX_ = x * tileSize_;
  originY_ = y * tileSize_;
  return true;
}

void CCoordBase::setTablesLocked(bool locked) { gLocked = locked ? 1 : 0; }

void CCoordBase::setTileSizes(const int32_t sizes[6]) {
  if (gLocked) return;
  std::copy(sizes, sizes + 6, gTileSizes);
}

void CCoordBase::setUnits(const int32_t values[6]) {
  if (gLocked) return;
  // Divides by 2048, so an input of 65536 is stored as 32.
  for (int i = 0; i < 6; ++i) gUnits[i] = values[i] >> 11;
}

void CCoordBase::setMaxTileIndices(const int32_t indices[6]) {
  if (gLocked) return;
  std::copy(indices, indices + 6, gMaxIndices);
}

int32_t CCoordBase::getTileSize(int32_t level) { return validLevel(level) ? gTileSizes[level] : 0; }

int32_t CCoordBase::getMaxTileIndex(int32_t level) { return validLevel(level) ? gMaxIndices[level] : 0; }

int32_t CCoordBase::getFirstTileSize() { return gTileSizes[0]; }

}  // namespace qel
