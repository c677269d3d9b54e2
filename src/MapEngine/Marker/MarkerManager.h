// The markers of one view. This form holds the id map with add and remove;
// the marker subsystem adds the ordered set, deferred removals and drawing.
#pragma once

#include <cstddef>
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
  // False for a null marker or one whose id is already registered.
  bool addMarker(std::shared_ptr<Marker> marker);
  // False when no marker has the id.
  bool removeMarkerById(int32_t id);
  size_t markerCount();
  std::recursive_mutex& getMutex() { return mutex; }

 private:
  MapEngineContext* engineContext;
  std::recursive_mutex mutex;
  std::map<int32_t, std::shared_ptr<Marker>> markers;
};

}  // namespace qel
