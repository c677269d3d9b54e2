// The per-view renderer engine: owns the render state, the engine and view
// contexts, the shader manager and the layer manager, and runs one frame on the
// host's GL thread for each render call of the view.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "MapEngine/MapViewEngine/EngineViewAreas.h"
#include "MapEngine/MapViewEngine/RenderStateSink.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "qel/Vector2.h"

namespace qel {

class Camera;
class CameraState;
class ConfigurationData;
class ExternalRenderer;
class LayerManager;
class MapEngineContextImpl;
class QELShaderManager;
class RendererObserver;
class RendererObserverDelegate;
class ViewContext;
class ViewRenderState;

class MapViewEngine : public RenderStateSink {
 public:
  explicit MapViewEngine(RendererObserver* observer);
  ~MapViewEngine() override;
  MapViewEngine(const MapViewEngine&) = delete;
  MapViewEngine& operator=(const MapViewEngine&) = delete;

  bool Init(std::shared_ptr<ConfigurationData> configuration, int32_t width = 0, int32_t height = 0);
  void Exit();
  void initGL();
  void releaseGL();
  void releaseLayerManager();
  void resize(int32_t width, int32_t height);
  void setViewRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void addExternalRenderer(std::shared_ptr<ExternalRenderer> renderer);

  std::shared_ptr<ViewContext> getViewContext() const { return viewContext; }
  MapEngineContextImpl* getEngineContext() const { return engineContext.get(); }
  ViewRenderState* getRenderState() const { return renderState.get(); }
  Camera* getCamera() const;
  std::string getStyleName() const { return styleName; }
  float getTilt() const;
  float getMax3dAngle(uint8_t level, uint32_t subLevel) const;
  const std::shared_ptr<QELShaderManager>& getShaderManager() const { return shaderManager; }
  LayerManager* getLayerManager() const { return layerManager.get(); }
  bool isGLReady() const { return glReady; }
  const EngineViewAreas& getViewAreas() const { return viewAreas; }
  bool isStyleSwitchPending() const { return styleSwitchPending; }
  bool isGLRebuildPending() const { return rebuildGL; }

  // Hooks raised by the render state and the view.
  void renderStateChanged(RenderStateChange change) override;
  void requestRedraw();
  void invalidateGL() { rebuildGL = true; }
  void invalidateStyle() { styleSwitchPending = true; }
  void reloadLayers();
  void invalidate() { rebuildGL = styleSwitchPending = true; }

  // View changes queued by the view's API and applied before a frame.
  void setStyleName(const std::string& name);
  void setTrafficVisible(bool visible);
  void setCCTVVisible(bool visible);
  void setCCTVScale(float scale);
  void setAccidentVisible(bool visible);
  void setAccidentScale(float scale);
  void pauseTrafficUpdates();
  void resumeTrafficUpdates();
  bool setSkyType(int32_t type);
  int32_t getSkyType() const;

  void setFillColor(const uint8_t rgba[4]);
  bool hitTest(int32_t type, float x, float y);
  Vector2<double> screenToWorld(int32_t x, int32_t y);
  ScreenBounds getPOIScreenBounds(int32_t id) const;
  ScreenBounds getMarkerScreenBounds(int32_t id) const;
  void onLowMemory(int32_t level);
  bool isWorldPointVisible(double wx, double wy, int32_t* outScreenX, int32_t* outScreenY);
  void setConfiguration(std::shared_ptr<ConfigurationData> configuration);

  // One frame with the camera snapshot of the view; false when the viewport is empty.
  bool renderFrame(const CameraState& cameraSnapshot);
  bool updateViewAreas();

  // The numeric suffix after the last '_' of a resource code (0 without one).
  static int32_t numericSuffix(const std::string& code);

 private:
  void ensureLayerManager();
  bool resetGLState();
  void applyViewport(int32_t width, int32_t height);
  void switchPendingStyle();
  void updateProfilerWatchers();
  void drawFillColor();
  void unloadGL();

  std::list<std::shared_ptr<ExternalRenderer>> externalRenderers;
  bool rebuildGL = false;
  bool styleSwitchPending = false;
  bool restyleLayers = false;
  std::string styleName;
  std::shared_ptr<QELShaderManager> shaderManager;
  std::unique_ptr<LayerManager> layerManager;
  std::shared_ptr<ViewContext> viewContext;
  int32_t savedWidth = 0;
  int32_t savedHeight = 0;
  std::unique_ptr<MapEngineContextImpl> engineContext;
  std::unique_ptr<ViewRenderState> renderState;
  bool glReady = false;
  bool layerManagerReady = false;
  EngineViewAreas viewAreas;
  uint8_t fillColor[4] = {0, 0, 0, 0};
  std::shared_ptr<RendererObserverDelegate> observerDelegate;
};

}  // namespace qel
