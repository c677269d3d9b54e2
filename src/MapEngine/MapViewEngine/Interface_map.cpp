/*
 * Ties a host's calls to one map view: the engine that draws, the camera that decides what is seen
 * and the settings that feed both. Camera calls change the camera at once under cameraMutex, while
 * style, traffic and sky changes are queued and reach the engine in the next renderScene. A frame
 * runs queued changes, settings, gesture preview, location following and camera update in that
 * order, then draws from a copy of the camera state and reports what moved. Where locks nest,
 * routeMutex comes before apiMutex, and apiMutex before cameraMutex or the mutex of the queued
 * changes. Engine and camera exist between initialize and finalize, so the methods test for them.
 */
#include "MapEngine/MapViewEngine/Interface_map.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/LayerType.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/ClampedInt.h"
#include "MapEngine/MapViewEngine/HitObjectType.h"
#include "MapEngine/MapViewEngine/MMRendererProxy.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/PerLevelTable.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"
#include "MapEngine/Resource/QELScreenOverlay.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/TileDownloader/RouteTileDownloader.h"
#include "MapEngine/Traffic/KrvLinkUnmatchFilter.h"
#include "MapEngine/Traffic/TrafficManager.h"
#include "base/Profiler.h"
#include "base/RenderDataWatcher.h"
#include "base/TimeUtil.h"
#include "base/math/qel_degmath.h"
#include "mapview/MMRenderer/MMRenderer.h"
#include "qel/HitRecord.h"
#include "qel/MapRendererClient.h"
#include "qel/QELTypes.h"

namespace qel {

namespace {

// Takes the place of a missing client, so that rendererClient never holds null and requestRender
// can call through it without a test.
class NullRendererClient : public MapRendererClient {
 public:
  void requestRender() override {}
};

// Never destroyed: workers ask it for frames while the exit handlers run.
NullRendererClient& gNullRendererClient = *new NullRendererClient();

}  // namespace

// Redraw requests and settings changes of the view.
class Interface_map::Impl : public RendererObserver, public MapViewSettingsObserver {
 public:
  explicit Impl(Interface_map* owner) : view(owner) {}
  // Any thread (tile workers, host calls). The count of calls in progress lets
  // setClient wait for them, so that a host may destroy its client once it has
  // set another.
  void requestRender() override {
    // Undone also when the client throws, so that setClient does not wait forever.
    struct InCall {
      // The view being called, with the thread's previous view and depth, which the destructor
      // puts back so that nested calls unwind in order.
      Impl* impl;
      const Impl* outer = tCalling;
      int outerDepth = tCallingDepth;
      // If view A's client asks A for another frame from inside its own requestRender, outer is A
      // with depth 1 and the depth becomes 2. If it asks view B instead, B starts at 1, and A's
      // values return when that call ends.
      explicit InCall(Impl* i) : impl(i) {
        // Has to precede the load of rendererClient: counted later, a call could hold the old
        // client while setClient saw a count of zero.
        impl->callsInProgress.fetch_add(1);
        tCallingDepth = outer == impl ? outerDepth + 1 : 1;
        tCalling = impl;
      }
      ~InCall() {
        tCalling = outer;
        tCallingDepth = outerDepth;
        impl->callsInProgress.fetch_sub(1);
      }
    } inCall(this);
    rendererClient.load()->requestRender();
  }
  // Runs under the settings lock, which is the camera mutex.
  void onSettingsChanged() override { requestRender(); }
  // Hands the new value straight to the camera. The engine's render state gets it separately, when
  // renderScene applies the settings.
  void onFovyChanged(float fovy) override {
    if (view->camera) view->camera->setFovy(fovy);
    requestRender();
  }
  void onCameraConfigChanged(const CameraConfig& config) override {
    if (view->camera) view->camera->setCameraConfig(config);
    requestRender();
  }
  void onSkyBoxConfigChanged(const SkyBoxConfig& config) override {
    if (view->camera) view->camera->setSkyBoxConfig(config);
    requestRender();
  }
  // Returns once no call can reach the client set before, except from within that
  // client's own requestRender on this thread, which it then does not wait for.
  void setClient(MapRendererClient* client) {
    rendererClient.store(client ? client : &gNullRendererClient);
    // A call that read the old client counted itself before it read it, so it is
    // counted here (both are sequentially consistent); a call counted later reads
    // the new one.
    const int own = tCalling == this ? tCallingDepth : 0;
    while (callsInProgress.load() > own) std::this_thread::yield();
  }

 private:
  Interface_map* view;
  // Not owned: the host keeps its client alive until setClient has put another in its place.
  std::atomic<MapRendererClient*> rendererClient{&gNullRendererClient};
  // Calls of requestRender on this view from every thread; a nested call counts once more, just as
  // it does in tCallingDepth.
  std::atomic<int> callsInProgress{0};
  // The view whose requestRender this thread is in, and how deeply.
  static thread_local const Impl* tCalling;
  // With a depth of 2, setClient waits until callsInProgress is down to 2: those two calls are its
  // own callers and cannot end before it returns.
  static thread_local int tCallingDepth;
};

thread_local const Interface_map::Impl* Interface_map::Impl::tCalling = nullptr;
thread_local int Interface_map::Impl::tCallingDepth = 0;

// Passes the start and end of camera animations on to the host's callback. The client is swapped
// under cameraMutex, the lock under which the camera is used.
class Interface_map::MyCameraObserver : public CameraObserver {
 public:
  void onCameraAnimationBegan() override {
    if (client) client->onCameraAnimationBegan();
  }
  void onCameraAnimationEnded() override {
    if (client) client->onCameraAnimationEnded();
  }
  // Shares ownership with the view's mapClient; setMapClient sets both, and null means that nobody
  // is told.
  std::shared_ptr<MapViewCallback> client;
};

// Registered with one style configuration. A loading thread may still call a
// listener it copied before the view removed it, so a detached callback drops
// the call and is kept alive until its style configuration is gone.
class Interface_map::StyleLoadedCallback : public StyleConfigurationLoadedListener {
 public:
  StyleLoadedCallback(Interface_map* owner, const std::shared_ptr<StyleConfiguration>& configuration)
      : view(owner), styles(configuration) {}

  void onStyleConfigurationLoaded() override {
    // Held for the whole call into the view. retire takes the same mutex before it clears view, so
    // the view cannot go away while it is in use here.
    std::lock_guard<std::mutex> lock(mutex);
    if (view) view->onStylesLoaded();
  }
  // Removes the listener and waits for a call in progress; not under apiMutex.
  static void retire(std::unique_ptr<StyleLoadedCallback> callback) {
    if (!callback) return;
    std::shared_ptr<StyleConfiguration> styleConfig = callback->styles.lock();
    // First the listener is removed, so that later loads do not pick it up. Then the callback's
    // mutex waits out a call already running, and a call that comes later still finds view null.
    if (styleConfig) styleConfig->removeLoadedListener(callback.get());
    {
      std::lock_guard<std::mutex> lock(callback->mutex);
      callback->view = nullptr;
    }
    // With the configuration gone the callback is destroyed on return; otherwise it goes to the
    // graveyard below.
    if (!styleConfig) return;
    std::lock_guard<std::mutex> lock(graveyardMutex());
    auto& list = graveyard();
    // Each retirement also destroys the callbacks whose configuration has gone since. No other
    // place cleans this list.
    for (auto it = list.begin(); it != list.end();) {
      it = (*it)->styles.expired() ? list.erase(it) : std::next(it);
    }
    list.push_back(std::move(callback));
  }

 private:
  // Never destroyed: a style loading thread may still call a retired callback
  // while the exit handlers run.
  static std::mutex& graveyardMutex() {
    static std::mutex& m = *new std::mutex();
    return m;
  }
  static std::vector<std::unique_ptr<StyleLoadedCallback>>& graveyard() {
    static auto& list = *new std::vector<std::unique_ptr<StyleLoadedCallback>>();
    return list;
  }

  std::mutex mutex;
  // Guarded by mutex; null once the callback is retired.
  Interface_map* view;
  // Weak, so that the callback can tell whether its configuration still exists without keeping it
  // alive.
  std::weak_ptr<StyleConfiguration> styles;
};

// The settings lock the view's own cameraMutex. It is recursive, so code that already holds it,
// such as applyPreview, may still read a setting.
Interface_map::Interface_map() : settings(&cameraMutex), impl(std::make_unique<Impl>(this)) {
  renderValues.reset();
}

Interface_map::~Interface_map() {
  // finalize does its work once, whether the host or this destructor calls it. It has to run while
  // the downloader and the style callback it waits for are still members of a whole object.
  if (!finalized) finalize();
  settings.setObserver(nullptr);
}

void Interface_map::requestRender() { impl->requestRender(); }

MapEngineContextImpl* Interface_map::getEngineContext() const { return engine ? engine->getEngineContext() : nullptr; }

// A mask of reasons not to draw: renderScene draws only when it is zero. onConfigurationWillChange
// sets both bits; onStylesLoaded and onConfigurationDidChange clear one each.
uint32_t Interface_map::getDrawGate() {
  ApiLock lock(apiMutex);
  return drawGate;
}

bool Interface_map::initialize(const ViewCreationRecord& record) {
  {
    ApiLock lock(apiMutex);
    // A repeated call keeps the running engine and camera, ignores the new record and reports
    // success.
    if (engine) return true;
    // The engine and the overlay get impl as their observer, so the frames they ask for take the
    // same path as the host's own requests.
    engine = std::make_unique<MapViewEngine>(impl.get());
    screenOverlay = std::make_unique<QELScreenOverlay>(impl.get());
    configuration = record.configuration;
    engine->Init(configuration, record.width, record.height);

    // Without a level table both ends of the tilt ramp are level 0.
    const uint8_t minLevel = record.levelTable ? record.levelTable->getMinLevel() : 0;
    const uint8_t maxLevel = record.levelTable ? record.levelTable->getMaxLevel() : 0;
    PerLevelTable tilt;
    // The tilt limits by level: 35 and 56 are the values at the two ends of the ramp.
    fillRamp(tilt, minLevel, maxLevel, 35.0f, 56.0f);
    CameraConfig cameraConfig;
    cameraConfig.setMax3dAngles(tilt);
    settings.setCameraConfig(cameraConfig);
    {
      std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
      settings.applyTo(*engine->getRenderState(), true);
    }

    auto overlay = std::make_shared<MMRenderer>(engine->getEngineContext());
    overlay->createDrawers(engine->getViewContext());
    mmRenderer = std::make_unique<MMRendererProxy>(overlay);
    engine->addExternalRenderer(overlay);

    std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
    cameraObserver = std::make_unique<MyCameraObserver>();
    camera = std::make_unique<CameraTransform>(cameraObserver.get());
    camera->setLevelTable(record.levelTable);
    camera->setViewport(0, 0, record.width, record.height);
    camera->setScreenCenter(record.screenCenterX, record.screenCenterY);
    camera->setCenter(Vector2<double>(record.centerX, record.centerY), false);
    // The record's level is cut to eight bits, and the sub-level starts at 0.
    camera->setViewLevel(ViewLevel{static_cast<uint8_t>(record.level), 0}, false);
    // Settings reach the camera through the observer, which is attached only after these three
    // calls. Values set before that would be missed if they were not copied here.
    camera->setCameraConfig(settings.getCameraConfig());
    camera->setSkyBoxConfig(settings.getSkyBoxConfig());
    camera->setFovy(settings.getFovy());
    settings.setObserver(impl.get());
    // A preview left marked as started would make the next frame bring back an old saved camera
    // and move mode.
    previewStarted = false;
  }
  attachStyleListener();
  return true;
}

// Moves the view's listener to the styles of the current configuration. The old callback is taken
// out under apiMutex but retired after it is released: a loader inside that callback may be
// waiting for apiMutex in onStylesLoaded, while retire waits for the loader.
void Interface_map::attachStyleListener() {
  // Owns the styles until addLoadedListener has returned, even if another thread replaces the
  // configuration meanwhile.
  std::shared_ptr<StyleConfiguration> styles;
  StyleLoadedCallback* callback = nullptr;
  std::unique_ptr<StyleLoadedCallback> previous;
  {
    ApiLock lock(apiMutex);
    styles = configuration ? configuration->getStyleConfiguration() : nullptr;
    if (!styles) return;
    previous = std::move(styleLoadedCallback);
    styleLoadedCallback = std::make_unique<StyleLoadedCallback>(this, styles);
    callback = styleLoadedCallback.get();
  }
  StyleLoadedCallback::retire(std::move(previous));
  // Outside apiMutex: a configuration already loaded calls back at once.
  styles->addLoadedListener(callback);
}

// Taken out under apiMutex and retired outside it, for the same reason as in attachStyleListener.
void Interface_map::detachStyleListener() {
  std::unique_ptr<StyleLoadedCallback> old;
  {
    ApiLock lock(apiMutex);
    old = std::move(styleLoadedCallback);
  }
  StyleLoadedCallback::retire(std::move(old));
}

// Called through StyleLoadedCallback with that callback's mutex held, from a loading thread or
// from inside attachStyleListener itself. Code here must therefore not retire the callback, which
// would wait for the same mutex.
void Interface_map::onStylesLoaded() {
  {
    ApiLock lock(apiMutex);
    // A view whose configuration names no style keeps its gate closed.
    if (!engine || engine->getStyleName().empty()) return;
    // Clears the style bit alone: during a change of configuration kGateSwitch still holds drawing
    // back.
    drawGate &= ~uint32_t(kGateStyle);
  }
  // Asked for after apiMutex is released, so that the host's client does not run under it.
  requestRender();
}

// Whatever may call in from other threads is stopped first, then the camera goes, then the engine
// and the overlay. Nothing happens on a second call.
void Interface_map::finalize() {
  if (finalized) return;
  stopRouteTileDownload();
  // Before apiMutex: a style loader may be inside the callback waiting for it.
  detachStyleListener();
  ApiLock lock(apiMutex);
  mmRenderer.reset();
  // From here on a settings change no longer passes through impl to the camera, which is destroyed
  // next.
  settings.setObserver(nullptr);
  {
    std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
    // The camera was given a plain pointer to its observer, so it has to go first.
    camera.reset();
    cameraObserver.reset();
  }
  if (engine) {
    engine->Exit();
    engine.reset();
  }
  if (screenOverlay) {
    screenOverlay->releaseGL();
    screenOverlay.reset();
  }
  mapClient.reset();
  finalized = true;
}

bool Interface_map::initGL() {
  ApiLock lock(apiMutex);
  if (!engine) return false;
  {
    std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
    settings.applyTo(*engine->getRenderState(), false);
    // A gesture still under way starts a new preview from the camera as it is at the next frame.
    previewStarted = false;
  }
  engine->initGL();
  return true;
}

// Camera, settings and queued changes are left as they are, so that drawing can go on from them
// after the next initGL.
void Interface_map::releaseGL() {
  ApiLock lock(apiMutex);
  if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) streaming->postCacheMaintenance();
  if (engine) engine->releaseGL();
  if (screenOverlay) screenOverlay->releaseGL();
}

// A width or height below 1 is refused before anything changes. Otherwise engine, camera and
// overlay all get the same size.
bool Interface_map::setScreenSize(int32_t width, int32_t height) {
  ApiLock lock(apiMutex);
  if (!engine || width < 1 || height < 1) return false;
  engine->setViewRect(0, 0, width, height);
  engine->resize(width, height);
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  if (camera) {
    camera->setViewport(0, 0, width, height);
    // The middle pixel counted from 0: a width of 1080 gives (1080 - 1) / 2 = 539. This replaces a
    // centre that the host set earlier.
    camera->setScreenCenter((width - 1) / 2, (height - 1) / 2);
    camera->setFovy(settings.getFovy());
  }
  // The effective region is the whole screen again, so a host that uses a smaller one has to set
  // it after each change of size.
  effectiveRegion = ScreenBounds{0.0f, float(width), float(height), 0.0f};
  if (screenOverlay) screenOverlay->setScreenSize(uint32_t(width), uint32_t(height));
  return true;
}

bool Interface_map::renderScene() {
  bool animating = false;
  {
    ApiLock lock(apiMutex);
    // A view not yet initialized, or already finalized, draws nothing and still reports success.
    if (!engine || !camera) return true;
    applyPendingChanges();
    CameraState snapshot;
    {
      std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
      // A copy, so that the preview can put another mode in its place for this frame without
      // changing the one the host set.
      int32_t mode = moveMode;
      settings.applyTo(*engine->getRenderState(), false);
      applyGesturePreview(mode);
      // Comes after the preview, so in a follow mode the location overrides the centre that a drag
      // has just set.
      followLocation(mode);
      camera->update(getElapsedMilliseconds());
      animating = camera->isAnimating();
      // Drawing and reporting work from this copy. cameraMutex is free meanwhile, and a host call
      // may move the camera without disturbing the frame.
      snapshot = camera->getState();
    }
    // A closed gate stops only the drawing: the camera still advances and its changes are still
    // reported.
    if (drawGate == 0) engine->renderFrame(snapshot);
    if (mapClient) {
      CameraChangeRecord now;
      now.centerX = snapshot.getCenter().x;
      now.centerY = snapshot.getCenter().y;
      now.level = snapshot.getLevel();
      now.subLevel = snapshot.getSubLevel();
      now.rotation = snapshot.getRotation();
      now.tilt = snapshot.getTilt();
      reportCameraChanges(now);
    }
  }
  // Keeps frames coming while an animation runs. The frame in which it ends asks for no further
  // one.
  if (animating) requestRender();
  return true;
}

// Reports only differences from the last report. The record handed over is complete, so values
// whose bit is not set can be read too.
void Interface_map::reportCameraChanges(const CameraChangeRecord& now) {
  uint32_t mask = 0;
  // Compared exactly, without a tolerance: a camera that has not moved yields the same numbers,
  // and even the smallest movement is to be reported.
  if (now.centerX != lastReported.centerX || now.centerY != lastReported.centerY) {
    mask |= MapViewCallback::kCenterChanged;
    lastReported.centerX = now.centerX;
    lastReported.centerY = now.centerY;
  }
  if (now.level != lastReported.level || now.subLevel != lastReported.subLevel) {
    mask |= MapViewCallback::kLevelChanged;
    lastReported.level = now.level;
    lastReported.subLevel = now.subLevel;
  }
  if (now.rotation != lastReported.rotation) {
    mask |= MapViewCallback::kRotationChanged;
    lastReported.rotation = now.rotation;
  }
  if (now.tilt != lastReported.tilt) {
    mask |= MapViewCallback::kTiltChanged;
    lastReported.tilt = now.tilt;
  }
  // Runs with apiMutex held, so a callback that waits for another thread which needs this view's
  // apiMutex would block both.
  if (mask != 0) mapClient->onCameraChanged(mask, &lastReported);
}

// Several calls of one setter between two frames leave a single id, so the engine gets only the
// last value. While there is no engine the changes stay queued.
void Interface_map::applyPendingChanges() {
  std::lock_guard<std::mutex> lock(pendingChanges.changesMutex);
  if (pendingChanges.changed.empty() || !engine) return;
  for (int id : pendingChanges.changed) {
    switch (id) {
      case PendingViewChanges::kStyleName:
        // A name equal to the one in use is not set again, and the same goes for the sky type
        // below.
        if (engine->getStyleName() != pendingChanges.styleName) engine->setStyleName(pendingChanges.styleName);
        break;
      case PendingViewChanges::kTraffic:
        engine->setTrafficVisible(pendingChanges.showTraffic);
        break;
      case PendingViewChanges::kCctv:
        engine->setCCTVVisible(pendingChanges.showCctv);
        break;
      case PendingViewChanges::kAccident:
        engine->setAccidentVisible(pendingChanges.showAccident);
        break;
      case PendingViewChanges::kCctvScale:
        engine->setCCTVScale(pendingChanges.cctvScale);
        break;
      case PendingViewChanges::kAccidentScale:
        engine->setAccidentScale(pendingChanges.accidentScale);
        break;
      case PendingViewChanges::kSkyType:
        if (engine->getSkyType() != pendingChanges.skyType) engine->setSkyType(pendingChanges.skyType);
        break;
      default:
        break;
    }
  }
  pendingChanges.changed.clear();
}

bool Interface_map::setNeedUpdate() {
  requestRender();
  return true;
}

// Blocks until calls on other threads have left the old client. The host must therefore not hold a
// lock that its own requestRender needs.
void Interface_map::setRendererClient(MapRendererClient* client) { impl->setClient(client); }

bool Interface_map::setMapClient(std::shared_ptr<MapViewCallback> client) {
  {
    // The two mutexes are taken one after the other. Taking apiMutex inside this block would
    // reverse the order used by renderScene and could deadlock with it.
    std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
    if (cameraObserver) cameraObserver->client = client;
  }
  ApiLock lock(apiMutex);
  mapClient = std::move(client);
  if (MapEngineContextImpl* context = getEngineContext()) {
    if (context->getPickerManager()) context->getPickerManager()->setListener(mapClient);
  }
  return true;
}

// A hit is left to hitTest. A miss is turned into a kHitObjectNone record at the world point under
// the tap, so that the listener learns of taps on the bare map too.
bool Interface_map::hitObject(float x, float y, int32_t type) {
  ApiLock lock(apiMutex);
  if (!engine) return false;
  const bool hit = engine->hitTest(type, x, y);
  if (!hit) {
    // Clamped first, because converting a float outside the range of int32_t is undefined in C++.
    const Vector2<double> world = engine->screenToWorld(clampToInt32(x), clampToInt32(y));
    HitRecord record;
    record.objectType = kHitObjectNone;
    // Korean for "the map was clicked".
    record.text = "지도 클릭 했음";
    MapEngineContextImpl* context = engine->getEngineContext();
    if (context && context->getPickerManager()) context->getPickerManager()->notifyHitListener(0, world, record);
  }
  return hit;
}

bool Interface_map::showCalloutPopup(uint32_t objectId, uint32_t kind, double x, double y, const char* text) {
  ApiLock lock(apiMutex);
  MapEngineContextImpl* context = getEngineContext();
  // Without an engine or a picker there is nothing to show, which is not treated as a failure.
  if (!context || !context->getPickerManager()) return true;
  HitRecord record;
  record.objectType = static_cast<int32_t>(objectId);
  record.text = text ? text : "";
  context->getPickerManager()->addPopup(static_cast<int32_t>(kind), Vector2<double>(x, y), record, false);
  return true;
}

bool Interface_map::removeCalloutPopup(bool all) {
  ApiLock lock(apiMutex);
  MapEngineContextImpl* context = getEngineContext();
  if (!context || !context->getPickerManager()) return true;
  if (all) {
    context->getPickerManager()->closePopups();
  } else {
    context->getPickerManager()->clearPopups();
  }
  return true;
}

// Makes the setter and getter of one queued setting. The setter only stores the value and its id,
// and applyPendingChanges passes it to the engine in the next frame. The getter returns the stored
// value, which the engine may not have yet. The frame is asked for once changesMutex is free
// again.
#define QEL_QUEUE_CHANGE(Setter, Getter, field, type, id) \
  bool Interface_map::Setter(type value) {                \
    {                                                     \
      std::lock_guard<std::mutex> lock(pendingChanges.changesMutex); \
      pendingChanges.field = value;                       \
      pendingChanges.changed.insert(id);                  \
    }                                                     \
    requestRender();                                      \
    return true;                                          \
  }                                                       \
  type Interface_map::Getter() {                          \
    std::lock_guard<std::mutex> lock(pendingChanges.changesMutex); \
    return pendingChanges.field;                          \
  }

QEL_QUEUE_CHANGE(setShowTrafficInfoOnMap, getShowTrafficInfoOnMap, showTraffic, bool, PendingViewChanges::kTraffic)
QEL_QUEUE_CHANGE(setShowCctv, getShowCctv, showCctv, bool, PendingViewChanges::kCctv)
QEL_QUEUE_CHANGE(setShowAccidentInfo, getShowAccidentInfo, showAccident, bool, PendingViewChanges::kAccident)
QEL_QUEUE_CHANGE(setCctvScale, getCctvScale, cctvScale, float, PendingViewChanges::kCctvScale)
QEL_QUEUE_CHANGE(setAccidentInfoScale, getAccidentInfoScale, accidentScale, float, PendingViewChanges::kAccidentScale)
QEL_QUEUE_CHANGE(setSkyType, getSkyType, skyType, int32_t, PendingViewChanges::kSkyType)

#undef QEL_QUEUE_CHANGE

bool Interface_map::setMapStyle(const char* name) {
  // Only null is refused. Any other name is queued unchecked and handed to the engine in the next
  // frame.
  if (name == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(pendingChanges.changesMutex);
    pendingChanges.styleName = name;
    pendingChanges.changed.insert(PendingViewChanges::kStyleName);
  }
  requestRender();
  return true;
}

std::string Interface_map::getMapStyle() {
  std::lock_guard<std::mutex> lock(pendingChanges.changesMutex);
  return pendingChanges.styleName;
}

// The filter is built from this set alone; link ids from an earlier call are not carried over.
bool Interface_map::setTrafficInfoFilterOut(const std::set<uint32_t>& linkIds) {
  MapEngineContextImpl* context = getEngineContext();
  TrafficManager* traffic = context ? context->getTrafficManager() : nullptr;
  if (traffic) traffic->setKrvLinkFilter(std::make_shared<KrvLinkUnmatchFilter>(linkIds));
  requestRender();
  return true;
}

bool Interface_map::pauseTrafficUpdates() {
  ApiLock lock(apiMutex);
  if (engine) engine->pauseTrafficUpdates();
  return true;
}

bool Interface_map::resumeTrafficUpdates() {
  ApiLock lock(apiMutex);
  if (engine) engine->resumeTrafficUpdates();
  return true;
}

bool Interface_map::onLowMemory() {
  ApiLock lock(apiMutex);
  if (engine) engine->onLowMemory(15);
  return true;
}

// The array parameter is just a pointer to the compiler, so the caller has to see to it that four
// bytes can be read.
bool Interface_map::setFillColorOnMap(const uint8_t rgba[4]) {
  {
    ApiLock lock(apiMutex);
    if (!engine || !rgba) return false;
    engine->setFillColor(rgba);
  }
  requestRender();
  return true;
}

// Takes effect at once instead of being queued, and a redraw is asked for even if there is no
// group manager.
bool Interface_map::setStackGroupVisibility(const char* name, bool visible) {
  ApiLock lock(apiMutex);
  if (!engine || !name) return false;
  MapEngineContextImpl* context = engine->getEngineContext();
  if (context && context->getVisibleGroupManager()) {
    context->getVisibleGroupManager()->setStackGroupVisibility(name, visible);
  }
  engine->requestRedraw();
  return true;
}

bool Interface_map::setPOICategoryGroupVisibility(const char* name, bool visible) {
  ApiLock lock(apiMutex);
  if (!engine || !name) return false;
  MapEngineContextImpl* context = engine->getEngineContext();
  if (context && context->getVisibleGroupManager()) {
    context->getVisibleGroupManager()->setCategoryGroupVisibility(name, visible);
  }
  engine->requestRedraw();
  return true;
}

// All counters are zero, and the result is still true, if the profiler or a watcher of the
// expected type is absent.
bool Interface_map::getRenderData(QELRenderData& data) {
  data = QELRenderData{};
  MapEngineContextImpl* context = getEngineContext();
  Profiler* profiler = context ? context->getProfiler() : nullptr;
  auto* watcher = profiler ? dynamic_cast<RenderDataWatcher*>(profiler->getWatcher(1)) : nullptr;
  if (!watcher) return true;
  const int sections[3] = {3, 10, 16};
  // Runs parallel to sections: 3 fills map, 10 fills building and 16 fills poi. Both arrays have
  // to change together.
  QELRenderCounters* groups[3] = {&data.map, &data.building, &data.poi};
  for (int i = 0; i < 3; ++i) {
    RenderDataWatcher::Counters c;
    // A section without counters leaves its group at zero and does not stop the others.
    if (!watcher->getCounters(sections[i], &c)) continue;
    groups[i]->vertices = static_cast<int32_t>(c.vertices);
    groups[i]->triangles = static_cast<int32_t>(c.indices);
    groups[i]->drawCalls = static_cast<int32_t>(c.draws);
    groups[i]->tiles = static_cast<int32_t>(c.tiles);
    groups[i]->stacks = static_cast<int32_t>(c.stacks);
  }
  return true;
}

// Stops the running download before anything else is checked, so an empty route ends the old
// download and returns false.
bool Interface_map::startRouteTileDownload(const std::vector<Vector2<double>>& route) {
  // Held throughout, so that starts and stops cannot overlap. apiMutex is taken inside it just
  // long enough to copy the configuration pointer.
  std::lock_guard<std::mutex> lock(routeMutex);
  if (routeTileDownloader) {
    routeTileDownloader->stopDownload();
    routeTileDownloader.reset();
  }
  if (route.empty()) return false;
  std::shared_ptr<ConfigurationData> config;
  {
    ApiLock api(apiMutex);
    config = configuration;
  }
  std::shared_ptr<LayerConfiguration> layers = config ? config->getLayerConfiguration() : nullptr;
  if (!layers) return false;
  std::vector<RouteLayerEntry> entries;
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const LayerInfo& layer = layers->getLayerAt(i);
    // Landscape and label layers with this flag qualify. The test for an empty extent also guards
    // the call of back() below, which is undefined on an empty container.
    if ((layer.getFlags() & 0x2) == 0 ||
        (layer.getType() != kLayerTypeLandscape && layer.getType() != kLayerTypeLabel) || layer.getExtent().empty()) {
      continue;
    }
    RouteLayerEntry entry;
    entry.layerId = layer.getId();
    // One level for each layer: the last in its extent.
    entry.levels.push_back(layer.getExtent().back());
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return false;
  routeTileDownloader = std::make_unique<RouteTileDownloader>(config);
  // route is const, so a copy is made that can be moved into the download.
  std::vector<Vector2<double>> points = route;
  return routeTileDownloader->startDownload(std::move(entries), std::move(points), nullptr, nullptr, nullptr);
}

// Waits for the download thread, so never under apiMutex.
void Interface_map::stopRouteTileDownload() {
  std::lock_guard<std::mutex> lock(routeMutex);
  if (!routeTileDownloader) return;
  routeTileDownloader->stopDownload();
  routeTileDownloader.reset();
}

// First half of a configuration change, which onConfigurationDidChange completes; between them
// both gates keep frames from being drawn. The download and the listener belong to the old
// configuration and are ended before apiMutex is taken, because ending them can mean waiting for
// another thread.
void Interface_map::onConfigurationWillChange() {
  stopRouteTileDownload();
  detachStyleListener();
  ApiLock lock(apiMutex);
  drawGate |= kGateStyle | kGateSwitch;
  if (engine) engine->invalidate();
}

// Asks for no frame itself.
void Interface_map::setLevelTable(std::shared_ptr<MapScale> table) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  if (camera) camera->setLevelTable(std::move(table));
}

void Interface_map::onConfigurationDidChange(std::shared_ptr<ConfigurationData> config) {
  {
    ApiLock lock(apiMutex);
    configuration = config;
    // Has to happen before the listener is attached: styles that are already loaded call
    // onStylesLoaded at once, and that asks the engine for its style name.
    if (engine) engine->setConfiguration(config);
  }
  attachStyleListener();
  {
    ApiLock lock(apiMutex);
    // Opens the switch gate only. Drawing still waits for kGateStyle if the new styles have not
    // finished loading.
    drawGate &= ~uint32_t(kGateSwitch);
  }
  requestRender();
}

// ---- Camera operations (under cameraMutex; frames are asked for after it) ----

#define QEL_CAMERA_OP(body)                                        \
  {                                                                \
    std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex); \
    if (!camera) return false;                                     \
    body;                                                          \
  }                                                                \
  requestRender();                                                 \
  return true;

bool Interface_map::setViewLevel(uint8_t level, uint32_t subLevel, bool animated) {
  QEL_CAMERA_OP(camera->setViewLevel(ViewLevel{level, subLevel}, animated))
}

bool Interface_map::setViewLevelAnimated(uint8_t level, uint32_t subLevel, CameraUpdateAnimation animation,
                                         uint32_t duration) {
  QEL_CAMERA_OP(camera->setViewLevel(ViewLevel{level, subLevel}, animation, duration))
}

ViewLevel Interface_map::getViewLevel() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getState().getViewLevel() : ViewLevel{};
}

uint8_t Interface_map::getMaxZoomLevel() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getMaxLevel() : 0;
}

uint8_t Interface_map::getMinZoomLevel() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getMinLevel() : 0;
}

bool Interface_map::setMapCenterAndScale(float factor, double x, double y, bool animated) {
  QEL_CAMERA_OP(camera->setCenterAndScale(Vector2<double>(x, y), factor, animated))
}

bool Interface_map::mapMoveTo(double x, double y, bool animated) {
  QEL_CAMERA_OP(camera->setCenter(Vector2<double>(x, y), animated))
}

bool Interface_map::mapMoveToByScreen(int16_t x, int16_t y, bool animated) {
  // A return in the macro body leaves the whole method, so a screen point without a world position
  // moves nothing and asks for no frame.
  QEL_CAMERA_OP(Vector2<double> world; if (!camera->screenToWorld(x, y, world)) return false;
                camera->setCenter(world, animated))
}

bool Interface_map::mapMoveToByScreenAnimated(int16_t x, int16_t y, CameraUpdateAnimation animation,
                                              uint32_t duration) {
  QEL_CAMERA_OP(Vector2<double> world; if (!camera->screenToWorld(x, y, world)) return false;
                camera->setCenter(world, animation, duration))
}

bool Interface_map::setRotationAngle(int32_t mode, float angle) { QEL_CAMERA_OP(camera->setAngle(mode, angle)) }

bool Interface_map::setTiltAngle(float angle, bool animated) { QEL_CAMERA_OP(camera->setTiltAngle(angle, animated)) }

float Interface_map::getTiltAngle() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getState().getTilt() : 0.0f;
}

float Interface_map::getRotationAngle() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getState().getRotation() : 0.0f;
}

bool Interface_map::setScreenCenter(int16_t x, int16_t y) { QEL_CAMERA_OP(camera->setScreenCenter(x, y)) }

// Either output may be null. Without a camera both keep the values they had.
void Interface_map::getScreenCenter(int16_t* x, int16_t* y) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  if (!camera) return;
  if (x) *x = static_cast<int16_t>(camera->getState().getScreenCenter()[0]);
  if (y) *y = static_cast<int16_t>(camera->getState().getScreenCenter()[1]);
}

bool Interface_map::setEyeOffset(float fx, float fy) { QEL_CAMERA_OP(camera->setEyeOffset(fx, fy)) }

Vector2<double> Interface_map::getMapCenter() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getState().getCenter() : Vector2<double>();
}

bool Interface_map::screenToWorld(int32_t x, int32_t y, Vector2<double>* world) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  if (!camera || !world) return false;
  return camera->screenToWorldBelowHorizon(x, y, *world);
}

bool Interface_map::worldToScreen(double x, double y, int32_t* screenX, int32_t* screenY) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  if (!camera) return false;
  Vector2<float> screen;
  if (!camera->getState().worldToScreen(Vector2<double>(x, y), screen)) return false;
  // A point far from the view projects to billions of pixels (or to NaN):
  // the viewport test runs on the floats, and only a point inside it, whose
  // coordinates fit, is converted.
  const float cutX = std::trunc(screen.x), cutY = std::trunc(screen.y);
  const int32_t* vp = camera->getState().getViewport();
  // The viewport holds x, y, width and height, and both far edges count as inside: with x 0 and
  // width 1080, a point at 1080 passes. A point at -0.4 is cut to zero and passes as well.
  const bool inside = double(vp[0]) <= cutX && cutX <= double(vp[0]) + vp[2] && double(vp[1]) <= cutY &&
                      cutY <= double(vp[1]) + vp[3];
  if (!inside) return false;
  // Outputs are written only on success, so a caller keeps its old values when the point is out of
  // view.
  if (screenX) *screenX = static_cast<int32_t>(cutX);
  if (screenY) *screenY = static_cast<int32_t>(cutY);
  return true;
}

bool Interface_map::drawMBRAll(int32_t x, int32_t y, int32_t width, int32_t height, const Vector2<double>& corner1,
                               const Vector2<double>& corner2, bool animated) {
  // The body is a single macro argument, so a comma outside parentheses would split it; centre and
  // level are therefore declared in separate statements. Both are worked out before the camera is
  // touched, so bounds that cannot be fitted leave it where it was.
  QEL_CAMERA_OP(Vector2<double> centre; ViewLevel level;
                if (!camera->fitBounds(x, y, width, height, corner1, corner2, &centre, &level)) return false;
                camera->setCenter(centre, animated); camera->setViewLevel(level, animated))
}

bool Interface_map::drawMBRAllAnimated(int32_t x, int32_t y, int32_t width, int32_t height,
                                       const Vector2<double>& corner1, const Vector2<double>& corner2,
                                       CameraUpdateAnimation animation, uint32_t duration) {
  QEL_CAMERA_OP(Vector2<double> centre; ViewLevel level;
                if (!camera->fitBounds(x, y, width, height, corner1, corner2, &centre, &level)) return false;
                camera->setCenter(centre, animation, duration); camera->setViewLevel(level, animation, duration))
}

CameraOptions Interface_map::getCameraPosition() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return camera ? camera->getCameraPosition() : CameraOptions();
}

// Works on a temporary camera, so the view itself does not move. The result is a default
// CameraOptions if there is no camera or the bounds cannot be fitted.
CameraOptions Interface_map::getCameraPositionForBounds(int32_t x, int32_t y, int32_t width, int32_t height,
                                                        const Vector2<double>& corner1, const Vector2<double>& corner2,
                                                        float tilt, float rotation) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  CameraOptions result;
  if (!camera) return result;
  CameraTransform temp(camera->getState());
  // The temporary camera is built from the state alone, so level table and configurations are
  // handed over before anything is computed with it.
  temp.setLevelTable(camera->getLevelTable());
  temp.setCameraConfig(camera->getCameraConfig());
  temp.setSkyBoxConfig(camera->getSkyBoxConfig());
  // A negative tilt or rotation stands for the current one, so a rotation of -90 has to be passed
  // as 270. Both are set before fitBounds so that it works from them.
  temp.setTiltAngle(tilt < 0.0f ? camera->getState().getTilt() : tilt, false);
  temp.setAngle(0, rotation < 0.0f ? camera->getState().getRotation() : rotation);
  Vector2<double> centre;
  ViewLevel level;
  if (temp.fitBounds(x, y, width, height, corner1, corner2, &centre, &level)) {
    temp.setCenter(centre, false);
    temp.setViewLevel(level, false);
    result = temp.getCameraPosition();
  }
  return result;
}

bool Interface_map::moveCamera(const CameraOptions& options) { QEL_CAMERA_OP(camera->applyOptions(options)) }

bool Interface_map::animateCamera(const CameraOptions& options, int64_t duration,
                                  std::shared_ptr<AnimationEvaluator> center, std::shared_ptr<AnimationEvaluator> level,
                                  std::shared_ptr<AnimationEvaluator> tilt,
                                  std::shared_ptr<AnimationEvaluator> rotation) {
  QEL_CAMERA_OP(camera->animateTo(options, duration, std::move(center), std::move(level), std::move(tilt),
                                  std::move(rotation)))
}

bool Interface_map::stopCameraAnimation(uint32_t flags) { QEL_CAMERA_OP(camera->stopAnimations(flags)) }

// Only stores the mode, which followLocation applies in each frame. The range test relies on the
// modes lying between these two constants.
bool Interface_map::setMapMoveMode(int32_t mode) {
  if (mode < kMoveFree || mode > kMoveFollowBearing) return false;
  QEL_CAMERA_OP(moveMode = mode)
}

int32_t Interface_map::getMapMoveMode() {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  return moveMode;
}

bool Interface_map::updateLocation(const QELLocationData& given, bool hasBearing) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  QELLocationData l = given;
  // Without a bearing the last one is kept, so that a map that follows the bearing does not turn
  // to a meaningless angle.
  if (!hasBearing) l.bearing = location.bearing;
  if (l.x != location.x || l.y != location.y || l.bearing != location.bearing || l.accuracy != location.accuracy) {
    location = l;
  }
  return true;
}

bool Interface_map::setMapEffectiveRegion(const ScreenBounds& region) {
  std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
  effectiveRegion = region;
  return true;
}

bool Interface_map::moveMapToShowRectIntoER(const ScreenBounds& r, bool animated) {
  {
    std::lock_guard<std::recursive_mutex> cameraLock(cameraMutex);
    if (!camera || !r.isValid()) return false;
    const ScreenBounds& e = effectiveRegion;
    double dx = 0.0, dy = 0.0;
    // A rectangle at minX -50 in a region starting at 0 gives dx = 50. The world point 50 pixels
    // left of the screen centre becomes the centre, which in an untilted view moves the rectangle
    // 50 pixels right, to the region's edge. One that sticks out on both sides is aligned at its
    // min edge, because max is tested only otherwise.
    if (r.minX < e.minX) {
      dx = std::round(double(e.minX) - r.minX);
    } else if (r.maxX > e.maxX) {
      dx = std::round(double(e.maxX) - r.maxX);
    }
    if (r.minY < e.minY) {
      dy = std::round(double(e.minY) - r.minY);
    } else if (r.maxY > e.maxY) {
      dy = std::round(double(e.maxY) - r.maxY);
    }
    const int32_t* centre = camera->getState().getScreenCenter();
    Vector2<double> world(0.0, 0.0);
    // A rectangle far off the screen gives a shift beyond any screen point: saturated.
    if (!camera->screenToWorld(clampToInt32(centre[0] - dx), clampToInt32(centre[1] - dy), world)) {
      world = Vector2<double>(0.0, 0.0);
    }
    camera->setCenter(world, animated);
  }
  requestRender();
  return true;
}

// Reads the object's screen bounds under apiMutex and moves the map after releasing it. Kind 0 is
// a POI and 1 a marker, as in HitObjectType; another kind, or an object without valid bounds,
// gives false.
bool Interface_map::moveObjectIntoER(int32_t objectId, int32_t kind, bool animated) {
  ScreenBounds rect;
  {
    ApiLock lock(apiMutex);
    if (!engine) return false;
    if (kind == 0) {
      rect = engine->getPOIScreenBounds(objectId);
    } else if (kind == 1) {
      rect = engine->getMarkerScreenBounds(objectId);
    } else {
      return false;
    }
  }
  return rect.isValid() && moveMapToShowRectIntoER(rect, animated);
}

#undef QEL_CAMERA_OP

// The gesture calls from here on only collect values under apiMutex. They show when renderScene
// runs applyGesturePreview, and no frame is asked for here.
bool Interface_map::translateRender(float x, float y, float x2, float y2) {
  ApiLock lock(apiMutex);
  renderValues.translate(x, y, x2, y2);
  return true;
}

bool Interface_map::scaleRender(float s, float px, float py) {
  ApiLock lock(apiMutex);
  renderValues.scale(s, px, py);
  return true;
}

bool Interface_map::rotateRender(float rx, float ry, float rz) {
  ApiLock lock(apiMutex);
  renderValues.rotate(rx, ry, rz);
  return true;
}

bool Interface_map::tiltRender(float t) {
  ApiLock lock(apiMutex);
  renderValues.tilt(t);
  return true;
}

// The fling and the final scale are read in the first frame after the gesture has ended.
bool Interface_map::initRenderValues(float flingDistance, float flingDirection, float finalScale) {
  ApiLock lock(apiMutex);
  renderValues.init(flingDistance, flingDirection, finalScale);
  return true;
}

// Runs in each frame without animation, so in a follow mode it also overwrites a centre that the
// host has set since the last frame.
void Interface_map::followLocation(int32_t mode) {
  if (mode == kMoveFollowBearing) camera->setAngle(0, location.bearing);
  if (mode == kMoveFollow || mode == kMoveFollowBearing) camera->setCenter(Vector2<double>(location.x, location.y), false);
}

// Each frame of a gesture is computed afresh from the camera saved in its first frame, not from
// the frame before, so rounding errors do not add up.
void Interface_map::applyGesturePreview(int32_t& mode) {
  const bool active = renderValues.isGestureActive();
  if (active) {
    if (!previewStarted) {
      previewStarted = true;
      savedCamera = camera->getCameraPosition();
      savedMoveMode = mode;
    } else {
      // The mode from the start of the gesture holds until it is over. One that the host sets
      // meanwhile takes effect in the frame after the closing one.
      mode = savedMoveMode;
    }
    renderValues.takeSnapshot();
    applyPreview(savedCamera, renderValues.getSnapshot());
    if (savedCamera.hasTilt) camera->setTiltAngle(savedCamera.tilt + renderValues.getSnapshot().tilt, false);
    return;
  }
  if (!previewStarted) return;
  mode = savedMoveMode;
  previewStarted = false;
  // The snapshot is still that of the last active frame, so this puts the camera back where the
  // gesture left it. Only then is a new one taken for the fling and the final scale; taken
  // earlier, it would replace the values needed here.
  applyPreview(savedCamera, renderValues.getSnapshot());
  if (savedCamera.hasTilt) camera->setTiltAngle(savedCamera.tilt + renderValues.getSnapshot().tilt, false);
  savedCamera = CameraOptions();
  renderValues.takeSnapshot();
  const RenderValues::Values end = renderValues.getSnapshot();
  applyFling(end);
  // A final scale of 1 means that no closing zoom is wanted.
  if (end.finalScale != 1.0f) camera->setScale(end.finalScale, true);
}

void Interface_map::applyPreview(const CameraOptions& s, const RenderValues::Values& c) {
  const std::shared_ptr<const MapScale>& table = camera->getLevelTable();
  // A factor of zero is excluded because it is divided by below.
  if (!(c.scale == 1.0f && c.finalScale == 1.0f) && s.hasLevel && table && c.scale != 0.0f) {
    // The fraction of a level is kept in thousandths: 12.5 becomes level 12 with sub-level 500.
    ViewLevel pair{static_cast<uint8_t>(std::trunc(s.level)),
                   static_cast<uint32_t>((s.level - std::trunc(s.level)) * 1000.0)};
    const uint32_t scale = table->scaleForLevel(pair);
    // Zooming in divides the scale: a factor of 2 turns 20000 into 10000, which levelForScale
    // converts back to a level.
    const float scaled = static_cast<float>(scale) / c.scale;
    // 4294967040 is the largest float below 2^32. From there on, and for zero, negative or NaN
    // results, the unscaled value is kept, as the conversion could overflow.
    const uint32_t target = scaled > 0.0f && scaled < 4294967040.0f ? static_cast<uint32_t>(scaled) : scale;
    camera->setViewLevel(table->levelForScale(target), false);
  }
  if (c.rotationX != 0.0f && s.hasRotation) {
    // A saved rotation of 10 with a turn of 30 gives -20, which becomes 340. One correction is
    // enough as long as the turn is no more than a full circle.
    float r = s.rotation - c.rotationX;
    if (r < 0.0f) {
      r += 360.0f;
    } else if (r >= 360.0f) {
      r -= 360.0f;
    }
    camera->setAngle(0, r);
  }
  if ((c.dx != 0.0f || c.dy != 0.0f) && s.hasCenter) {
    // The two points are converted with the level and rotation just set, so the shift has to be
    // applied last.
    Vector2<double> p1(0.0, 0.0), p2(0.0, 0.0);
    // The host's anchor and shift may be of any size: the screen points saturate.
    if (!camera->screenToWorldBelowHorizon(clampToInt32(c.ax), clampToInt32(c.ay), p1)) {
      p1 = Vector2<double>(0.0, 0.0);
    }
    // dy is subtracted because screen y grows downwards: a positive dy leads up the screen.
    if (!camera->screenToWorldBelowHorizon(clampToInt32(c.ax + c.dx), clampToInt32(c.ay - c.dy), p2)) {
      p2 = Vector2<double>(0.0, 0.0);
    }
    const MapValidArea area = settings.getValidAreaRect();
    // The centre moves against the drag. If the drag leads from world x 500 to 520, the centre
    // goes back by 20, and the spot first under the anchor comes to lie under the new point.
    Vector2<double> centre(s.center.x - (p2.x - p1.x), s.center.y - (p2.y - p1.y));
    // Each axis is limited on its own, so a drag against one edge of the valid area can still
    // slide along it.
    centre.x = std::min(std::max(centre.x, area.x), area.x + area.width);
    centre.y = std::min(std::max(centre.y, area.y), area.y + area.height);
    camera->setCenter(centre, false);
  }
}

// Turns the end of a gesture into an animated move. A target inside the valid area is approached
// directly; beyond an edge, the map runs a little past that edge and comes back to rest just
// inside.
void Interface_map::applyFling(const RenderValues::Values& c) {
  if (c.flingDistance == 0.0f) return;
  const float s = static_cast<float>(camera->getState().getScale());
  // Whole degrees of the direction, taken modulo 360 first so that any finite direction fits.
  const int32_t angle = truncToInt(std::fmod(double(c.flingDirection) + camera->getState().getRotation(), 360.0));
  // The distance counts in ten-thousandths of the scale: 500 at a scale of 20000 is a move of 1000
  // in world units.
  const double d = c.flingDistance / 10000.0f * s;
  const Vector2<double> centre = camera->getState().getCenter();
  // Sine goes to x and cosine to y, so 0 degrees leads towards larger y and 90 towards larger x.
  const Vector2<double> target(centre.x + sinDeg(angle) * d, centre.y + cosDeg(angle) * d);
  const MapValidArea area = settings.getValidAreaRect();
  auto inside = [&area](const Vector2<double>& p) {
    return p.x >= area.x && p.x <= area.x + area.width && p.y >= area.y && p.y <= area.y + area.height;
  };
  if (inside(target)) {
    camera->setCenter(target, true);
    return;
  }
  // How far to run past the edge, and how far inside it to rest: 600 and 90 at a scale of 20000.
  const float k1 = s * 0.03f, k2 = s * 0.0045f;
  // Offsets from the present centre. An axis on which the target is inside keeps zero and does not
  // move at all.
  Vector2<double> over(0.0, 0.0), back(0.0, 0.0);
  if (target.x < area.x) {
    // With area.x 1000, centre.x 1200 and scale 20000, over.x is 1000 - 1200 - 600 = -800 and
    // back.x is -200 + 90 = -110, so the map rests at 1090.
    over.x = area.x - centre.x - k1;
    back.x = area.x - centre.x + k2;
  } else if (target.x > area.x + area.width) {
    over.x = area.x + area.width - centre.x + k1;
    back.x = area.x + area.width - centre.x - k2;
  }
  if (target.y < area.y) {
    over.y = area.y - centre.y - k1;
    back.y = area.y - centre.y + k2;
  } else if (target.y > area.y + area.height) {
    over.y = area.y + area.height - centre.y + k1;
    back.y = area.y + area.height - centre.y - k2;
  }
  // The resting point can still be outside, for instance when the area is narrower than k2 or the
  // centre was already outside on the other axis. The fling is then dropped.
  if (inside(Vector2<double>(centre.x + back.x, centre.y + back.y))) camera->setCenterWithRebound(over, back);
}

}  // namespace qel
