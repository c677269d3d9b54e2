// One map view behind the host's view handle: owns the settings, the camera,
// the per-view engine and the overlays, and runs the host's frame.
// Lock order: the controller's view list, then apiMutex, then cameraMutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/CameraChangeRecord.h"
#include "MapEngine/MapViewEngine/CameraObserver.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "MapEngine/MapViewEngine/MapViewSettings.h"
#include "MapEngine/MapViewEngine/MapViewSettingsObserver.h"
#include "MapEngine/MapViewEngine/PendingViewChanges.h"
#include "MapEngine/MapViewEngine/RenderValues.h"
#include "MapEngine/MapViewEngine/StyleConfigurationLoadedListener.h"
#include "MapEngine/MapViewEngine/ViewCreationRecord.h"
#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "qel/CameraOptions.h"
#include "qel/QELLocationData.h"
#include "qel/Vector2.h"

namespace qel {

// Forward declarations are enough for the pointers and references below, but destroying a
// unique_ptr needs the complete type, so the destructor is only declared here and must be defined
// where those types are included.
class AnimationEvaluator;
class CameraTransform;
class ConfigurationData;
class MapEngineContextImpl;
class MapRendererClient;
class MapViewCallback;
class MapViewEngine;
class MMRendererProxy;
class QELScreenOverlay;
class RouteTileDownloader;
class StyleConfiguration;
struct QELRenderData;

// Members are destroyed bottom to top unless reset earlier: the camera observer goes before the
// camera, and the overlays go before the settings and the engine. Reordering the fields below
// changes that order.
class Interface_map {
 public:
  // Bit 0: styles not loaded yet; bit 1: a configuration switch is under way.
  enum DrawGate : uint32_t { kGateStyle = 1, kGateSwitch = 2 };

  class Impl;
  class MyCameraObserver;
  class StyleLoadedCallback;

  Interface_map();
  virtual ~Interface_map();
  Interface_map(const Interface_map&) = delete;
  Interface_map& operator=(const Interface_map&) = delete;

  bool initialize(const ViewCreationRecord& record);
  void finalize();
  bool initGL();
  void releaseGL();
  bool setScreenSize(int32_t width, int32_t height);
  bool renderScene();
  bool setNeedUpdate();
  // Takes a raw pointer where setMapClient takes a shared one, so ownership stays with the host,
  // which must keep the client alive for as long as the view can use it.
  void setRendererClient(MapRendererClient* client);
  bool setMapClient(std::shared_ptr<MapViewCallback> client);
  bool hitObject(float x, float y, int32_t type);
  bool showCalloutPopup(uint32_t objectId, uint32_t kind, double x, double y, const char* text);
  bool removeCalloutPopup(bool all);

  bool setMapStyle(const char* name);
  bool setShowTrafficInfoOnMap(bool show);
  bool setShowCctv(bool show);
  bool setShowAccidentInfo(bool show);
  bool setCctvScale(float scale);
  bool setAccidentInfoScale(float scale);
  bool setSkyType(int32_t type);
  // Not const, since a const method could not lock apiMutex, which is not declared mutable.
  bool getShowTrafficInfoOnMap();
  bool getShowCctv();
  bool getShowAccidentInfo();
  float getCctvScale();
  float getAccidentInfoScale();
  int32_t getSkyType();
  std::string getMapStyle();
  bool setTrafficInfoFilterOut(const std::set<uint32_t>& linkIds);
  bool pauseTrafficUpdates();
  bool resumeTrafficUpdates();
  bool onLowMemory();
  // The 4 in the parameter is not enforced, because the array decays to a pointer: the caller must
  // supply four readable bytes.
  bool setFillColorOnMap(const uint8_t rgba[4]);
  bool setStackGroupVisibility(const char* name, bool visible);
  bool setPOICategoryGroupVisibility(const char* name, bool visible);
  // The render-data watcher's counters of the map, building and POI sections
  // (zero when the watcher is off).
  bool getRenderData(QELRenderData& data);
  bool startRouteTileDownload(const std::vector<Vector2<double>>& route);
  void stopRouteTileDownload();

  // Camera operations.
  bool setViewLevel(uint8_t level, uint32_t subLevel, bool animated);
  // The level is eight bits wide, so a caller's 300 would arrive as 44; check the range before
  // narrowing.
  bool setViewLevelAnimated(uint8_t level, uint32_t subLevel, CameraUpdateAnimation animation, uint32_t duration);
  // In MapScale, subLevel counts thousandths of the way from this level's scale to the next: level
  // 7 with subLevel 500 lies halfway between the scales of 7 and 8.
  ViewLevel getViewLevel();
  uint8_t getMaxZoomLevel();
  uint8_t getMinZoomLevel();
  bool setMapCenterAndScale(float factor, double x, double y, bool animated);
  bool mapMoveTo(double x, double y, bool animated);
  // Screen positions are 16-bit here but 32-bit in screenToWorld, so a value outside -32768 to
  // 32767 has to be dealt with before the call.
  bool mapMoveToByScreen(int16_t x, int16_t y, bool animated);
  bool mapMoveToByScreenAnimated(int16_t x, int16_t y, CameraUpdateAnimation animation, uint32_t duration);
  bool setRotationAngle(int32_t mode, float angle);
  bool setTiltAngle(float angle, bool animated);
  float getTiltAngle();
  float getRotationAngle();
  bool setScreenCenter(int16_t x, int16_t y);
  void getScreenCenter(int16_t* x, int16_t* y);
  bool setEyeOffset(float fx, float fy);
  Vector2<double> getMapCenter();
  bool screenToWorld(int32_t x, int32_t y, Vector2<double>* world);
  bool worldToScreen(double x, double y, int32_t* screenX, int32_t* screenY);
  bool drawMBRAll(int32_t x, int32_t y, int32_t width, int32_t height, const Vector2<double>& corner1,
                  const Vector2<double>& corner2, bool animated);
  bool drawMBRAllAnimated(int32_t x, int32_t y, int32_t width, int32_t height, const Vector2<double>& corner1,
                          const Vector2<double>& corner2, CameraUpdateAnimation animation, uint32_t duration);
  CameraOptions getCameraPosition();
  CameraOptions getCameraPositionForBounds(int32_t x, int32_t y, int32_t width, int32_t height,
                                           const Vector2<double>& corner1, const Vector2<double>& corner2, float tilt,
                                           float rotation);
  bool moveCamera(const CameraOptions& options);
  bool animateCamera(const CameraOptions& options, int64_t duration, std::shared_ptr<AnimationEvaluator> center,
                     std::shared_ptr<AnimationEvaluator> level, std::shared_ptr<AnimationEvaluator> tilt,
                     std::shared_ptr<AnimationEvaluator> rotation);
  bool stopCameraAnimation(uint32_t flags);
  bool setMapMoveMode(int32_t mode);
  int32_t getMapMoveMode();
  // Without hasBearing the location keeps its last bearing.
  bool updateLocation(const QELLocationData& location, bool hasBearing = true);
  bool setMapEffectiveRegion(const ScreenBounds& region);
  bool moveMapToShowRectIntoER(const ScreenBounds& rect, bool animated);
  bool moveObjectIntoER(int32_t objectId, int32_t kind, bool animated);

  // Gesture preview values; the host writes them under the API mutex.
  bool translateRender(float x, float y, float x2, float y2);
  bool scaleRender(float s, float px, float py);
  bool rotateRender(float rx, float ry, float rz);
  bool tiltRender(float t);
  bool initRenderValues(float flingDistance, float flingDirection, float finalScale);

  // Configuration switch (called by the controller under its view list lock).
  void onConfigurationWillChange();
  void setLevelTable(std::shared_ptr<MapScale> table);
  void onConfigurationDidChange(std::shared_ptr<ConfigurationData> configuration);

  // This and the next getter hand out non-owning pointers, null while the member is empty; they
  // stay valid only until the view resets or destroys the object.
  MMRendererProxy* getMMRenderer() const { return mmRenderer.get(); }
  QELScreenOverlay* getScreenEngine() const { return screenOverlay.get(); }
  MapEngineContextImpl* getEngineContext() const;
  // Refers to a member held by value, so the reference lasts as long as the view, but no lock is
  // taken here.
  MapViewSettings& getSettings() { return settings; }
  MapViewEngine* getEngine() const { return engine.get(); }
  // The bits combine: 3 means styles are missing during a switch, 2 a switch alone, and 0 that
  // neither gate is set.
  uint32_t getDrawGate();
  bool isFinalized() const { return finalized; }

 private:
  using ApiLock = std::lock_guard<std::recursive_mutex>;
  void requestRender();
  void applyPendingChanges();
  // The reference lets a gesture change the move mode seen by the caller afterwards;
  // followLocation gets a copy and cannot do so.
  void applyGesturePreview(int32_t& mode);
  void followLocation(int32_t mode);
  void applyPreview(const CameraOptions& saved, const RenderValues::Values& c);
  void applyFling(const RenderValues::Values& c);
  void reportCameraChanges(const CameraChangeRecord& now);
  void attachStyleListener();
  void detachStyleListener();
  void onStylesLoaded();

  PendingViewChanges pendingChanges;
  std::unique_ptr<MapViewEngine> engine;
  MapViewSettings settings;
  std::unique_ptr<QELScreenOverlay> screenOverlay;
  // Recursive, so an API method holding it can call another that locks it again on the same
  // thread; a plain mutex could deadlock there.
  std::recursive_mutex apiMutex;
  RenderValues renderValues;
  bool previewStarted = false;
  int32_t moveMode = kMoveFree;
  // Starts equal to moveMode, so restoring it before any save still yields free movement.
  int32_t savedMoveMode = kMoveFree;
  CameraOptions savedCamera;
  ScreenBounds effectiveRegion;
  std::mutex routeMutex;  // serialises starting and stopping route downloads
  // One slot, so the view owns at most one downloader; assigning a new one destroys the old.
  std::unique_ptr<RouteTileDownloader> routeTileDownloader;
  std::unique_ptr<StyleLoadedCallback> styleLoadedCallback;
  std::unique_ptr<MMRendererProxy> mmRenderer;
  std::shared_ptr<MapViewCallback> mapClient;
  std::shared_ptr<ConfigurationData> configuration;
  CameraChangeRecord lastReported;
  // Starts with the style bit set, so a new view reads as not ready until that bit is cleared.
  uint32_t drawGate = kGateStyle;
  QELLocationData location;
  // Locking apiMutex while holding only this one could deadlock with a thread that holds apiMutex
  // and waits here.
  std::recursive_mutex cameraMutex;
  std::unique_ptr<CameraTransform> camera;
  std::unique_ptr<MyCameraObserver> cameraObserver;
  std::unique_ptr<Impl> impl;
  bool finalized = false;
};

}  // namespace qel
