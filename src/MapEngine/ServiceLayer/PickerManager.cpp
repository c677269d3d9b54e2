/*
 * Reports taps to the host's listener and keeps the callout popups that those taps open. A POI or
 * marker tap enters through showPopup; if the listener marks it handled, addPopup starts closing
 * the older popups and puts the new one at the front. In a frame preparePopups must run before
 * drawPopups: it collects the popups inside the ground area in visiblePopups, and drawPopups draws
 * that set, empties it and takes removed popups off the list. One mutex guards the listener and
 * the lists, and host callbacks and releaseGL run after it is unlocked.
 */
#include "MapEngine/ServiceLayer/PickerManager.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/COPopupObjectData.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/PoiOwnerKind.h"

namespace qel {

PickerManager::PickerManager(MapEngineContext* context, std::shared_ptr<ViewContext> view)
    : engineContext(context), viewContext(std::move(view)) {}

PickerManager::~PickerManager() {
  popups.clear();
  released.clear();
}

void PickerManager::setListener(std::shared_ptr<MapViewCallback> l) {
  std::lock_guard<std::mutex> lock(mutex);
  listener = std::move(l);
}

// Returns a copy of the pointer, so the listener stays alive through a callback even if
// setListener replaces it meanwhile.
std::shared_ptr<MapViewCallback> PickerManager::getListener() const {
  std::lock_guard<std::mutex> lock(mutex);
  return listener;
}

void PickerManager::notifyHitListener(int32_t objectId, const Vector2<double>& point, const HitRecord& record) {
  std::shared_ptr<MapViewCallback> l = getListener();
  if (!l) return;
  bool handled = true;
  l->onHitObject(record.objectType, objectId, record, &handled, point.x, point.y);
}

bool PickerManager::notifyHitListener(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled,
                                      const Vector2<double>& point) {
  std::shared_ptr<MapViewCallback> l = getListener();
  if (!l) return false;
  l->onHitObject(objectType, objectId, record, handled, point.x, point.y);
  return true;
}

void PickerManager::showPopup(POIObjectData* object, const HitRecord& record) {
  if (!object) return;
  const Vector2<double>& position = object->getPosition();
  {
    // The lock ends with this block because getListener below locks the same non-recursive mutex.
    // The front popup alone is compared, and by exact coordinates.
    std::lock_guard<std::mutex> lock(mutex);
    if (!popups.empty()) {
      const Vector2<double>& front = popups.front()->worldPosition();
      if (front.x == position.x && front.y == position.y) return;
    }
  }
  // Starts false, so without a listener, or with one that leaves the flag alone, no popup opens.
  bool handled = false;
  if (std::shared_ptr<MapViewCallback> l = getListener()) {
    l->onHitObject(record.objectType, static_cast<int32_t>(object->poiId), record, &handled, position.x, position.y);
  }
  if (handled) addPopup(static_cast<int32_t>(object->poiId), position, record, object->ownerKind == kPoiOwnerMarker);
}

// Returns whether the list had entries, not whether the filter matched one. Closed popups stay
// listed until drawPopups finds them removed. The filter runs under the lock, so it must not call
// methods that lock.
template <typename Filter>
bool PickerManager::closeWhere(Filter filter) {
  std::lock_guard<std::mutex> lock(mutex);
  if (popups.empty()) return false;
  for (auto& popup : popups) {
    if (filter(*popup)) popup->close();
  }
  return true;
}

void PickerManager::addPopup(int32_t objectId, const Vector2<double>& point, const HitRecord& record,
                             bool ownedByMarker) {
  if (closeWhere([](const COPopupObjectData&) { return true; })) requestRedraw();
  std::shared_ptr<const STYLE_INFO> style;
  if (engineContext) {
    if (std::shared_ptr<QELStyleCache> styles = engineContext->getStyleCache()) style = styles->getPopupStyle();
  }
  auto popup = std::make_unique<COPopupObjectData>(engineContext);
  popup->objectId = objectId;
  popup->setText(record);
  popup->setPosition(point);
  popup->setLabelStyle(std::move(style));
  popup->setOffset(0, 0);
  popup->setObjectType(record.objectType);
  popup->setRecord(record);
  popup->ownedByMarker = ownedByMarker ? 1 : 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    popups.push_front(std::move(popup));
  }
  requestRedraw();
}

void PickerManager::closePopups() {
  if (closeWhere([](const COPopupObjectData&) { return true; })) requestRedraw();
}

void PickerManager::removePopupsOf(int32_t markerId) {
  // The owner flag is tested as well as the id, since a map POI may carry the same number as a
  // marker.
  if (closeWhere([markerId](const COPopupObjectData& p) { return p.ownedByMarker && p.objectId == markerId; }))
    requestRedraw();
}

void PickerManager::clearPopups() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Textures may only be deleted on the GL thread: the popups wait in
    // `released` for the next drawPopups.
    for (auto& popup : popups) popup->markRemoved();
    // splice moves the list nodes and leaves popups empty. visiblePopups must be emptied under the
    // same lock, since its raw pointers would dangle once drawPopups destroys the released popups.
    released.splice(released.end(), popups);
    visiblePopups.clear();
  }
  requestRedraw();
}

bool PickerManager::hitTestPopups(uint32_t x, uint32_t y) {
  HitRecord record;
  int32_t objectType = 0, objectId = 0;
  Vector2<double> world;
  std::shared_ptr<MapViewCallback> l;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (popups.empty()) return false;
    COPopupObjectData& front = *popups.front();
    if (!front.hitTest(static_cast<float>(x), static_cast<float>(y))) return false;
    l = listener;
    // A hit counts as consumed even when nobody listens. With a listener, the fields are copied
    // here because the popup may be gone once the lock is released.
    if (!l) return true;
    record = front.record();
    objectType = front.objectType;
    objectId = front.objectId;
    world = front.worldPosition();
  }
  l->onHitCalloutPopup(objectType, objectId, record, world.x, world.y);
  return true;
}

void PickerManager::preparePopups(ViewContext* view, int64_t time) {
  if (!view) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (popups.empty()) return;
  visiblePopups.clear();
  const ViewQuad& area = view->getCamera().getGroundArea();
  for (auto& popup : popups) {
    if (area.containsPoint(popup->worldPosition())) {
      popup->prepare(view, time);
      visiblePopups.push_back(popup.get());
    } else {
      popup->dropIfClosing();
    }
  }
}

void PickerManager::drawPopups(ViewContext* view) {
  PopupList finished;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Done before the view is checked, so popups from clearPopups are released even when there is
    // nothing to draw.
    finished.splice(finished.end(), released);
    if (view && !popups.empty() && !visiblePopups.empty()) {
      view->pushScreenMatrices();
      view->uploadMVPMatrix();
      for (COPopupObjectData* popup : visiblePopups) popup->draw(view);
      view->popScreenMatrices();
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Removal comes after the draw loop, because visiblePopups points to the popups this list
    // owns.
    for (auto it = popups.begin(); it != popups.end();) {
      if ((*it)->isRemoved()) {
        finished.push_back(std::move(*it));
        it = popups.erase(it);
      } else {
        ++it;
      }
    }
    visiblePopups.clear();
  }
  // GL objects go first; the popups themselves are destroyed when finished leaves scope.
  for (auto& popup : finished) popup->releaseGL();
}

void PickerManager::releaseGLResources() {
  PopupList all;
  {
    std::lock_guard<std::mutex> lock(mutex);
    all.splice(all.end(), popups);
    all.splice(all.end(), released);
    visiblePopups.clear();
  }
  for (auto& popup : all) popup->releaseGL();
}

size_t PickerManager::popupCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return popups.size();
}

size_t PickerManager::closingPopupCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  size_t n = 0;
  for (const auto& popup : popups) n += popup->isClosing() ? 1 : 0;
  return n;
}

COPopupObjectData* PickerManager::mostRecentPopup() {
  std::lock_guard<std::mutex> lock(mutex);
  return popups.empty() ? nullptr : popups.front().get();
}

// The methods of this class call it after their lock has ended, so the observer may call back into
// this object without a deadlock.
void PickerManager::requestRedraw() {
  if (viewContext) viewContext->setNeedsRedraw(true, false);
  if (engineContext) {
    if (auto observer = engineContext->getRendererObserver()) observer->requestRender();
  }
}

}  // namespace qel
