// An engine context with a real marker manager, image cache and picker
// manager, and a marker kind whose render object counts what is done to it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/PickerManager.h"

namespace qel::test {

class CountingRenderObserver : public RendererObserver {
 public:
  void requestRender() override { ++requests; }
  std::atomic<int> requests{0};
};

// Manager declared last so it goes first: its markers reach the cache and picker.
class MarkerEngineContext : public MapEngineContext {
 public:
  MarkerEngineContext()
      : observer(std::make_shared<RendererObserverDelegate>(&counter)),
        renderState(nullptr),
        imageCache(this),
        picker(this, nullptr),
        manager(std::make_unique<MarkerManager>(this)) {}
  // As the layer manager does before the view goes: GL objects first.
  ~MarkerEngineContext() override {
    manager->releaseRenderResources();
    manager.reset();
  }

  TrafficManager* getTrafficManager() override { return nullptr; }
  TextureBook* getTextureBook() override { return book; }
  PickerManager* getPickerManager() override { return &picker; }
  MarkerManager* getMarkerManager() override { return manager.get(); }
  MarkerImageCache* getMarkerImageCache() override { return &imageCache; }
  Profiler* getProfiler() override { return nullptr; }
  ViewRenderState* getRenderState() override { return &renderState; }
  std::shared_ptr<QELStyleCache> getStyleCache() override { return nullptr; }
  std::shared_ptr<ConfigurationData> getConfiguration() override { return nullptr; }
  LayerRegistry* getLayerRegistry() override { return nullptr; }
  VisibleGroupManager* getVisibleGroupManager() override { return nullptr; }
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return observer; }

  CountingRenderObserver counter;
  std::shared_ptr<RendererObserverDelegate> observer;
  TextureBook* book = nullptr;
  ViewRenderState renderState;
  MarkerImageCache imageCache;
  PickerManager picker;
  std::unique_ptr<MarkerManager> manager;
};

// Everything done to the probe render objects, in order ("sync 3", "release 3").
inline std::vector<std::string>& probeEvents() {
  static std::vector<std::string> events;
  return events;
}

class ProbeRenderObject : public MarkerRenderObjectData {
 public:
  explicit ProbeRenderObject(int32_t id) : id(id) {}
  void synchronize(Marker& marker) override {
    MarkerRenderObjectData::synchronize(marker);
    ++syncs;
    probeEvents().push_back("sync " + std::to_string(id));
  }
  void releaseGL() override {
    ++releases;
    probeEvents().push_back("release " + std::to_string(id));
  }
  int32_t id;
  int syncs = 0;
  int releases = 0;
};

// A marker kind that covers the whole screen and records its taps.
class ProbeMarker : public Marker {
 public:
  ProbeMarker(MarkerManager* manager, std::unique_ptr<MarkerOptions> options = nullptr)
      : Marker(manager, kPolygon, options ? std::move(options) : std::make_unique<MarkerOptions>()) {
    setBounds(MarkerBounds{0.0, 10.0, 10.0, 0.0});
  }
  bool hitTest(ViewContext*, int32_t, int32_t) override { return true; }
  void onPicked(const Vector2<double>&, uint16_t, uint16_t) override { ++picks; }
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext*) override {
    return std::make_unique<ProbeRenderObject>(getId());
  }
  ProbeRenderObject* probe() const { return static_cast<ProbeRenderObject*>(getRenderObject()); }
  int picks = 0;
};

inline const MarkerBounds kWholeWorld{-1e9, 1e9, 1e9, -1e9};

inline std::shared_ptr<MarkerImage> solidImage(uint16_t w, uint16_t h, uint16_t bits = 32) {
  auto image = std::make_shared<MarkerImage>();
  image->width = w;
  image->height = h;
  image->bitsPerPixel = bits;
  image->stride = static_cast<uint32_t>(w) * (bits / 8);
  image->pixels.assign(static_cast<size_t>(image->stride) * h, 0xFF);
  return image;
}

}  // namespace qel::test
