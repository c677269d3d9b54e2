// A tile grid over the integer converter world (units of 2^-19 degree) with six levels.
#pragma once

#include <cstdint>

#include "qel/Vector2.h"

namespace qel {

class CCoordBase {
 public:
  CCoordBase();
  explicit CCoordBase(int32_t level);
  CCoordBase(int32_t level, const Vector2<int32_t>& tile);
  virtual ~CCoordBase();

  // False above level 5 (or below 0); the current level succeeds without change.
  virtual bool setLevel(int32_t level);
  // False for an index outside 0..the level's largest index.
  virtual bool setTile(const Vector2<int32_t>& tile);
  virtual bool setTile(int32_t x, int32_t y);

  int32_t getLevel() const { return level_; }
  Vector2<int32_t> getTile() const { return {tileX_, tileY_}; }
  Vector2<int32_t> getTileOrigin() const { return {originX_, originY_}; }
  int32_t getUnit() const { return unit_; }
  int32_t tileSize() const { return tileSize_; }

  // Process-wide level tables; the setters do nothing while the tables are locked.
  static void setTablesLocked(bool locked);
  static void setTileSizes(const int32_t sizes[6]);
  // Stores each value shifted right by 11 (tile size / 2048).
  static void setUnits(const int32_t values[6]);
  static void setMaxTileIndices(const int32_t indices[6]);
  static int32_t getTileSize(int32_t level);
  static int32_t getMaxTileIndex(int32_t level);  // 0 beyond level 5
  static int32_t getFirstTileSize();

 protected:
  void copyLevelValues();

  int32_t level_ = 4;
  int32_t tileX_ = 0;
  int32_t tileY_ = 0;
  int32_t tileSize_ = 0;
  int32_t unit_ = 0;
  int32_t maxTileIndex_ = 0;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
};

}  // namespace qel
