/*
 * Serialises access to the area name service and remembers whether it opened, so look-ups and
 * closing reach the service only while it is open.
 */
#include "MapEngine/MapViewEngine/AreaNameLookup.h"

namespace qel {

void AreaNameLookup::open(const ConfigurationData& configuration) {
  std::lock_guard<std::mutex> lock(mutex);
  // A failed open leaves the flag false, so a later call tries again.
  if (!opened && service.open(configuration)) opened = true;
}

void AreaNameLookup::close() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!opened) return;
  service.close();
  opened = false;
}

std::string AreaNameLookup::getAreaName(double x, double y) {
  std::lock_guard<std::mutex> lock(mutex);
  std::string name;
  if (!opened || !service.getAreaName(x, y, name)) return std::string();
  return name;
}

bool AreaNameLookup::isOpen() {
  std::lock_guard<std::mutex> lock(mutex);
  return opened;
}

}  // namespace qel
