#include "MapEngine/ServiceLayer/PickerManager.h"

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/RendererObserverDelegate.h"
#include "MapEngine/MapViewEngine/ViewContext.h"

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
  int32_t objectId = 0;
  auto it = record.properties.find("objectId");
  if (it != record.properties.end() && it->second.index() == kPropertyInt32) objectId = std::get<int32_t>(it->second);
  std::shared_ptr<MapViewCallback> l = getListener();
  if (!l) return;
  bool handled = false;
  const Vector2<double> point{0.0, 0.0};
  l->onHitObject(record.objectType, objectId, record, &handled, point.x, point.y);
  if (handled) addPopup(objectId, point, record, false);
}

void PickerManager::addPopup(int32_t objectId, const Vector2<double>& point, const HitRecord& record,
                             bool ownedByMarker) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    popups.push_front(Popup{objectId, point, record, ownedByMarker});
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
