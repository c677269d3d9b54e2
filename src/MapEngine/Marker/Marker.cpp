/*
 * Holds the state and change tracking of a marker: options edited through setters, a render object
 * made on demand, and a changed flag between them. A setter locks the link's mutex, ignores an
 * equal value, stores a new one and calls notifyChanged, which tells the manager. Later
 * syncRenderObject brings the render object up to date with the marker and clears the flag. The
 * versions of createRenderObject, hitTest and tapDisc given here yield no object and no hit.
 */
#include "MapEngine/Marker/Marker.h"

#include <algorithm>
#include <cfloat>
#include <mutex>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/HitObjectType.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "qel/HitRecord.h"

namespace qel {

std::atomic<int32_t> Marker::nextId{1};

// Without a manager the marker gets a link of its own, so mutex() still has one to return. Null
// options become defaults, since the setters dereference them unchecked.
Marker::Marker(MarkerManager* m, int32_t k, std::unique_ptr<MarkerOptions> o)
    : link(m ? m->getLink() : std::make_shared<MarkerManager::Link>()),
      kind(k),
      id(nextId.fetch_add(1)),
      options(std::move(o)),
      bounds(MarkerBounds::empty()) {
  if (!options) options = std::make_unique<MarkerOptions>();
}

Marker::~Marker() = default;

std::recursive_mutex& Marker::mutex() const { return link->mutex; }

MapEngineContext* Marker::getEngineContext() const {
  return link->manager ? link->manager->getEngineContext() : nullptr;
}

void Marker::invalidate() {
  if (renderObject) renderObject->releaseGL();
  publishScreenRect();
  notifyChanged();
}

void Marker::detach() {
  if (renderObject) renderObject->releaseGL();
  renderObject.reset();
  screenRect = MarkerRenderObjectData::noScreenRect();
}

void Marker::publishScreenRect() {
  screenRect = renderObject ? renderObject->getScreenRect() : MarkerRenderObjectData::noScreenRect();
}

void Marker::prefetchOwned() const {
  // A changed marker's synchronisation reads the first lines of its options
  // and of its render object; the others only the options' first line.
  const char* o = reinterpret_cast<const char*>(options.get());
  __builtin_prefetch(o);
  if (!changed) return;
  // Byte offsets 64 and 128. A prefetch is only a hint and does not fault, so the object may be
  // shorter.
  for (int line = 1; line < 3; ++line) __builtin_prefetch(o + 64 * line);
  if (const MarkerRenderObjectData* ro = renderObject.get()) {
    for (int line = 0; line < 4; ++line) __builtin_prefetch(reinterpret_cast<const char*>(ro) + 64 * line);
  }
}

bool Marker::hitTest(ViewContext*, int32_t, int32_t) { return false; }

bool Marker::tapDisc(Vector2<double>&, double&) const { return false; }

void Marker::onPicked(const Vector2<double>& worldPoint, uint16_t, uint16_t) {
  HitRecord record;
  record.objectType = kHitObjectMarker;
  record.properties["objectId"] = PropertyValue(static_cast<int32_t>(id));
  MapEngineContext* context = getEngineContext();
  if (PickerManager* picker = context ? context->getPickerManager() : nullptr)
    picker->notifyHitListener(id, worldPoint, record);
}

bool Marker::intersects(const MarkerBounds& r) const {
  // Touching edges count: [0, 10] and [10, 20] overlap by 0, which passes.
  return std::min(bounds.maxX, r.maxX) - std::max(bounds.minX, r.minX) >= 0.0 &&
         std::min(bounds.maxY, r.maxY) - std::max(bounds.minY, r.minY) >= 0.0;
}

bool Marker::isVisibleAtLevel(ViewContext* view) const {
  if (!options->visible) return false;
  if (!view) return true;
  const uint8_t level = view->getCameraState().getLevel();
  // Both ends are included: with 5 to 10, level 10 shows and 11 does not.
  return options->minViewLevel <= level && level <= options->maxViewLevel;
}

ScreenBounds Marker::getScreenRect() const { return screenRect; }

std::unique_ptr<MarkerRenderObjectData> Marker::createRenderObject(ViewContext*) { return nullptr; }

void Marker::notifyChanged() {
  MarkerManager* manager = link->manager;
  // Counted even while an earlier change awaits synchronisation: a kept frame must not survive it.
  if (changed) {
    if (manager) manager->noteChange();
    return;
  }
  // Reached on the first change since the last synchronisation; later ones take the branch above
  // until syncRenderObject clears the flag.
  if (manager) manager->onMarkerChanged(this);
  changed = true;
}

MarkerRenderObjectData* Marker::syncRenderObject(ViewContext* view) {
  if (!renderObject) {
    renderObject = createRenderObject(view);
    if (renderObject) renderObject->synchronize(*this);
  } else if (changed) {
    renderObject->synchronize(*this);
  }
  // Cleared even when no object was made; otherwise the next change would not reach
  // onMarkerChanged.
  changed = false;
  return renderObject.get();
}

void Marker::setTouchable(bool value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (options->touchable == value) return;
  options->touchable = value;
  notifyChanged();
}

void Marker::setVisible(bool value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (options->visible == value) return;
  options->visible = value;
  notifyChanged();
}

void Marker::setViewLevel(uint8_t minLevel, uint8_t maxLevel) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (options->minViewLevel == minLevel && options->maxViewLevel == maxLevel) return;
  options->minViewLevel = minLevel;
  options->maxViewLevel = maxLevel;
  notifyChanged();
}

template <typename Apply>
void Marker::refile(Apply apply) {
  // The old key finds the marker; it goes back under the new one.
  MarkerManager* manager = link->manager;
  // The options must change while the marker is out of the manager, because the key it is filed
  // under depends on them. self keeps it alive meanwhile; when it is null, the marker is not
  // inserted, only changed and announced.
  std::shared_ptr<Marker> self = manager ? manager->takeMarker(id) : nullptr;
  apply();
  if (self) manager->insertMarker(self);
  notifyChanged();
}

void Marker::setShowPriority(float value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // A NaN never compares equal, so it always counts as a change.
  if (options->showPriority == value) return;
  // The lock is held through the whole move, so other holders of this mutex never find the marker
  // missing.
  refile([&] { options->showPriority = value; });
}

void Marker::setRenderOrder(int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (options->renderOrder == value) return;
  refile([&] { options->renderOrder = value; });
}

}  // namespace qel
