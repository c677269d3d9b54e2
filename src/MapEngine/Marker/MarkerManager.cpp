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

}  // namespace qel
