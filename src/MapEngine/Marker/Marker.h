// The application-side model of one map marker: its options, kind, id, world
// bounds and a changed flag. Owned by a MarkerManager, whose recursive mutex
// guards every field; mirrored on the GL thread by one render object that
// the marker creates lazily. The marker shares the mutex with its manager, so
// it stays usable (detached, without manager) when the manager goes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "MapEngine/Marker/MarkerBounds.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MarkerOptions.h"
#include "MapEngine/Marker/MarkerRenderObjectData.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class ViewContext;

class Marker {
 public:
  static constexpr int32_t kPoint = 1;
  static constexpr int32_t kGround = 2;
  static constexpr int32_t kPolyline = 3;
  static constexpr int32_t kPolygon = 4;
  static constexpr int32_t kCircle = 5;
  static constexpr int32_t kRouteLine = 6;
  static constexpr int32_t kPopup = 7;
  static constexpr int32_t kLocation = 8;
  static constexpr int32_t kMask = 9;

  Marker(MarkerManager* manager, int32_t kind, std::unique_ptr<MarkerOptions> options);
  virtual ~Marker();
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;

  // Releases the render object's GL objects and marks the marker changed.
  virtual void invalidate();
  virtual bool hitTest(ViewContext* view, int32_t x, int32_t y);
  // A marker hit strictly inside a world disc reports the disc, so that a tap
  // tests it against a point converted once; the others return false.
  virtual bool tapDisc(Vector2<double>& center, double& radius) const;
  virtual void onPicked(const Vector2<double>& worldPoint, uint16_t screenX, uint16_t screenY);
  // Edges count as overlapping.
  virtual bool intersects(const MarkerBounds& rect) const;
  virtual bool isVisibleAtLevel(ViewContext* view) const;
  // The box the GL thread published after the last layout that drew it.
  virtual ScreenBounds getScreenRect() const;
  virtual std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view);

  MapEngineContext* getEngineContext() const;
  // Null once the manager has gone; read it under getMutex().
  MarkerManager* getManager() const { return link->manager; }
  std::recursive_mutex& getMutex() const { return link->mutex; }
  // The manager is going (caller holds the mutex): GL objects and the render
  // object go now, while what they reach still exists.
  void detach();
  // GL thread, under the mutex: the render object's box becomes the marker's.
  void publishScreenRect();
  // The same with the box the frame's layout read from the render object.
  void publishScreenRect(const ScreenBounds& rect) { screenRect = rect; }
  // Asks for the memory the hand-over reads next of the marker's options and
  // render object (a marker's own fields already fetched).
  void prefetchOwned() const;
  // Caller holds the manager mutex.
  void notifyChanged();
  MarkerRenderObjectData* syncRenderObject(ViewContext* view);
  // The marker's place in its manager's tap array, -1 when it has none
  // (caller holds the mutex).
  int32_t tapSlot = -1;
  MarkerSortKey sortKey() const { return MarkerSortKey{-options->renderOrder, options->showPriority}; }

  void setTouchable(bool value);
  void setVisible(bool value);
  void setViewLevel(uint8_t minLevel, uint8_t maxLevel);
  void setShowPriority(float value);
  void setRenderOrder(int32_t value);

  int32_t getId() const { return id; }
  int32_t getKind() const { return kind; }
  bool isChanged() const { return changed; }
  const MarkerOptions& getOptions() const { return *options; }
  MarkerRenderObjectData* getRenderObject() const { return renderObject.get(); }
  const MarkerBounds& getBounds() const { return bounds; }

  // The value the next marker of the process gets (the first is 1).
  static int32_t peekNextId() { return nextId.load(); }

 protected:
  std::recursive_mutex& mutex() const;
  MarkerOptions& mutableOptions() { return *options; }
  template <typename T>
  T& optionsAs() { return static_cast<T&>(*options); }
  template <typename T>
  const T& optionsAs() const { return static_cast<const T&>(*options); }
  void setBounds(const MarkerBounds& b) { bounds = b; }
  // For kinds whose render object must go before their own members.
  void destroyRenderObject() { renderObject.reset(); }

 private:
  // Takes the marker out of its manager, applies the change and files it again.
  template <typename Apply>
  void refile(Apply apply);

  static std::atomic<int32_t> nextId;

  std::shared_ptr<MarkerManager::Link> link;
  int32_t kind;
  int32_t id;
  std::unique_ptr<MarkerOptions> options;
  MarkerBounds bounds;
  std::unique_ptr<MarkerRenderObjectData> renderObject;
  ScreenBounds screenRect = MarkerRenderObjectData::noScreenRect();
  bool changed = false;
};

}  // namespace qel
