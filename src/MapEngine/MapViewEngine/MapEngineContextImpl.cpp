/*
 * Builds and tears down one view's services, which reach one another through this context. build
 * stores the configuration first, then constructs the services one by one, so a constructor that
 * asks for a later service gets null. The style cache is not part of build: the first
 * getStyleCache call makes it from the configuration, style name and density of that moment. The
 * destructor resets the interdependent services explicitly instead of leaving them to field order.
 */
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"

#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/RouteRoadNames.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/LayerRegistry.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Traffic/TrafficManager.h"
#include "base/Profiler.h"

namespace qel {

// The road names exist from construction on, unlike the services, which are null until build.
MapEngineContextImpl::MapEngineContextImpl(std::shared_ptr<RendererObserverDelegate> observer, ViewRenderState* state)
    : rendererObserver(std::move(observer)), renderState(state), routeRoadNames(std::make_unique<RouteRoadNames>()) {}

MapEngineContextImpl::~MapEngineContextImpl() {
  // Markers and popups go first: their teardown may still reach the others.
  markerManager.reset();
  pickerManager.reset();
  destroyLayerRegistry(layerRegistry);
  // The image cache gives its uploads back to a book that still exists; the
  // book then finds no cache to tell about its cleared pages.
  markerImageCache.reset();
  textureBook.reset();
  profiler.reset();
}

void MapEngineContextImpl::build(std::shared_ptr<ConfigurationData> config, std::shared_ptr<ViewContext> viewContext,
                                 const std::string& name) {
  configuration = std::move(config);
  trafficManager = std::make_shared<TrafficManager>(this);
  textureBook = std::make_unique<TextureBook>(this);
  pickerManager = std::make_unique<PickerManager>(this, std::move(viewContext));
  markerManager = std::make_unique<MarkerManager>(this);
  layerRegistry = initLayerRegistry();
  profiler = std::make_unique<Profiler>(this);
  visibleGroupManager = std::make_unique<VisibleGroupManager>(this);
  // Called after the pointer is stored, so getVisibleGroupManager already answers while loading.
  visibleGroupManager->load();
  styleName = name;
  markerImageCache = std::make_unique<MarkerImageCache>(this);
  textureBook->setClearedListener([this] {
    if (markerImageCache) markerImageCache->onTextureBookCleared();
  });
}

std::shared_ptr<QELStyleCache> MapEngineContextImpl::getStyleCache() {
  if (!styleCache) {
    // The density is read once; a later change has no effect until dropStyleCache.
    const float scale = renderState ? renderState->densityScale : 1.0f;
    styleCache = QELStyleCache::getOrCreate(configuration, styleName, scale);
  }
  return styleCache;
}

}  // namespace qel
