/*
 * Keeps the tiles of one layer from frame to frame and lists the stacks to draw from them.
 * updateTileData walks the tiles of the cover, takes their entries from the retained list or
 * creates them, polls or starts their requests and rebuilds currentTiles; collectDrawStacks then
 * reads that map. For a frame to draw its own tiles, updateTileCover has to come first, then the
 * walk, then the collection. Entries are shared between currentTiles, prefetchTiles and the
 * retained list, so evicting one from the list doesn't destroy a tile that a map still holds.
 */
#include "MapEngine/ServiceLayer/ServiceLayer.h"

#include <algorithm>

#include "MCL/parser/LayerInfo.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"
#include "MapEngine/Tile/ServiceLayerTileReq.h"
#include "MapEngine/Tile/TileCoverStrategy.h"
#include "qel/TileDBMode.h"

namespace qel {

void TileSourceObserverImpl::onRequestFailed() {
  // A failure needs a redraw too: the frame walk is what notes the failure time and later makes
  // the new request.
  if (observer_) observer_->requestRender();
}

void TileSourceObserverImpl::onRequestDone() {
  if (observer_) observer_->requestRender();
}

ServiceLayer::ServiceLayer(MapEngineContext* context, int32_t id, const LayerInfo& layer,
                           std::shared_ptr<TileCoverStrategy> cover)
    : ServiceLayer(context, id, std::move(cover)) {
  version = layer.getVersion();
  layerType = layer.getType();
  layerFlags = layer.getFlags();
}

// A null context is accepted: the observer then holds a null delegate and its callbacks do
// nothing.
ServiceLayer::ServiceLayer(MapEngineContext* context, int32_t id, std::shared_ptr<TileCoverStrategy> cover)
    : layerId(id),
      engineContext(context),
      tileSourceObserver(std::make_shared<TileSourceObserverImpl>(context ? context->getRendererObserver() : nullptr)),
      tileCover(std::move(cover)) {
  retainedIndex.max_load_factor(1.0f);
}

ServiceLayer::~ServiceLayer() = default;

void ServiceLayer::clearTileMap() { currentTiles.clear(); }

// currentTiles keeps its entries, but the next walk looks tiles up in the retained list, misses,
// and requests them all anew. Use refillCache to keep the tiles in view.
void ServiceLayer::clearCache() {
  retained.clear();
  retainedIndex.clear();
}

// Drops what is out of view and keeps the current entries with their data. The new records start
// with lastUsed and failedAt at zero, so a failed tile begins its retry delay again.
void ServiceLayer::refillCache() {
  clearCache();
  for (const auto& it : currentTiles) insertRetained(it.first, it.second);
}

// The hook runs after the cover has changed, and also when the layer has no cover.
void ServiceLayer::updateTileCover(const ViewPtr& view) {
  if (tileCover) tileCover->update(view);
  onTileCoverUpdated(view);
}

void ServiceLayer::onTileCoverUpdated(const ViewPtr&) {}

ServiceLayer::EntryPtr ServiceLayer::lookupRetained(const TileID& tile) {
  auto it = retainedIndex.find(tile);
  if (it == retainedIndex.end()) return nullptr;
  // splice relinks the node without copying it, so the iterator stored in the index stays valid.
  retained.splice(retained.begin(), retained, it->second);
  return it->second->entry;
}

void ServiceLayer::insertRetained(const TileID& tile, const EntryPtr& entry) {
  // A tile may have one record at most. A leftover older node would later be evicted by its tile
  // and take the newer record's index entry with it.
  eraseRetained(tile);
  retained.push_front(Retained{tile, entry, 0, 0});
  retainedIndex[tile] = retained.begin();
}

void ServiceLayer::eraseRetained(const TileID& tile) {
  auto it = retainedIndex.find(tile);
  if (it == retainedIndex.end()) return;
  retained.erase(it->second);
  retainedIndex.erase(it);
}

void ServiceLayer::evictOldest() {
  if (retained.empty()) return;
  // The index goes first because its key is read from the list node that pop_back destroys.
  retainedIndex.erase(retained.back().tile);
  retained.pop_back();
}

// The entry is compared as well as the tile, since a prefetch entry and the retained entry for the
// same tile can be different objects; the time is then left alone.
void ServiceLayer::setLastUsedTime(const EntryPtr& entry, int64_t now) {
  auto it = retainedIndex.find(entry->tileId());
  if (it != retainedIndex.end() && it->second->entry == entry) it->second->lastUsed = now;
}

// The part for current tiles is at least 20, grows by about 5.25 per tile up to 60, and follows 2n
// once that is larger. With p = 0: n = 3 gives 20, n = 10 gives 52, n = 12 gives 60 and n = 40
// gives 80.
size_t ServiceLayer::cacheLimit(size_t n, size_t p) {
  return p + std::max(std::min(5 * n + n / 4, size_t(60)), std::max(2 * n, size_t(20)));
}

// Expects the walk to have just moved current and prefetch tiles to the front. The limit is at
// least 2n + p, so the size loop then reaches just the records that this frame didn't touch.
void ServiceLayer::trimCache(int64_t now) {
  const size_t limit = cacheLimit(currentTiles.size(), prefetchTiles.size());
  while (retained.size() > limit) evictOldest();
  if (!retained.empty()) {
    const Retained& oldest = retained.back();
    // The age test looks at the tail alone and removes at most one record per call. With lastUsed
    // 5000 the record stays at 15000 and goes at 15001.
    if (!oldest.entry->isWanted() && oldest.lastUsed + kRetainedMaxAgeMs < now) evictOldest();
  }
}

void ServiceLayer::installArrivalHandler(const EntryPtr& entry, const ViewPtr& view, bool prefetch) {
  // The view is held weakly so that a waiting tile doesn't keep it alive; prepareStacks gets a
  // null pointer if it is gone by then.
  std::weak_ptr<ViewContext> weakView = view;
  entry->setDataReadyListener([this, weakView, prefetch](const std::shared_ptr<ServiceLayerTileData>& data) {
    if (!data) return;
    auto v = weakView.lock();
    data->attach(this, engineContext);
    data->prepareStacks(v.get());
    if (!prefetch) return;
    // collectDrawStacks reuses visibleStacks unchanged for a tile whose level differs from the
    // cover's, so a prefetched tile needs the list filled before it is ever collected at its own
    // level.
    data->visibleStacks.clear();
    const uint8_t level = data->tileId.level;
    for (auto& stack : data->stacks) {
      if (!stack || skippedInTransition(stack->getRenderKind())) continue;
      // Bit n of viewLevels stands for level n: 0x6000 has bits 13 and 14 set, so a level 14 tile
      // lists the stack and a level 15 tile doesn't. The bound keeps the shift below the width of
      // the word.
      if (level < 32 && (stack->viewLevels >> level) & 1u) data->visibleStacks.push_back(stack.get());
    }
  });
}

// A new entry is retained at once, so the next frame finds the same one, but its request is left
// for the caller to start. A hit may be an entry that prefetching put there.
ServiceLayer::EntryPtr ServiceLayer::getOrCreateTile(const ViewPtr& view, const TileID& tile) {
  if (EntryPtr hit = lookupRetained(tile)) return hit;
  auto entry = std::make_shared<ServiceLayerTileCacheData>(tile);
  installArrivalHandler(entry, view, false);
  insertRetained(tile, entry);
  return entry;
}

// Unlike getOrCreateTile this doesn't retain the entry; updatePrefetchTiles does so when the tile
// has no record yet.
ServiceLayer::EntryPtr ServiceLayer::createPrefetchTile(const ViewPtr& view, const TileID& tile) {
  auto entry = std::make_shared<ServiceLayerTileCacheData>(tile);
  installArrivalHandler(entry, view, true);
  return entry;
}

bool ServiceLayer::skippedInTransition(int32_t kind) {
  return kind == DASH_ROAD || kind == LINE || kind == POINT || kind == BUILDING_2D || kind == BUILDING ||
         kind == ROAD_NAME;
}

// Returns the entry the caller must go on with, either the one passed in or its replacement.
// failedAt of zero means the failure hasn't been noted: noted at 20000, the entry is kept at 24999
// and replaced at 25000.
ServiceLayer::EntryPtr ServiceLayer::retryFailed(const ViewPtr& view, const TileID& tile, const EntryPtr& entry,
                                                 int64_t now) {
  auto it = retainedIndex.find(tile);
  if (it == retainedIndex.end() || it->second->entry != entry) return entry;
  Retained& record = *it->second;
  if (record.failedAt == 0) {
    record.failedAt = now;
    return entry;
  }
  if (now - record.failedAt < kFailedRetryDelayMs) return entry;
  // Without this, getOrCreateTile would find the failed entry again. The new record has failedAt
  // of zero, so a second failure waits the full delay too.
  eraseRetained(tile);
  EntryPtr fresh = getOrCreateTile(view, tile);
  fresh->startRequest(createTileRequest(view, tile));
  return fresh;
}

bool ServiceLayer::updateTileData(const ViewPtr& view, int64_t now) {
  CameraState& camera = view->getCameraState();
  const Vector2<double> origin = camera.getOrigin();
  bool originMoved = false;
  if (origin.x != lastOrigin[0] || origin.y != lastOrigin[1]) {
    lastOrigin[0] = origin.x;
    lastOrigin[1] = origin.y;
    originMoved = true;
  }
  std::map<TileID, EntryPtr> leaving;
  // currentTiles is rebuilt from empty. Tiles found again are removed from leaving, so what
  // remains after the loop has dropped out of the cover.
  leaving.swap(currentTiles);
  const size_t formerSize = leaving.size();
  const int transition = camera.isInMotion() ? 1 : 0;
  int taken = 0;
  bool changed = false;
  static const std::vector<TileID>& kNone = *new std::vector<TileID>();  // outlives the exit handlers
  const std::vector<TileID>& tiles = tileCover ? tileCover->tiles() : kNone;
  for (const TileID& t : tiles) {
    EntryPtr entry = getOrCreateTile(view, t);
    // While the camera moves, polling stops after the first request that ended, and the others
    // wait for later frames. A still camera polls every tile.
    if (transition == 0 || taken < transition) {
      const bool ended = entry->pollRequest();
      changed |= ended;
      taken += ended ? 1 : 0;
    }
    // Read after the poll, so a request that ended just now is handled in this same frame.
    switch (entry->loadState()) {
      case ServiceLayerTileCacheData::kReady:
        if (auto data = entry->getData()) {
          if (originMoved) data->matrixDirty = 1;
          data->updateModelMatrix(view.get());
        }
        break;
      case ServiceLayerTileCacheData::kIdle:
        entry->startRequest(createTileRequest(view, t));
        break;
      case ServiceLayerTileCacheData::kFailed:
        entry = retryFailed(view, t, entry, now);
        break;
      default:
        break;
    }
    // Set after the switch because retryFailed may have replaced the entry.
    entry->setWanted(true);
    currentTiles.emplace(t, entry);
    leaving.erase(t);
  }
  for (auto& it : leaving) {
    it.second->setWanted(false);
    setLastUsedTime(it.second, now);
    // These tiles miss later origin changes while out of the cover, so their matrix is marked now
    // in case they return.
    if (auto data = it.second->getData()) data->matrixDirty = 1;
  }
  changed |= updatePrefetchTiles(view, now);
  // Comes after both walks because the limit depends on the new sizes of currentTiles and
  // prefetchTiles.
  trimCache(now);
  // Going from {A, B} to {A, B, C} leaves nothing behind but changes the size; going to {A, C}
  // keeps the size but leaves B. Both count as a change.
  if (currentTiles.size() != formerSize) return true;
  return changed || !leaving.empty();
}

bool ServiceLayer::updatePrefetchTiles(const ViewPtr& view, int64_t now) {
  bool arrived = false;
  std::map<TileID, EntryPtr> previous;
  previous.swap(prefetchTiles);
  for (const TileID& t : prefetchList) {
    EntryPtr entry;
    auto found = previous.find(t);
    if (found != previous.end()) {
      entry = found->second;
      previous.erase(found);
    } else {
      entry = createPrefetchTile(view, t);
    }
    // Prefetch polling has no limit during camera motion, unlike the walk over the cover.
    arrived |= entry->pollRequest();
    if (entry->loadState() == ServiceLayerTileCacheData::kIdle) entry->startRequest(createTileRequest(view, t));
    if (!lookupRetained(t)) {
      if (auto data = entry->getData()) {
        data->matrixDirty = 1;
      } else if (auto placeholder = entry->getPlaceholderData()) {
        placeholder->matrixDirty = 1;
      }
      // Has to precede setLastUsedTime: a new record has lastUsed of zero and trimCache could take
      // it for an aged one.
      insertRetained(t, entry);
    }
    if (!entry->isWanted()) setLastUsedTime(entry, now);
    prefetchTiles.emplace(t, entry);
  }
  for (auto& it : previous) {
    // What is left in previous is no longer on the list. A tile that is also in view keeps its
    // request.
    if (!it.second->isWanted()) it.second->cancelRequest();
  }
  return arrived;
}

// Appends to out without clearing it. The pointers belong to the tile data, so out must not be
// used after that data is released.
void ServiceLayer::collectDrawStacks(const ViewPtr& view, StackList& out) {
  CameraState& camera = view->getCameraState();
  const bool transition = camera.isInMotion();
  const uint8_t coverLevel = tileCover ? tileCover->level() : 0;
  const uint32_t viewLevel = camera.getLevel();
  VisibleGroupManager* groups = engineContext ? engineContext->getVisibleGroupManager() : nullptr;
  for (auto& it : currentTiles) {
    std::shared_ptr<ServiceLayerTileData> data = it.second->getDataOrPlaceholder();
    if (!data) continue;
    // Such a tile shows the stacks chosen earlier, either when it was last collected at its own
    // level or by the prefetch handler.
    if (data->tileId.level != coverLevel) {
      out.insert(out.end(), data->visibleStacks.begin(), data->visibleStacks.end());
      continue;
    }
    data->visibleStacks.clear();
    for (auto& stack : data->stacks) {
      if (!stack) continue;
      if (transition && skippedInTransition(stack->getRenderKind())) continue;
      if (viewLevel >= 32 || !((stack->viewLevels >> viewLevel) & 1u)) {
        stack->setVisible(false);
        continue;
      }
      bool visible = stack->defaultVisible != 0;
      // The stack's own default goes in with the query and decides alone when there is no group
      // manager.
      if (groups) groups->isStackVisible(stack->nameRef(), visible);
      if (!visible) continue;
      stack->setVisible(true);
      out.push_back(stack.get());
      data->visibleStacks.push_back(stack.get());
    }
  }
}

// Offline mode holds just for layers flagged for it; others fall back as if cache and network were
// asked for. A layer with neither flag thus ends up as network only in both modes.
int32_t ServiceLayer::sourceModeFor(int32_t mode, uint16_t flags) {
  if (mode == kTileDBCacheAndNetwork) return (flags & kLayerDiskCache) ? kTileDBCacheAndNetwork : kTileDBNetworkOnly;
  if (mode == kTileDBOfflineOnly) {
    if (flags & kLayerOffline) return kTileDBOfflineOnly;
    return (flags & kLayerDiskCache) ? kTileDBCacheAndNetwork : kTileDBNetworkOnly;
  }
  return mode;
}

int32_t ServiceLayer::getTileSourceMode(const ViewPtr&) {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  return sourceModeFor(state ? state->tileDBMode : 0, layerFlags);
}

// Copies the render settings at the time of the request, so later changes reach a tile through a
// new request. Without a render state those fields keep their defaults.
std::shared_ptr<ServiceLayerTileFeature> ServiceLayer::createTileFeature(const ViewPtr&) {
  auto feature = std::make_shared<ServiceLayerTileFeature>();
  feature->layerType = static_cast<uint32_t>(layerType);
  feature->layerIndex = layerIndex;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (state) {
    feature->showLandmarks = (state->showLandmark && hasModelLayer) ? 1 : 0;
    feature->roadsOnly = state->showRoadOnly ? 1 : 0;
    feature->buildingShading = state->buildingSettings.getTileFlag() ? 1 : 0;
    feature->buildingHeight = state->buildingSettings.getHeight();
    feature->buildingFilterMode = static_cast<uint32_t>(state->buildingSettings.getFilterMode());
  }
  if (engineContext) {
    feature->configuration = engineContext->getConfiguration();
    feature->styleCache = engineContext->getStyleCache();
  }
  feature->bdaPattern = buildingPatterns;
  return feature;
}

std::shared_ptr<ServiceLayerTileReqBase> ServiceLayer::createTileRequest(const ViewPtr& view, const TileID& tile) {
  const int32_t mode = getTileSourceMode(view);
  auto feature = createTileFeature(view);
  // Passed weakly so that a request outliving the layer doesn't keep the observer alive.
  std::weak_ptr<TileSourceObserver> observer = tileSourceObserver;
  return std::make_shared<ServiceLayerTileReq>(static_cast<uint32_t>(layerId), tile, mode, std::move(feature),
                                               std::move(observer), &ServiceLayerTileDataFactory::createTileData);
}

}  // namespace qel
