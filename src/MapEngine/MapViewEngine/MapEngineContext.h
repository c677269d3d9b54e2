// The per-view registry through which renderers reach the view's shared
// services. The engine's implementation fills it when the view is set up.
#pragma once

#include <memory>

namespace qel {

class TrafficManager;
class TextureBook;
class PickerManager;
class MarkerManager;
class MarkerImageCache;
class Profiler;
class ViewRenderState;
class QELStyleCache;
class ConfigurationData;
class LayerRegistry;
class VisibleGroupManager;
class RendererObserverDelegate;
struct RouteRoadNames;

class MapEngineContext {
 public:
  virtual ~MapEngineContext() = default;

  virtual TrafficManager* getTrafficManager() = 0;
  virtual TextureBook* getTextureBook() = 0;
  virtual PickerManager* getPickerManager() = 0;
  virtual MarkerManager* getMarkerManager() = 0;
  virtual MarkerImageCache* getMarkerImageCache() = 0;
  virtual Profiler* getProfiler() = 0;
  virtual ViewRenderState* getRenderState() = 0;
  virtual std::shared_ptr<QELStyleCache> getStyleCache() = 0;
  virtual std::shared_ptr<ConfigurationData> getConfiguration() = 0;
  virtual LayerRegistry* getLayerRegistry() = 0;
  // The route's road-name lines; null where the view keeps none.
  virtual RouteRoadNames* getRouteRoadNames() { return nullptr; }
  virtual VisibleGroupManager* getVisibleGroupManager() = 0;
  virtual std::shared_ptr<RendererObserverDelegate> getRendererObserver() = 0;
};

}  // namespace qel
