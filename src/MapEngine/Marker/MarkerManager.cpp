#include "MapEngine/Marker/MarkerManager.h"

#include <algorithm>
#include <limits>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerRenderObjectData.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/PickerManager.h"

namespace qel {

MarkerManager::MarkerManager(MapEngineContext* context)
    : link(std::make_shared<Link>()), engineContext(context), engineHolder(std::make_shared<EngineContextHolder>()) {
  engineHolder->engine = context;
  if (context) observer = context->getRendererObserver();
  link->manager = this;
}

MarkerManager::~MarkerManager() {
  // Waits for any marker call in progress; every later one finds the marker
  // detached. A marker that a host thread still holds loses its render object
  // here, while the engine context it reaches is alive.
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  link->manager = nullptr;
  for (auto& marker : pendingRemovals) marker->detach();
  retirePendingRemovals();
  clearTapEntries();
  drawnMarkers.clear();
  // Markers go in ascending id order.
  std::vector<std::shared_ptr<Marker>> filed;
  for (auto& [id, node] : markersById) filed.push_back(std::move(*node));
  markersById.clear();
  markersByOrder.clear();
  drawOrder.clear();
  for (auto& m : filed) {
    m->detach();
    m.reset();
  }
}

void MarkerManager::requestFrame() {
  if (observer) observer->requestRender();
}

bool MarkerManager::addMarker(std::shared_ptr<Marker> marker) {
  if (!marker) return false;
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  if (!insertMarker(std::move(marker))) return false;
  noteChange();
  dirty = true;
  requestFrame();
  return true;
}

bool MarkerManager::removeMarker(const Marker& marker) { return removeMarkerById(marker.getId()); }

bool MarkerManager::removeMarkerById(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  std::shared_ptr<Marker> marker = takeMarker(id);
  if (!marker) return false;
  // Not tappable from now on, not only from the next frame.
  if (marker->tapSlot >= 0) {
    tapEntries[static_cast<size_t>(marker->tapSlot)].marker = nullptr;
    dropTapDisc(static_cast<size_t>(marker->tapSlot));
    marker->tapSlot = -1;
  }
  // A marker that was never drawn holds nothing on the GL thread (no render
  // object, so no GL objects and no popups): it goes now, so that a paused
  // view whose host keeps replacing markers does not pile them up.
  if (marker->getRenderObject() != nullptr) pendingRemovals.push_back(std::move(marker));
  marker.reset();
  noteChange();
  dirty = true;
  requestFrame();
  return true;
}

std::shared_ptr<Marker> MarkerManager::findMarker(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  auto it = markersById.find(id);
  return it == markersById.end() ? nullptr : *it->second;
}

bool MarkerManager::isDirty() { return dirty.load(); }

void MarkerManager::onMarkerChanged(Marker* marker) {
  if (marker && marker->tapSlot >= 0) dropTapDisc(static_cast<size_t>(marker->tapSlot));
  noteChange();
  // Under the mutex: set once per hand-over rather than exchanged on every change.
  if (!dirty.load(std::memory_order_relaxed)) dirty.store(true, std::memory_order_release);
  requestFrame();
}

bool MarkerManager::insertMarker(std::shared_ptr<Marker> marker) {
  if (!marker || markersById.count(marker->getId())) return false;
  MarkerList& list = markersByOrder[marker->sortKey()];
  list.push_front(marker);
  markersById.emplace(marker->getId(), list.begin());
  drawOrderStale = true;
  return true;
}

std::shared_ptr<Marker> MarkerManager::takeMarker(int32_t id) {
  auto byId = markersById.find(id);
  if (byId == markersById.end()) return nullptr;
  const MarkerList::iterator node = byId->second;
  auto byOrder = markersByOrder.find((*node)->sortKey());
  if (byOrder == markersByOrder.end()) return nullptr;
  std::shared_ptr<Marker> marker = std::move(*node);
  byOrder->second.erase(node);
  if (byOrder->second.empty()) markersByOrder.erase(byOrder);
  markersById.erase(byId);
  drawOrderStale = true;
  return marker;
}

void MarkerManager::clearTapEntries() {
  for (const TapEntry& entry : tapEntries)
    if (entry.marker) entry.marker->tapSlot = -1;
  tapEntries.clear();
  tapCenterX.clear();
  tapCenterY.clear();
  tapReach.clear();
}

void MarkerManager::dropTapDisc(size_t slot) {
  tapEntries[slot].disc = false;
  tapReach[slot] = std::numeric_limits<double>::infinity();
}

void MarkerManager::retirePendingRemovals() {
  if (pendingRemovals.empty()) return;
  drawnMarkers.clear();
  PickerManager* picker = engineContext ? engineContext->getPickerManager() : nullptr;
  for (auto& marker : pendingRemovals) {
    if (picker) picker->removePopupsOf(marker->getId());
    // The render object goes here, on the GL thread: a host call may still hold
    // the marker and drop the last reference on its own thread.
    marker->detach();
  }
  while (!pendingRemovals.empty()) pendingRemovals.pop_back();
}

std::vector<MarkerRenderObjectData*> MarkerManager::collectRenderObjects(ViewContext* view,
                                                                         const MarkerBounds& visibleRect) {
  std::vector<MarkerRenderObjectData*> result;
  collectRenderObjects(view, visibleRect, result);
  return result;
}

void MarkerManager::collectRenderObjects(ViewContext* view, const MarkerBounds& visibleRect,
                                         std::vector<MarkerRenderObjectData*>& result) {
  result.clear();
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  handedOverGeneration = generation.load();
  handedOver = true;
  retirePendingRemovals();
  clearTapEntries();
  drawnMarkers.clear();
  result.reserve(markersById.size());
  drawnMarkers.reserve(markersById.size());
  if (drawOrderStale) {
    drawOrder.clear();
    drawOrder.reserve(markersById.size());
    for (auto key = markersByOrder.rbegin(); key != markersByOrder.rend(); ++key) {
      for (auto it = key->second.rbegin(); it != key->second.rend(); ++it) drawOrder.push_back(it->get());
    }
    drawOrderStale = false;
  }
  const size_t count = drawOrder.size();
  for (size_t i = 0; i < count; ++i) {
    // The markers and what they own lie scattered in memory: fetch ahead,
    // each step reading pointers that an earlier step brought in.
    if (i + 16 < count) {
      const char* ahead = reinterpret_cast<const char*>(drawOrder[i + 16]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
      __builtin_prefetch(ahead + 127);
    }
    if (i + 8 < count) drawOrder[i + 8]->prefetchOwned();
    if (i + 4 < count && drawOrder[i + 4]->isChanged()) {
      if (const MarkerRenderObjectData* ro = drawOrder[i + 4]->getRenderObject()) ro->prefetchSync();
    }
    Marker* m = drawOrder[i];
    if (!m->intersects(visibleRect) || !m->isVisibleAtLevel(view)) continue;
    MarkerRenderObjectData* ro = m->syncRenderObject(view);
    if (!ro) continue;
    result.push_back(ro);
    drawnMarkers.push_back(m);
    if (ro->isTouchable()) {
      TapEntry entry{m, Vector2<double>(0.0, 0.0), 0.0, false};
      entry.disc = m->tapDisc(entry.center, entry.radius);
      m->tapSlot = static_cast<int32_t>(tapEntries.size());
      tapEntries.push_back(entry);
      tapCenterX.push_back(entry.center.x);
      tapCenterY.push_back(entry.center.y);
      // Looser than insideDisc's own bound, so the scan never drops a hit;
      // a disc without a positive radius is hit nowhere.
      const double reach =
          entry.radius > 0.0 ? entry.radius * entry.radius * (1.0 + 1e-9) : -std::numeric_limits<double>::infinity();
      tapReach.push_back(entry.disc ? reach : std::numeric_limits<double>::infinity());
    }
  }
  dirty = false;
}

void MarkerManager::publishScreenRects(const std::vector<ScreenBounds>& rects) {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  const size_t count = std::min(rects.size(), drawnMarkers.size());
  for (size_t i = 0; i < count; ++i) {
    if (i + 8 < count) __builtin_prefetch(drawnMarkers[i + 8], 1);
    drawnMarkers[i]->publishScreenRect(rects[i]);
  }
}

bool MarkerManager::tapHits(const TapEntry& entry, ViewContext* view, int32_t x, int32_t y,
                            const Vector2<double>& world, bool hasWorld) const {
  if (!entry.marker) return false;
  return entry.disc ? hasWorld && insideDisc(world, entry.center, entry.radius) : entry.marker->hitTest(view, x, y);
}

bool MarkerManager::pick(ViewContext* view, int32_t x, int32_t y) {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  // One conversion serves every disc; without it no disc is hit.
  Vector2<double> world(0.0, 0.0);
  const bool hasWorld = view && view->getCameraState().screenToWorld(x, y, world);
  Marker* hit = nullptr;
  // The last drawn is uppermost. Blocks of entries are scanned over the flat
  // arrays; only an entry within its reach (or one the disc cannot answer)
  // goes to the exact test, in the same order.
  constexpr size_t kBlock = 16;
  const double* cx = tapCenterX.data();
  const double* cy = tapCenterY.data();
  const double* reach = tapReach.data();
  const double wx = world.x, wy = world.y;
  for (size_t end = tapEntries.size(); end > 0 && !hit;) {
    const size_t begin = end > kBlock ? end - kBlock : 0;
    bool near = !hasWorld;
    for (size_t i = begin; i < end; ++i) {
      const double dx = wx - cx[i], dy = wy - cy[i];
      near |= !(dx * dx + dy * dy > reach[i]);
    }
    for (size_t i = end; near && i-- > begin;) {
      if (tapHits(tapEntries[i], view, x, y, world, hasWorld)) {
        hit = tapEntries[i].marker;
        break;
      }
    }
    end = begin;
  }
  if (!hit) return false;
  if (!hasWorld) world = Vector2<double>(0.0, 0.0);
  // Held while its listener runs, which may remove it.
  auto filed = markersById.find(hit->getId());
  std::shared_ptr<Marker> keep = filed == markersById.end() ? nullptr : *filed->second;
  hit->onPicked(world, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  return true;
}

void MarkerManager::releaseRenderResources() {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  noteChange();
  retirePendingRemovals();
  for (auto& [id, node] : markersById) (*node)->invalidate();
}

size_t MarkerManager::markerCount() {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  return markersById.size();
}

size_t MarkerManager::pendingRemovalCount() {
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  return pendingRemovals.size();
}

}  // namespace qel
