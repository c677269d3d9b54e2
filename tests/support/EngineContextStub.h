// An engine context with no services, for tests that need only one or two of
// them: derive and override those. And a renderer observer that counts the
// frames asked for.
#pragma once

#include <atomic>
#include <memory>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Resource/RendererObserver.h"

namespace qel::test {

class NullEngineContext : public MapEngineContext {
 public:
  TrafficManager* getTrafficManager() override { return nullptr; }
  TextureBook* getTextureBook() override { return nullptr; }
  PickerManager* getPickerManager() override { return nullptr; }
  MarkerManager* getMarkerManager() override { return nullptr; }
  MarkerImageCache* getMarkerImageCache() override { return nullptr; }
  Profiler* getProfiler() override { return nullptr; }
  ViewRenderState* getRenderState() override { return nullptr; }
  std::shared_ptr<QELStyleCache> getStyleCache() override { return nullptr; }
  std::shared_ptr<ConfigurationData> getConfiguration() override { return nullptr; }
  LayerRegistry* getLayerRegistry() override { return nullptr; }
  VisibleGroupManager* getVisibleGroupManager() override { return nullptr; }
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return nullptr; }
};

class CountingObserver : public RendererObserver {
 public:
  void requestRender() override { ++requests; }
  std::atomic<int> requests{0};
};

}  // namespace qel::test
