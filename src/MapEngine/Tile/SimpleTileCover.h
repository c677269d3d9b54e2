// The tiles of the camera's tile level whose squares meet the visible ground area.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/Tile/TileCoverStrategy.h"

namespace qel {

class Camera;

// Tiles listed in row-major order from the north-west corner of the range.
// The scan never looks further than kCoverRadius tiles from the tile that holds
// the camera's centre, so a view near the horizon cannot ask for an unbounded
// number of tiles; with a ground area that was never set nothing is listed.
std::vector<TileID> computeTileRange(Camera& camera, uint8_t level, uint32_t firstColumn, uint32_t firstRow,
                                     uint32_t lastColumn, uint32_t lastRow, uint64_t maxTiles);

class SimpleTileCover : public TileCoverStrategy {
 public:
  static constexpr uint32_t kCoverRadius = 64;

  // maxTiles 0 lists every tile that meets the ground area.
  explicit SimpleTileCover(uint64_t maxTiles = 0);
  ~SimpleTileCover() override = default;

  bool update(const std::shared_ptr<ViewContext>& view) override;
  const std::vector<TileID>& tiles() const override { return tiles_; }
  uint8_t level() const override { return level_; }

 protected:
  uint64_t maxTiles_;
  std::vector<TileID> tiles_;
  double box_[4];
  uint8_t level_ = 0;
};

}  // namespace qel
