// The engine context of one view: builds and owns the view's services and
// hands them to every renderer of the view.
#pragma once

#include <memory>
#include <string>

#include "MapEngine/MapViewEngine/MapEngineContext.h"

namespace qel {

class RendererObserver;
class ViewContext;

class MapEngineContextImpl : public MapEngineContext {
 public:
  MapEngineContextImpl(std::shared_ptr<RendererObserverDelegate> rendererObserver, ViewRenderState* renderState);
  ~MapEngineContextImpl() override;
  // The services are built with a pointer to this object, so it must stay at one address.
  MapEngineContextImpl(const MapEngineContextImpl&) = delete;
  MapEngineContextImpl& operator=(const MapEngineContextImpl&) = delete;

  // Creates the services in dependency order; later ones may ask for earlier ones.
  void build(std::shared_ptr<ConfigurationData> configuration, std::shared_ptr<ViewContext> viewContext,
             const std::string& styleName);

  // The services made by build are null before it; the raw pointers remain owned here and must not
  // be kept past the context's life.
  TrafficManager* getTrafficManager() override { return trafficManager.get(); }
  TextureBook* getTextureBook() override { return textureBook.get(); }
  PickerManager* getPickerManager() override { return pickerManager.get(); }
  MarkerManager* getMarkerManager() override { return markerManager.get(); }
  MarkerImageCache* getMarkerImageCache() override { return markerImageCache.get(); }
  Profiler* getProfiler() override { return profiler.get(); }
  ViewRenderState* getRenderState() override { return renderState; }
  // Made on first use for (configuration, style name, density scale).
  std::shared_ptr<QELStyleCache> getStyleCache() override;
  std::shared_ptr<ConfigurationData> getConfiguration() override { return configuration; }
  LayerRegistry* getLayerRegistry() override { return layerRegistry.get(); }
  RouteRoadNames* getRouteRoadNames() override { return routeRoadNames.get(); }
  VisibleGroupManager* getVisibleGroupManager() override { return visibleGroupManager.get(); }
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return rendererObserver; }

  // For callers that must keep the traffic manager alive on their own, perhaps past this context;
  // getTrafficManager gives no such hold.
  std::shared_ptr<TrafficManager> getSharedTrafficManager() const { return trafficManager; }
  const std::string& getStyleName() const { return styleName; }
  // Does not touch a style cache already made, which keeps the old name; call dropStyleCache as
  // well to have the new name used.
  void setStyleName(const std::string& name) { styleName = name; }
  // Releases only this context's reference; other holders keep theirs, and the next getStyleCache
  // call asks again with the current values.
  void dropStyleCache() { styleCache.reset(); }
  // Replaces the pointer alone: services from build are not rebuilt, and an existing style cache
  // remains until dropped.
  void setConfiguration(std::shared_ptr<ConfigurationData> config) { configuration = std::move(config); }

 private:
  std::shared_ptr<RendererObserverDelegate> rendererObserver;
  // Not owned and may be null, in which case the style cache takes density 1.0; otherwise it must
  // outlive this context.
  ViewRenderState* renderState;
  std::shared_ptr<TrafficManager> trafficManager;
  std::unique_ptr<TextureBook> textureBook;
  std::unique_ptr<PickerManager> pickerManager;
  std::unique_ptr<MarkerManager> markerManager;
  std::unique_ptr<MarkerImageCache> markerImageCache;
  std::unique_ptr<LayerRegistry> layerRegistry;
  std::unique_ptr<RouteRoadNames> routeRoadNames;
  std::unique_ptr<VisibleGroupManager> visibleGroupManager;
  std::shared_ptr<QELStyleCache> styleCache;
  std::shared_ptr<ConfigurationData> configuration;
  std::string styleName;
  std::unique_ptr<Profiler> profiler;
};

}  // namespace qel
