// A view's engine context reduced to what live traffic reaches through it:
// the traffic manager, the markers, a picker that records popups, the view
// properties and a configuration.
#pragma once

#include <memory>
#include <vector>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Traffic/TrafficManager.h"

namespace qel::test {

// Stores the hit record in place of opening a popup, so a test can count popups and see where they
// were hit.
class RecordingPicker : public PickerManager {
 public:
  RecordingPicker(MapEngineContext* context) : PickerManager(context, nullptr) {}
  void showPopup(POIObjectData*, const HitRecord& record) override { shown.push_back(record); }
  std::vector<HitRecord> shown;
};

class CountingRenderer : public RendererObserver {
 public:
  void requestRender() override { ++requests; }
  int requests = 0;
};

// The picker, the markers and the traffic manager all receive this context and reach each other
// through its getters, so the order of the members below matters.
class TrafficTestContext : public MapEngineContext {
 public:
  TrafficTestContext()
      : renderState(nullptr),
        observer(std::make_shared<RendererObserverDelegate>(&renderer)),
        picker(this),
        markers(this) {
    // Created in the body, when all other members exist, so the manager may already call the
    // getters while it is being constructed.
    traffic = std::make_shared<TrafficManager>(this);
  }
  // Lets go of the manager first, while the markers, picker and observer it can reach are still
  // alive.
  ~TrafficTestContext() override { traffic.reset(); }

  TrafficManager* getTrafficManager() override { return traffic.get(); }
  // Null, like the other getters below that return nullptr: code under test must not depend on
  // them.
  TextureBook* getTextureBook() override { return nullptr; }
  PickerManager* getPickerManager() override { return &picker; }
  MarkerManager* getMarkerManager() override { return &markers; }
  MarkerImageCache* getMarkerImageCache() override { return nullptr; }
  Profiler* getProfiler() override { return nullptr; }
  ViewRenderState* getRenderState() override { return &renderState; }
  std::shared_ptr<QELStyleCache> getStyleCache() override { return styleCache; }
  std::shared_ptr<ConfigurationData> getConfiguration() override { return configuration; }
  LayerRegistry* getLayerRegistry() override { return nullptr; }
  VisibleGroupManager* getVisibleGroupManager() override { return nullptr; }
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return observer; }

  ViewRenderState renderState;
  // Declared before the observer, which is given its address.
  CountingRenderer renderer;
  std::shared_ptr<RendererObserverDelegate> observer;
  // Null, like the style cache, until a test assigns one.
  std::shared_ptr<ConfigurationData> configuration;
  std::shared_ptr<QELStyleCache> styleCache;
  RecordingPicker picker;
  // After the picker: markers go first, as in the view's context, since
  // retiring them closes their popups.
  MarkerManager markers;
  std::shared_ptr<TrafficManager> traffic;
};

}  // namespace qel::test
