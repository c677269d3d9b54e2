// The per-view owner of the map's layers and external renderers. This form
// holds no layers yet: it keeps the renderers, clears the frame and reports no
// hits; the layer subsystem fills in the layers, stacks and label placement.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "MapEngine/ServiceLayer/ScreenBounds.h"

namespace qel {

class ExternalRenderer;
class MapEngineContext;
class ViewContext;

class LayerManager {
 public:
  LayerManager(std::shared_ptr<ViewContext> viewContext, MapEngineContext* engineContext);
  ~LayerManager();
  LayerManager(const LayerManager&) = delete;
  LayerManager& operator=(const LayerManager&) = delete;

  void build();
  void initRenderers(const std::list<std::shared_ptr<ExternalRenderer>>& renderers);
  void resizeRenderers(int32_t width, int32_t height);
  void updateRenderers();
  void rebuildForStyle();
  bool updateLayers();
  void update();
  void render();
  bool pick(int32_t x, int32_t y, int32_t type);
  ScreenBounds getPOIScreenBounds(int32_t objectId) const;
  const std::shared_ptr<ViewContext>& getViewContext() const { return viewContext; }

  // Frame inputs written by the engine before each updateLayers.
  int32_t skyHeight = 0;
  const double* buildingQuad = nullptr;
  int32_t skyOffset = 0;
  const double* landmarkQuad = nullptr;
  bool reloadAllLayers = false;
  bool lowMemory = false;

 private:
  std::shared_ptr<ViewContext> viewContext;
  MapEngineContext* engineContext;
  std::list<std::shared_ptr<ExternalRenderer>> renderers;
  bool previousTrafficVisible = false;
};

}  // namespace qel
