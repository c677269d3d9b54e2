#include "MapEngine/Marker/MarkerPoint.h"

#include <atomic>

#include "MapEngine/Marker/MarkerManager.h"

namespace qel {

int32_t nextMarkerId() {
  static std::atomic<int32_t> counter{1};
  return counter.fetch_add(1);
}

MarkerPoint::MarkerPoint(MarkerManager* owner, const MarkerPointOptions& opts)
    : PointedMarker(owner, nextMarkerId()), options(opts) {}

void MarkerPoint::setScale(float scale) {
  if (!manager) {
    options.iconScale = scale;
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(manager->getMutex());
  options.iconScale = scale;
}

float MarkerPoint::getScale() const {
  if (!manager) return options.iconScale;
  std::lock_guard<std::recursive_mutex> lock(manager->getMutex());
  return options.iconScale;
}

bool MarkerPoint::onPicked(POIObjectData* object) {
  return options.onPick ? options.onPick(static_cast<uint32_t>(getId()), object) : false;
}

}  // namespace qel
