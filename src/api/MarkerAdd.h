// The common steps of every marker Add: the view's marker manager and image
// cache, the header copied into the kind's options, the marker made in one
// allocation with its control block, filed, and a new handle handed out.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MarkerOptions.h"
#include "api/MarkerHandle.h"
#include "api/ViewCall.h"
#include "qel/QELMarkerTypes.h"

namespace qel::api {

inline void copyHeader(const QELMarkerOptions& from, MarkerOptions& to) {
  to.touchable = from.touchable;
  to.visible = from.visible;
  to.showPriority = from.showPriority;
  to.renderOrder = clampRenderOrder(from.renderOrder);
  to.minViewLevel = from.minViewLevel;
  to.maxViewLevel = from.maxViewLevel;
}

inline MarkerImageCache* viewImageCache(Interface_map& view) {
  MapEngineContextImpl* context = view.getEngineContext();
  return context != nullptr ? context->getMarkerImageCache() : nullptr;
}

// Builds the options of kind M with fill(options, imageCache) (false refuses
// the add), makes the marker, files it and writes a new handle.
template <typename M, typename O, typename Fill>
bool addMarker(void* view, void*& handle, Fill&& fill) {
  return withView(view, false, [&](Interface_map& v) {
    MapEngineContextImpl* context = v.getEngineContext();
    MarkerManager* manager = context != nullptr ? context->getMarkerManager() : nullptr;
    if (manager == nullptr) return false;
    auto options = std::make_unique<O>();
    if (!fill(*options, viewImageCache(v))) return false;
    auto marker = std::make_shared<M>(manager, std::move(options));
    auto* fresh = new (std::nothrow) MarkerHandle(marker);
    if (fresh == nullptr) return false;
    if (!manager->addMarker(marker)) {
      delete fresh;
      return false;
    }
    handle = fresh;
    return true;
  });
}

}  // namespace qel::api
