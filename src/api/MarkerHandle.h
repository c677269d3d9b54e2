// Marker handles of the public API: a heap weak pointer to the marker, so a
// handle never keeps its marker alive. Every call locks it for its own
// length, checks the marker's class and runs under the manager's mutex; no
// exception leaves the API.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "base/Log.h"
#include "qel/Image.h"
#include "qel/QELMarkerTypes.h"
#include "qel/Vector2.h"

namespace qel {

class MarkerImageCache;

namespace api {

using MarkerHandle = std::weak_ptr<Marker>;

// The live marker of a handle; empty for a null handle or a marker that is gone.
inline std::shared_ptr<Marker> lockMarker(void* handle) {
  if (handle == nullptr) return nullptr;
  return static_cast<MarkerHandle*>(handle)->lock();
}

template <typename F>
bool guarded(const char* what, F&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    logError("QELMarkerAPI", "%s failed: %s", what, e.what());
  } catch (...) {
    logError("QELMarkerAPI", "%s failed", what);
  }
  return false;
}

// Runs call(M&) on the handle's marker when it is alive, still belongs to a
// view and is of class M (or derived from it); false otherwise. The call runs
// under the manager's mutex, so the view cannot go while it runs.
template <typename M, typename F>
bool withMarker(void* handle, F&& call) {
  return guarded("marker call", [&] {
    std::shared_ptr<Marker> marker = lockMarker(handle);
    if (!marker) return false;
    M* typed = dynamic_cast<M*>(marker.get());
    if (typed == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(marker->getMutex());
    if (marker->getManager() == nullptr) return false;
    call(*typed);
    return true;
  });
}

// A host's render order within the draw passes 0 to 8.
inline int32_t clampRenderOrder(int32_t order) { return order < 0 ? 0 : order > 8 ? 8 : order; }

// The image cache of the marker's view; null when there is none.
MarkerImageCache* markerImageCache(const Marker& marker);

// An image slot of a record: the cached image of the identifier, else a copy
// of the given image, else none.
std::shared_ptr<MarkerImage> resolveImage(MarkerImageCache* cache, const std::string& identifier,
                                          const Image* image);
// The same through a host's provider, asked only when the cache does not
// hold the identifier; none for a null userData.
std::shared_ptr<MarkerImage> resolveWithProvider(MarkerImageCache* cache, const std::string& identifier,
                                                 void* userData, QELImageProvider provider);

// Closes a mask ring and makes it run counter-clockwise (y north).
void normalizeMaskRing(std::vector<Vector2<double>>& ring);

}  // namespace api
}  // namespace qel
