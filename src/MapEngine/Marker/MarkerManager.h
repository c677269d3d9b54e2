// The markers of one view. This form holds the id map only; the marker
// subsystem adds the ordered set, removals and drawing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qel {

class MapEngineContext;
class Marker;

class MarkerManager {
 public:
  explicit MarkerManager(MapEngineContext* engineContext);
  ~MarkerManager();
  MarkerManager(const MarkerManager&) = delete;
  MarkerManager& operator=(const MarkerManager&) = delete;

  // Empty when no marker has the id.
  std::shared_ptr<Marker> findMarker(int32_t id);
  std::recursive_mutex& getMutex() { return mutex; }

 private:
  MapEngineContext* engineContext;
  std::recursive_mutex mutex;
  std::map<int32_t, std::shared_ptr<Marker>> markers;
};

}  // namespace qel
