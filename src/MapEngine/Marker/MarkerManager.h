// The markers of one view: filed in draw order and by id, removed ones kept
// until the GL thread has retired them, handed to the marker renderer once
// per frame and hit-tested on taps. One recursive mutex guards the manager
// and every marker's fields; it is always taken before the image cache's.
// The mutex lives in a link that the manager shares with its markers, so a
// host thread that still holds a marker when the view goes finds the marker
// detached (no manager) instead of a freed one.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "MapEngine/Marker/MarkerBounds.h"
#include "MapEngine/Marker/MarkerOptions.h"
#include "MapEngine/Marker/MarkerStyleCache.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class Marker;
class MarkerRenderObjectData;
class RendererObserverDelegate;
struct EngineContextHolder;
class ViewContext;

class MarkerManager {
 public:
  // What a marker keeps of its manager. `manager` is null once the manager
  // has gone; it is read and written under `mutex`.
  struct Link {
    std::recursive_mutex mutex;
    MarkerManager* manager = nullptr;
  };

  explicit MarkerManager(MapEngineContext* engineContext);
  ~MarkerManager();
  MarkerManager(const MarkerManager&) = delete;
  MarkerManager& operator=(const MarkerManager&) = delete;

  // False when a marker with the same id is already filed.
  bool addMarker(std::shared_ptr<Marker> marker);
  bool removeMarker(const Marker& marker);
  bool removeMarkerById(int32_t id);
  // Empty when no marker has the id.
  std::shared_ptr<Marker> findMarker(int32_t id);
  bool isDirty();
  // A marker changed for the first time since its last synchronisation: the
  // change is counted and a frame asked for (caller holds the mutex).
  void onMarkerChanged(Marker* marker);
  // Any change of a marker, also one already awaiting synchronisation (caller
  // holds the mutex). Every writer holds it, so a plain increment suffices and
  // host calls that change thousands of markers pay no locked instruction here.
  void noteChange() { generation.store(generation.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // GL thread: nothing was added, removed or changed since the last hand-over.
  bool unchangedSinceHandOver() const { return handedOver && generation.load() == handedOverGeneration; }

  // Filing primitives; the caller holds the mutex.
  std::shared_ptr<Marker> takeMarker(int32_t id);
  bool insertMarker(std::shared_ptr<Marker> marker);

  // The frame's hand-over (GL thread): retires removed markers, then
  // synchronises and returns the render objects of the markers in view, by
  // render order ascending, show priority descending, oldest filed first.
  std::vector<MarkerRenderObjectData*> collectRenderObjects(ViewContext* view, const MarkerBounds& visibleRect);
  // The same into `result`, whose storage is kept from frame to frame.
  void collectRenderObjects(ViewContext* view, const MarkerBounds& visibleRect,
                            std::vector<MarkerRenderObjectData*>& result);
  // After the frame's label layout (GL thread): the drawn markers' screen
  // boxes, one per render object of the hand-over in its order, become what
  // host threads read.
  void publishScreenRects(const std::vector<ScreenBounds>& rects);
  // Tap at a screen point: the uppermost touchable drawn marker that is hit.
  bool pick(ViewContext* view, int32_t x, int32_t y);
  // The view's GL objects are gone or rebuilt (GL thread).
  void releaseRenderResources();

  std::recursive_mutex& getMutex() { return link->mutex; }
  const std::shared_ptr<Link>& getLink() const { return link; }
  MapEngineContext* getEngineContext() const { return engineContext; }
  // The engine-context cell shared by the POI objects of this manager's markers.
  const std::shared_ptr<EngineContextHolder>& getEngineHolder() const { return engineHolder; }
  // Styles shared by the point markers; the caller holds the mutex.
  MarkerStyleCache& getStyleCache() { return styleCache; }
  size_t markerCount();
  size_t pendingRemovalCount();

 private:
  using MarkerList = std::list<std::shared_ptr<Marker>>;

  // A touchable marker of the last hand-over, in draw order. A disc keeps its
  // centre and radius as synchronised; a change since then (or another kind)
  // sends the tap to the marker's own test. A removed marker leaves a null.
  struct TapEntry {
    Marker* marker;
    Vector2<double> center;
    double radius;
    bool disc;
  };

  void retirePendingRemovals();
  void requestFrame();
  void clearTapEntries();
  // The tap entry no longer answers by its disc: the scan sends it to the exact test.
  void dropTapDisc(size_t slot);
  // The exact test of one tap entry; `world` is valid only with hasWorld.
  bool tapHits(const TapEntry& entry, ViewContext* view, int32_t x, int32_t y, const Vector2<double>& world,
               bool hasWorld) const;

  std::shared_ptr<Link> link;
  std::map<int32_t, MarkerList::iterator> markersById;
  std::map<MarkerSortKey, MarkerList> markersByOrder;
  // The filed markers in draw order, rebuilt at a hand-over after the filing
  // changed: the hand-over walks it and fetches the markers ahead.
  std::vector<Marker*> drawOrder;
  bool drawOrderStale = true;
  std::vector<std::shared_ptr<Marker>> pendingRemovals;
  std::vector<TapEntry> tapEntries;
  // Beside each tap entry, for a scan over flat arrays: the disc's centre and
  // a bound on the squared distance beyond which it cannot be hit (infinite
  // for an entry that only the exact test can answer).
  std::vector<double> tapCenterX;
  std::vector<double> tapCenterY;
  std::vector<double> tapReach;
  // The markers of the last hand-over, each held by the containers above
  // until the next hand-over retires it.
  std::vector<Marker*> drawnMarkers;
  MapEngineContext* engineContext;
  std::shared_ptr<EngineContextHolder> engineHolder;
  MarkerStyleCache styleCache;
  // The engine context's frame requests, taken once: a change of many markers
  // asks for a frame per marker.
  std::shared_ptr<RendererObserverDelegate> observer;
  // Written under the mutex; the frame reads it without waiting for host calls.
  std::atomic<bool> dirty{false};
  // Counts every change; the hand-over records the count it synchronised.
  std::atomic<uint64_t> generation{0};
  uint64_t handedOverGeneration = 0;
  bool handedOver = false;
};

}  // namespace qel
