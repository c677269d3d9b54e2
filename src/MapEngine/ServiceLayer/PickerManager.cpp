#include "MapEngine/ServiceLayer/PickerManager.h"

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/RendererObserverDelegate.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"

namespace qel {

PickerManager::PickerManager(MapEngineContext* context, std::shared_ptr<ViewContext> view)
    : engineContext(context), viewContext(std::move(view)) {}

PickerManager::~PickerManager() = default;

void PickerManager::setListener(std::shared_ptr<MapViewCallback> l) {
  std::lock_guard<std::mutex> lock(mutex);
  listener = std::move(l);
}

std::shared_ptr<MapViewCallback> PickerManager::getListener() const {
  std::lock_guard<std::mutex> lock(mutex);
  return listener;
}

bool PickerManager::notifyHitListener(int32_t objectId, const Vector2<double>& point, const HitRecord& record) {
  std::shared_ptr<MapViewCallback> l = getListener();
  if (!l) return true;
  bool handled = true;
  l->onHitObject(record.objectType, objectId, record, &handled, point.x, point.y);
  return handled;
}

void PickerManager::showPopup(POIObjectData* object, const HitRecord& record) {
  if (!object) return;
  const Vector2<double>& position = object->getPosition();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!popups.empty() && popups.front().position == position) return;
  }
  bool handled = false;
  if (std::shared_ptr<MapViewCallback> l = getListener()) {
    l->onHitObject(record.objectType, static_cast<int32_t>(object->poiId), record, &handled, position.x, position.y);
  }
  if (handled) addPopup(static_cast<int32_t>(object->poiId), position, record, object->ownerKind == 1);
}

void PickerManager::addPopup(int32_t objectId, const Vector2<double>& point, const HitRecord& record,
                             bool ownedByMarker) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    popups.push_front(Popup{objectId, point, record, ownedByMarker});
  }
  requestRedraw();
}

void PickerManager::removePopupsOf(int32_t markerId) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (popups.empty()) return;
    popups.remove_if([markerId](const Popup& p) { return p.ownedByMarker && p.objectId == markerId; });
  }
  requestRedraw();
}

void PickerManager::removeAllPopups() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (popups.empty()) return;
    popups.clear();
  }
  requestRedraw();
}

void PickerManager::removePopup() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (popups.empty()) return;
    popups.pop_front();
  }
  requestRedraw();
}

size_t PickerManager::popupCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return popups.size();
}

bool PickerManager::hitTestPopups(uint32_t /*x*/, uint32_t /*y*/) { return false; }

void PickerManager::requestRedraw() {
  if (viewContext) viewContext->setNeedsRedraw(true, false);
  if (engineContext) {
    if (auto observer = engineContext->getRendererObserver()) observer->requestRender();
  }
}

}  // namespace qel
