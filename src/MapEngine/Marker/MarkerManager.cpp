#include "MapEngine/Marker/MarkerManager.h"

#include "MapEngine/Marker/Marker.h"

namespace qel {

MarkerManager::MarkerManager(MapEngineContext* context) : engineContext(context) {}

MarkerManager::~MarkerManager() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  markers.clear();
}

std::shared_ptr<Marker> MarkerManager::findMarker(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = markers.find(id);
  return it == markers.end() ? nullptr : it->second;
}

bool MarkerManager::addMarker(std::shared_ptr<Marker> marker) {
  if (!marker) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return markers.emplace(marker->getId(), std::move(marker)).second;
}

bool MarkerManager::removeMarkerById(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return markers.erase(id) > 0;
}

size_t MarkerManager::markerCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return markers.size();
}

}  // namespace qel
