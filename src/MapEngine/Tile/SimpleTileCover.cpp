/*
 * Lists the map tiles of one level that the camera's ground area touches. update() turns the
 * view's visible bounds into a column and row range; computeTileRange() narrows it and tests the
 * remaining squares until maxTiles is reached. The last level and bounds are kept, so a call with
 * the same values leaves the list as it was. Rows count southward from the north edge, so y is
 * subtracted from the world's half extent.
 */
#include "MapEngine/Tile/SimpleTileCover.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "base/Log.h"

namespace qel {

namespace {

// Whole tiles as an unsigned 32-bit index; negative values give 0.
uint32_t tileIndex(double v) {
  const double f = std::floor(v);
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(f > 0.0)) return 0;
  if (f >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(f);
}

}  // namespace

std::vector<TileID> computeTileRange(Camera& camera, uint8_t level, uint32_t firstColumn, uint32_t firstRow,
                                     uint32_t lastColumn, uint32_t lastRow, uint64_t maxTiles) {
  std::vector<TileID> out;
  if (lastColumn < firstColumn || lastRow < firstRow) {
    logError("SimpleTileCover", "invalid tile range!");
    return out;
  }
  if (level >= kTileSizeLevels) return out;
  const double s = tileSizeTable()[level];
  const double H = kWorldHalfExtent;
  const ViewQuad& ground = camera.getGroundArea();

  // Keep the scan within the ground area's box (one tile of margin for squares
  // that only touch it) and within a fixed window round the centre's tile.
  const Vector2<double>& c = camera.getState().getCenter();
  const uint32_t cc = tileIndex((c.x + H) / s), cr = tileIndex((H - c.y) / s);
  const uint32_t r = SimpleTileCover::kCoverRadius;
  // The window's ends are guarded against 32-bit wrap: a centre column of 10 starts it at 0, one
  // of 100 gives 36 to 164.
  uint32_t c0 = std::max({firstColumn, cc > r ? cc - r : 0u, tileIndex((ground.getMinX() + H) / s - 1.0)});
  uint32_t c1 = std::min({lastColumn, cc < UINT32_MAX - r ? cc + r : UINT32_MAX, tileIndex((ground.getMaxX() + H) / s + 1.0)});
  uint32_t r0 = std::max({firstRow, cr > r ? cr - r : 0u, tileIndex((H - ground.getMaxY()) / s - 1.0)});
  uint32_t r1 = std::min({lastRow, cr < UINT32_MAX - r ? cr + r : UINT32_MAX, tileIndex((H - ground.getMinY()) / s + 1.0)});
  if (c1 < c0 || r1 < r0) return out;

  // The window limits each side to 129 tiles, so at most 16641 are reserved even without a
  // maximum.
  uint64_t count = (uint64_t(r1) - r0 + 1) * (uint64_t(c1) - c0 + 1);
  if (maxTiles != 0) count = std::min(count, maxTiles);
  out.reserve(size_t(count));
  // A 64-bit counter lets the loop end when the last index is 4294967295, where a 32-bit one would
  // wrap to 0.
  for (uint64_t row = r0; row <= r1; ++row) {
    for (uint64_t col = c0; col <= c1; ++col) {
      const double minX = s * double(col) - H;
      const double maxY = H - s * double(row);
      if (ground.intersectsBox(minX, minX + s, maxY, H - s * double(row + 1))) {
        out.emplace_back(level, uint32_t(col), uint32_t(row));
        if (maxTiles != 0 && out.size() >= maxTiles) return out;
      }
    }
  }
  return out;
}

// The inverted box matches no ordinary bounds, so the first update() builds the list even at level
// 0.
SimpleTileCover::SimpleTileCover(uint64_t maxTiles) : maxTiles_(maxTiles), box_{DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX} {}

bool SimpleTileCover::update(const std::shared_ptr<ViewContext>& view) {
  if (!view) return false;
  Camera& camera = view->getCamera();
  const uint8_t L = camera.getState().getTileLevel();
  const double* B = view->getVisibleBounds();
  if (L == level_ && B[0] == box_[0] && B[1] == box_[1] && B[2] == box_[2] && B[3] == box_[3]) return false;
  level_ = L;
  std::copy(B, B + 4, box_);
  if (L >= kTileSizeLevels) {
    tiles_.clear();
    return true;
  }
  const double s = tileSizeTable()[L];
  const double H = kWorldHalfExtent;
  // The bounds come as minX, maxX, maxY, minY, so B[2], the north side, gives the first row.
  tiles_ = computeTileRange(camera, L, tileIndex((B[0] + H) / s), tileIndex((H - B[2]) / s), tileIndex((B[1] + H) / s),
                            tileIndex((H - B[3]) / s), maxTiles_);
  return true;
}

}  // namespace qel
