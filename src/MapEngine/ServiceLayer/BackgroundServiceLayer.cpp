/*
 * Keeps the map of base-layer tiles to draw and fills gaps while tiles load. onTileCoverUpdated()
 * derives the prefetch list from the cover, updateTileData() rebuilds currentTiles with
 * substitutes for tiles that aren't ready, and collectDrawStacks() turns that map into stacks. A
 * tile can act as a substitute only once collectDrawStacks() has recorded visibleStacks for it.
 * dataTileOf() and drawnLevel() must follow the same level rule, or the cover's own tiles would be
 * drawn from old stack lists.
 */
#include "MapEngine/ServiceLayer/BackgroundServiceLayer.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"
#include "MapEngine/Tile/TileCoverStrategy.h"
#include "MapEngine/Tile/TileZoom.h"

namespace qel {

BackgroundServiceLayer::BackgroundServiceLayer(MapEngineContext* context, int32_t id, const LayerInfo& layer,
                                               std::shared_ptr<TileCoverStrategy> cover, std::shared_ptr<TileZoom> z)
    : ServiceLayer(context, id, layer, std::move(cover)), zoom(std::move(z)) {}

// Level 10, x 13 becomes x 3 at level 8, and x 52 at level 12, the first of four columns there.
TileID BackgroundServiceLayer::tileAtLevel(const TileID& tile, uint8_t level) {
  if (level <= tile.level) {
    const int shift = tile.level - level;
    return TileID(level, tile.x >> shift, tile.y >> shift);
  }
  const int shift = level - tile.level;
  return TileID(level, tile.x << shift, tile.y << shift);
}

void BackgroundServiceLayer::refreshMatrix(const std::shared_ptr<ServiceLayerTileData>& data, const ViewPtr& view,
                                           bool originMoved) {
  if (!data) return;
  if (originMoved) data->matrixDirty = 1;
  data->updateModelMatrix(view.get());
}

void BackgroundServiceLayer::accept(const ViewPtr& view, const TileID& tile, const EntryPtr& entry, bool originMoved,
                                    std::map<TileID, EntryPtr>& leaving) {
  // A tile already in the map keeps its first entry. Erasing it from leaving stops the end of
  // updateTileData() from marking it unwanted.
  if (!currentTiles.emplace(tile, entry).second) return;
  leaving.erase(tile);
  entry->setWanted(true);
  refreshMatrix(entry->getData(), view, originMoved);
}

bool BackgroundServiceLayer::trySubstitute(const ViewPtr& view, const TileID& tile, bool originMoved,
                                           std::map<TileID, EntryPtr>& leaving) {
  EntryPtr entry = lookupRetained(tile);
  if (!entry || entry->loadState() != ServiceLayerTileCacheData::kReady) return false;
  auto data = entry->getData();
  // Without recorded stacks the tile would add nothing to the picture, so it doesn't count as a
  // substitute.
  if (!data || data->visibleStacks.empty()) return false;
  accept(view, tile, entry, originMoved, leaving);
  return true;
}

TileID BackgroundServiceLayer::dataTileOf(const TileID& tile) const {
  if (!zoom || tile.level >= TileZoom::kViewLevels) return tile;
  const uint8_t level = zoom->dataLevel(tile.level);
  // Below the first data level the cover's own tile stays: it stands for many finer tiles.
  return level < tile.level ? tileAtLevel(tile, level) : tile;
}

uint8_t BackgroundServiceLayer::drawnLevel() const {
  const uint8_t coverLevel = tileCover ? tileCover->level() : 0;
  if (!zoom || coverLevel >= TileZoom::kViewLevels) return coverLevel;
  // Cover level 12 with data level 10 draws level 10; cover level 3 with data level 5 stays at 3,
  // as dataTileOf() keeps the cover's tile there.
  return std::min(coverLevel, zoom->dataLevel(coverLevel));
}

bool BackgroundServiceLayer::updateTileData(const ViewPtr& view, int64_t now) {
  CameraState& camera = view->getCameraState();
  const uint8_t coverLevel = tileCover ? tileCover->level() : 0;
  const uint8_t previousLevel = lastCoverLevel;
  if (coverLevel != lastCoverLevel) lastCoverLevel = coverLevel;
  const Vector2<double> origin = camera.getOrigin();
  bool originMoved = false;
  if (origin.x != lastOrigin[0] || origin.y != lastOrigin[1]) {
    lastOrigin[0] = origin.x;
    lastOrigin[1] = origin.y;
    originMoved = true;
  }
  std::map<TileID, EntryPtr> leaving;
  // The former tiles start out as leaving; those the walk takes up again are erased from it.
  leaving.swap(currentTiles);
  const size_t formerSize = leaving.size();
  const bool transition = camera.isInMotion();
  // 0 means no limit. In motion, polling stops for the rest of the walk once one request has
  // ended, which spreads arriving tiles over several calls.
  const int limit = transition ? 1 : 0;
  int taken = 0;
  bool changed = false;
  static const std::vector<TileID>& kNone = *new std::vector<TileID>();  // outlives the exit handlers
  const std::vector<TileID>& tiles = tileCover ? tileCover->tiles() : kNone;
  for (const TileID& coverTile : tiles) {
    // Several cover tiles share one tile of a coarser data level; it is walked once.
    const TileID t = dataTileOf(coverTile);
    if (t.level != coverTile.level && currentTiles.count(t)) continue;
    EntryPtr entry = getOrCreateTile(view, t);
    refreshMatrix(entry->createPlaceholderData(1.0f), view, originMoved);
    if (limit == 0 || taken < limit) {
      const bool ended = entry->pollRequest();
      changed |= ended;
      taken += ended ? 1 : 0;
    }
    if (entry->loadState() == ServiceLayerTileCacheData::kReady) {
      accept(view, t, entry, originMoved, leaving);
      continue;
    }
    if (entry->loadState() == ServiceLayerTileCacheData::kIdle) {
      entry->startRequest(createTileRequest(view, t));
    } else if (entry->loadState() == ServiceLayerTileCacheData::kFailed) {
      entry = retryFailed(view, t, entry, now);
    }
    // A tile that isn't ready goes into the map too, so that its placeholder can be drawn and its
    // entry stays wanted.
    entry->setWanted(true);
    currentTiles.emplace(t, entry);
    leaving.erase(t);
    bool ancestorFound = false;
    if (zoom && t.level < TileZoom::kViewLevels) {
      uint8_t level = t.level;
      // Goes up to four steps coarser, each from the level just found, and ends at the first
      // usable tile.
      for (int tries = 0; tries < 4 && !ancestorFound; ++tries) {
        auto found = zoom->lookup(level, -1);
        if (!found.first || found.second >= TileZoom::kViewLevels) break;
        level = found.second;
        ancestorFound = trySubstitute(view, tileAtLevel(t, level), originMoved, leaving);
      }
      if (!ancestorFound && transition) {
        ancestorFound = trySubstitute(view, tileAtLevel(t, zoom->baseLevel()), originMoved, leaving);
      }
      // Finer tiles are tried unless the cover has just moved to a finer level. Two levels finer
      // means 4 by 4, so 16 look-ups. They may fill the tile just in part and therefore don't set
      // ancestorFound, which leaves the placeholder under them.
      if (!(previousLevel < coverLevel)) {
        auto finer = zoom->lookup(t.level, +1);
        if (finer.first && finer.second > t.level && finer.second - t.level <= 2) {
          const int shift = finer.second - t.level;
          const TileID first = tileAtLevel(t, finer.second);
          for (uint32_t dx = 0; dx < (1u << shift); ++dx)
            for (uint32_t dy = 0; dy < (1u << shift); ++dy)
              trySubstitute(view, TileID(finer.second, first.x + dx, first.y + dy), originMoved, leaving);
        }
      }
    }
    if (ancestorFound) {
      entry->dropPlaceholderData();
    } else {
      // retryFailed() may have put another entry in place, so the placeholder is requested again
      // for the one now in the map.
      refreshMatrix(entry->createPlaceholderData(1.0f), view, originMoved);
    }
  }
  for (auto& it : leaving) {
    it.second->setWanted(false);
    setLastUsedTime(it.second, now);
    // Tiles outside the map miss later origin changes, so the matrix is marked for renewal on
    // their return.
    if (auto data = it.second->getDataOrPlaceholder()) data->matrixDirty = 1;
  }
  changed |= updatePrefetchTiles(view, now);
  trimCache(now);
  // Equal size with nothing leaving means the same set of tiles; equal size with something leaving
  // means that tiles were exchanged.
  if (currentTiles.size() != formerSize) return true;
  return changed || !leaving.empty();
}

// The output holds raw pointers to stacks that the tile data owns, so it is valid only as long as
// that data keeps them.
void BackgroundServiceLayer::collectDrawStacks(const ViewPtr& view, StackList& out) {
  const uint8_t coverLevel = drawnLevel();
  const uint32_t viewLevel = view->getCameraState().getLevel();
  // viewLevels has one bit per level: bit 5 set shows the stack at view level 5. The bound keeps
  // the shift below 32.
  auto shown = [viewLevel](const ServiceLayerStackData& s) { return viewLevel < 32 && ((s.viewLevels >> viewLevel) & 1u); };
  for (auto& it : currentTiles) {
    if (auto data = it.second->getData()) {
      if (data->tileId.level == coverLevel) {
        data->visibleStacks.clear();
        for (auto& stack : data->stacks) {
          if (!stack || !shown(*stack)) continue;
          stack->setVisible(true);
          out.push_back(stack.get());
          data->visibleStacks.push_back(stack.get());
        }
      } else {
        // Substitutes reuse the list from when they were last drawn at their own level; the
        // current view level isn't tested.
        out.insert(out.end(), data->visibleStacks.begin(), data->visibleStacks.end());
      }
    }
    if (auto placeholder = it.second->getPlaceholderData()) {
      for (auto& stack : placeholder->stacks) {
        if (!stack || !shown(*stack)) continue;
        stack->setVisible(true);
        out.push_back(stack.get());
      }
    }
  }
}

void BackgroundServiceLayer::onTileCoverUpdated(const ViewPtr& view) {
  std::set<TileID> set;
  if (zoom) {
    const uint8_t base = zoom->baseLevel();
    const Vector2<double>& centre = view->getCameraState().getCenter();
    // At base level 3 the world is 8 tiles wide, and centre (0, 0) falls in column 4, row 4. Rows
    // count from the top, hence the subtraction of y.
    const double count = std::ldexp(1.0, base), size = 2.0 * kWorldHalfExtent / count;
    const double column = std::floor((centre.x + kWorldHalfExtent) / size);
    const double row = std::floor((kWorldHalfExtent - centre.y) / size);
    // A centre off the world (the host may move it anywhere) lies on no tile.
    if (column >= 0 && row >= 0 && column < count && row < count) {
      set.insert(TileID(base, uint32_t(column), uint32_t(row)));
    }
    const uint8_t coverLevel = tileCover ? tileCover->level() : 0;
    if (coverLevel < TileZoom::kViewLevels) {
      auto coarse = zoom->lookup(coverLevel, -2);
      if (coarse.first && tileCover) {
        for (const TileID& t : tileCover->tiles()) {
          // The level test keeps tileAtLevel() from going to a descendant. Neighbouring cover
          // tiles share ancestors, and the set holds each once.
          if (coarse.second <= t.level) set.insert(tileAtLevel(t, coarse.second));
        }
      }
    }
  }
  prefetchList.assign(set.begin(), set.end());
}

}  // namespace qel
