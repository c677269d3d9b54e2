/*
 * Drives the rendering of one map view: host calls leave flags or context values behind, and
 * renderFrame works them off. Init builds the contexts, while initGL builds the layer manager and
 * shaders; renderFrame calls initGL itself whenever glReady is false. Within a frame, pending
 * style and GL rebuilds come first, then the camera snapshot, the areas derived from it, the
 * layers and last the fill overlay. updateViewAreas leaves its ground quads in viewAreas, which
 * feed the layer manager and isWorldPointVisible. Teardown runs releaseGL first and Exit
 * afterwards.
 */
#include "MapEngine/MapViewEngine/MapViewEngine.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ApplicationStyleItem.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ClampedInt.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"
#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/ExternalRenderer.h"
#include "MapEngine/Resource/QELShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Traffic/TrafficManager.h"
#include "base/Log.h"
#include "base/Profiler.h"
#include "base/TimeUtil.h"
#include "base/Watcher.h"
#include "base/math/qel_degmath.h"

namespace qel {

namespace {

constexpr const char* kSourceName = "src/MapEngine/MapViewEngine/MapViewEngine";
constexpr double kPi = 3.141592653589793;

}  // namespace

// The render state gets this engine as its sink before any context exists, so the hooks it raises
// test viewContext or layerManager for null until Init and initGL have run.
MapViewEngine::MapViewEngine(RendererObserver* observer) {
  renderState = std::make_unique<ViewRenderState>(this);
  observerDelegate = std::make_shared<RendererObserverDelegate>(observer);
  shaderManager = std::make_shared<QELShaderManager>();
}

MapViewEngine::~MapViewEngine() {
  // Requests from other threads that still hold the delegate go nowhere from now on.
  observerDelegate->setEnabled(false);
  observerDelegate.reset();
  // Exit drops the contexts, which were given a raw pointer to renderState, so renderState has to
  // be destroyed after it.
  Exit();
  renderState.reset();
}

// Picks the start style and builds both contexts. The property "defaultStyle" wins if the
// configuration knows that layer; otherwise the first layer of the first style item is taken.
// Finding no style is logged but still returns true.
bool MapViewEngine::Init(std::shared_ptr<ConfigurationData> configuration, int32_t /*width*/, int32_t /*height*/) {
  viewContext = std::make_shared<ViewContext>(shaderManager, renderState.get());
  // A DensityDpi change raised before Init found no context to update, so the current value is
  // copied over here.
  viewContext->setDpi(renderState->dpi);

  std::shared_ptr<ApplicationConfiguration> app =
      configuration ? configuration->getApplicationConfiguration() : nullptr;
  styleName.clear();
  if (app) {
    auto property = app->getProperty("defaultStyle");
    if (property.first) {
      styleName = property.second;
      if (!app->findStyleForLayer(styleName).item) styleName.clear();
    }
  }
  if (styleName.empty()) {
    // Without a style entry the name stays empty and the view does not draw.
    if (!app || app->getStyleItems().empty() || !app->getStyleItems().front()) {
      logAssertion(kSourceName, "Init", 286);
      logError("MapViewEngine", "the view has no style and will not draw: %s",
               configuration ? "the active configuration names no style"
                             : "no configuration was loaded when it was made (load it before QELMap_CreateView)");
    } else if (app->getStyleItems().front()->getLayers().empty()) {
      logAssertion(kSourceName, "Init", 287);
    } else {
      styleName = app->getStyleItems().front()->getLayers().front();
    }
  }

  engineContext = std::make_unique<MapEngineContextImpl>(observerDelegate, renderState.get());
  // The configuration is moved away here, so everything that reads it has to stay above this line.
  engineContext->build(std::move(configuration), viewContext, styleName);
  return true;
}

// Releases the external renderers from last added to first, then the contexts. A layer manager
// that is still present is logged as an assertion, since releaseGL is expected to have run. It is
// dropped ahead of engineContext because it was built with a raw pointer to it.
void MapViewEngine::Exit() {
  while (!externalRenderers.empty()) externalRenderers.pop_back();
  if (layerManager) {
    logAssertion(kSourceName, "Exit", 324);
    layerManager.reset();
    layerManagerReady = false;
  }
  viewContext.reset();
  engineContext.reset();
}

void MapViewEngine::ensureLayerManager() {
  if (layerManagerReady) return;
  layerManager = std::make_unique<LayerManager>(viewContext, engineContext.get());
  if (viewContext) viewContext->setCameraChanged(false);
  layerManagerReady = true;
}

// Takes whatever framebuffer is bound at the call as the default one, so the host's target must be
// bound by then. It also zeroes the saved size: resize stores its size after this call, and
// renderFrame copies the old size before it.
bool MapViewEngine::resetGLState() {
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  if (viewContext) viewContext->setDefaultFramebuffer(framebuffer);
  savedWidth = 0;
  savedHeight = 0;
  // This only stores the clear colour; the clear below touches nothing but depth.
  glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // Blending for premultiplied colour: half-transparent red arrives as (0.5, 0, 0, 0.5) and over
  // white gives (1, 0.5, 0.5).
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_CULL_FACE);
  return true;
}

// Passes styleName on to engineContext and drops its cached style. Both initGL and renderFrame
// call it before layers are built or restyled, so that they see the new name.
void MapViewEngine::switchPendingStyle() {
  if (!styleSwitchPending) return;
  if (engineContext) {
    engineContext->setStyleName(styleName);
    engineContext->dropStyleCache();
  }
  styleSwitchPending = false;
}

// Does nothing when GL is already up or Init has not run. The layer manager must exist before
// build, and a pending style must be switched before it, or the layers would be built from the old
// style.
void MapViewEngine::initGL() {
  if (glReady || !viewContext || !engineContext) return;
  glReady = true;
  ensureLayerManager();
  resetGLState();
  switchPendingStyle();
  layerManager->build();
  layerManager->initRenderers(externalRenderers);
  shaderManager->createShaders();
  rebuildGL = false;
}

// Unloads the programs, then drops the layer manager. glReady is cleared first because renderFrame
// uses layerManager without a null test and relies on initGL having made a new one.
void MapViewEngine::unloadGL() {
  if (!glReady) return;
  shaderManager->unloadAllPrograms();
  glReady = false;
  releaseLayerManager();
}

void MapViewEngine::releaseGL() { unloadGL(); }

void MapViewEngine::releaseLayerManager() {
  if (!layerManagerReady) return;
  layerManagerReady = false;
  layerManager.reset();
}

// Only the context sees a height of 0 raised to 1. The callers save the raw size.
void MapViewEngine::applyViewport(int32_t width, int32_t height) {
  if (viewContext) viewContext->setGLViewport(0, 0, width, height == 0 ? 1 : height);
}

void MapViewEngine::resize(int32_t width, int32_t height) {
  applyViewport(width, height);
  // Must come before the two assignments below, since it sets the saved size to 0.
  resetGLState();
  savedWidth = width;
  savedHeight = height;
  if (layerManager) layerManager->resizeRenderers(width, height);
}

void MapViewEngine::setViewRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!viewContext) return;
  viewContext->setViewport(x, y, width, height);
  requestRedraw();
}

// Only extends the list. The layer manager receives it in initGL, so renderers are meant to be
// added before that.
void MapViewEngine::addExternalRenderer(std::shared_ptr<ExternalRenderer> renderer) {
  externalRenderers.push_back(std::move(renderer));
}

Camera* MapViewEngine::getCamera() const { return viewContext ? &viewContext->getCamera() : nullptr; }

float MapViewEngine::getTilt() const { return viewContext ? viewContext->getCameraState().getTilt() : 0.0f; }

float MapViewEngine::getMax3dAngle(uint8_t level, uint32_t subLevel) const {
  return renderState->cameraConfig.max3dAngleAt(level, subLevel);
}

// Redraw, ReloadLayers, RebuildGL and SwitchStyle only leave a flag for the next frame, so they
// make no GL calls here. The dpi is copied into the context at once.
void MapViewEngine::renderStateChanged(RenderStateChange change) {
  switch (change) {
    case RenderStateChange::Redraw:
      requestRedraw();
      break;
    case RenderStateChange::ReloadLayers:
      reloadLayers();
      break;
    case RenderStateChange::RebuildGL:
      invalidateGL();
      break;
    case RenderStateChange::SwitchStyle:
      invalidateStyle();
      break;
    case RenderStateChange::DensityDpi:
      if (viewContext && renderState) viewContext->setDpi(renderState->dpi);
      break;
  }
}

void MapViewEngine::requestRedraw() {
  if (viewContext) viewContext->setNeedsRedraw(true, false);
}

void MapViewEngine::reloadLayers() {
  if (layerManager) layerManager->reloadAllLayers = true;
}

// Ignores the current name and names the configuration does not know, so styleName keeps its last
// valid value. Two flags are needed: styleSwitchPending updates engineContext, and restyleLayers
// then makes renderFrame rebuild the existing layers.
void MapViewEngine::setStyleName(const std::string& name) {
  if (name == styleName || !engineContext) return;
  std::shared_ptr<ConfigurationData> config = engineContext->getConfiguration();
  std::shared_ptr<ApplicationConfiguration> app = config ? config->getApplicationConfiguration() : nullptr;
  if (!app || !app->findStyleForLayer(name).item) return;
  styleName = name;
  styleSwitchPending = true;
  restyleLayers = true;
}

void MapViewEngine::setTrafficVisible(bool visible) {
  if (viewContext) viewContext->currentFrame().trafficVisible = visible;
}

// Drops the call silently when there is no engine context or traffic manager. The do/while form
// makes the macro a single statement that takes a semicolon.
#define QEL_TRAFFIC_CALL(call)                                                    \
  do {                                                                            \
    if (engineContext && engineContext->getTrafficManager()) engineContext->getTrafficManager()->call; \
  } while (0)

void MapViewEngine::setCCTVVisible(bool visible) { QEL_TRAFFIC_CALL(setShowCctv(visible)); }
void MapViewEngine::setCCTVScale(float scale) { QEL_TRAFFIC_CALL(setCctvScale(scale)); }
void MapViewEngine::setAccidentVisible(bool visible) { QEL_TRAFFIC_CALL(setShowAccidentInfo(visible)); }
void MapViewEngine::setAccidentScale(float scale) { QEL_TRAFFIC_CALL(setAccidentInfoScale(scale)); }
void MapViewEngine::pauseTrafficUpdates() { QEL_TRAFFIC_CALL(pauseUpdates()); }
void MapViewEngine::resumeTrafficUpdates() { QEL_TRAFFIC_CALL(resumeUpdates()); }

#undef QEL_TRAFFIC_CALL

// "A_B_12" gives 12. No underscore, no digits after the last one, or a negative number all give 0,
// which setSkyType skips.
int32_t MapViewEngine::numericSuffix(const std::string& code) {
  const size_t underscore = code.rfind('_');
  if (underscore == std::string::npos) return 0;
  const int32_t value = std::atoi(code.c_str() + underscore + 1);
  return value < 0 ? 0 : value;
}

// With skyCheck set, the type must lie between the smallest and largest positive suffix in the
// image package "SKYBOX". Suffixes 1, 2 and 5 allow 1 to 5, since only the range is compared.
bool MapViewEngine::setSkyType(int32_t type) {
  if (!viewContext) return false;
  if (viewContext->currentFrame().skyCheck) {
    std::shared_ptr<ConfigurationData> config = engineContext ? engineContext->getConfiguration() : nullptr;
    std::shared_ptr<ResourceConfiguration> resources = config ? config->getResourceConfiguration() : nullptr;
    std::shared_ptr<ResourcePackage> package = resources ? resources->findPackage("SKYBOX") : nullptr;
    if (!package || package->getBundleType() != kPackageImage) return false;
    // These inverted start values make the range empty, so a package without a positive suffix
    // refuses every type.
    int32_t minimum = INT32_MAX, maximum = INT32_MIN;
    for (const auto& item : package->getResources()) {
      if (!item) continue;
      const int32_t suffix = numericSuffix(item->getCode());
      if (suffix <= 0) continue;
      minimum = std::min(minimum, suffix);
      maximum = std::max(maximum, suffix);
    }
    if (type < minimum || type > maximum) return false;
  }
  viewContext->currentFrame().skyType = type;
  return true;
}

int32_t MapViewEngine::getSkyType() const { return viewContext ? viewContext->currentFrame().skyType : 0; }

// An alpha of 0 switches the overlay off, as renderFrame then skips drawFillColor.
void MapViewEngine::setFillColor(const uint8_t rgba[4]) {
  for (int i = 0; i < 4; ++i) fillColor[i] = rgba[i];
  requestRedraw();
}

// Popups are asked before the layers and end the test when hit. A tap of type 1 that misses them
// closes them before the layers are picked; other types leave them open.
bool MapViewEngine::hitTest(int32_t type, float x, float y) {
  PickerManager* picker = engineContext ? engineContext->getPickerManager() : nullptr;
  // Written as negated comparisons so that NaN is turned away along with negative coordinates.
  if (!(x >= 0.0f) || !(y >= 0.0f) || !layerManager) {
    if (picker) picker->closePopups();
    return false;
  }
  if (layerManager->getViewContext()) layerManager->getViewContext()->setNeedsRedraw(true, false);
  // A tap far off the screen stays far off: saturated, never wrapped.
  const int32_t sx = clampToInt32(x), sy = clampToInt32(y);
  if (picker && picker->hitTestPopups(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy))) return true;
  if (type == 1 && picker) picker->closePopups();
  return layerManager->pick(sx, sy, type);
}

Vector2<double> MapViewEngine::screenToWorld(int32_t x, int32_t y) {
  Vector2<double> world(0.0, 0.0);
  if (viewContext && !viewContext->getCameraState().screenToWorld(x, y, world)) world = Vector2<double>(0.0, 0.0);
  return world;
}

ScreenBounds MapViewEngine::getPOIScreenBounds(int32_t id) const {
  return layerManager ? layerManager->getPOIScreenBounds(id) : ScreenBounds();
}

ScreenBounds MapViewEngine::getMarkerScreenBounds(int32_t id) const {
  MarkerManager* markers = engineContext ? engineContext->getMarkerManager() : nullptr;
  if (!markers) return ScreenBounds();
  // Held across both the lookup and the read of the rectangle, so that other users of this mutex
  // cannot change the marker in between.
  std::lock_guard<std::recursive_mutex> lock(markers->getMutex());
  std::shared_ptr<Marker> marker = markers->findMarker(id);
  return marker ? marker->getScreenRect() : ScreenBounds();
}

// Only sets a flag on the layer manager; nothing is freed here. Levels outside 6 to 19 are
// ignored.
void MapViewEngine::onLowMemory(int32_t level) {
  if (level < 6 || level > 19) return;
  if (layerManager) layerManager->lowMemory = true;
}

// Keeps the current style if the new configuration knows it, else falls back to the first layer of
// the first item, or to an empty name. The name reaches engineContext through switchPendingStyle,
// so styleSwitchPending has to be raised for it, for example by invalidate().
void MapViewEngine::setConfiguration(std::shared_ptr<ConfigurationData> configuration) {
  if (!engineContext) return;
  std::shared_ptr<ApplicationConfiguration> app =
      configuration ? configuration->getApplicationConfiguration() : nullptr;
  engineContext->setConfiguration(configuration);
  // Has to follow the line above, so that the groups load once engineContext has the new
  // configuration.
  if (engineContext->getVisibleGroupManager()) engineContext->getVisibleGroupManager()->load();
  if (app && !app->findStyleForLayer(styleName).item) {
    const auto& items = app->getStyleItems();
    if (!items.empty() && items.front() && !items.front()->getLayers().empty()) {
      styleName = items.front()->getLayers().front();
    } else {
      styleName.clear();
    }
  }
}

// The position of a key in this array is its watcher index. The report loop at the end of
// renderFrame runs over the same two indices, so a new key needs both loops extended.
void MapViewEngine::updateProfilerWatchers() {
  Profiler* profiler = engineContext ? engineContext->getProfiler() : nullptr;
  if (!profiler) return;
  profiler->nextFrame();
  const char* keys[2] = {"profile.renderTime", "profile.renderData"};
  for (int index = 0; index < 2; ++index) {
    if (renderState->getProperty(keys[index]) == "1") {
      profiler->enableWatcher(index);
    } else if (profiler->getWatcher(index)) {
      profiler->disableWatcher(index);
    }
  }
}

bool MapViewEngine::renderFrame(const CameraState& cameraSnapshot) {
  if (!viewContext || !engineContext) return false;
  switchPendingStyle();
  updateProfilerWatchers();
  if (rebuildGL) {
    // Copied now because initGL zeroes the saved size through resetGLState. A size of 0 means
    // resize has not set one yet, and the viewport is then left alone.
    const int32_t width = savedWidth, height = savedHeight;
    unloadGL();
    initGL();
    if (width != 0 && height != 0) {
      applyViewport(width, height);
      savedWidth = width;
      savedHeight = height;
    }
    rebuildGL = false;
  }
  if (restyleLayers) {
    if (layerManager) layerManager->rebuildForStyle();
    restyleLayers = false;
  }
  if (!glReady) initGL();

  viewContext->setFrameTime(static_cast<int64_t>(getElapsedMilliseconds()));

  // updateCamera has to stay on the left: with the operands swapped, a pending redraw would
  // short-circuit the test and the frame would use the old camera.
  if (viewContext->updateCamera(cameraSnapshot) || viewContext->needsRedraw()) {
    updateViewAreas();
    layerManager->updateRenderers();
    // Leaves before the redraw flag is cleared, so a request already pending survives until the
    // viewport has a usable size.
    if (viewContext->getWidth() <= 1 || viewContext->getHeight() <= 1) return false;
  }

  // Set on each frame, even when the areas were not recomputed, because a rebuild above may have
  // made a new layer manager that has none of these values.
  layerManager->skyHeight = viewAreas.skyHeight;
  layerManager->buildingQuad = viewAreas.building;
  layerManager->skyOffset = viewAreas.skyOffset;
  layerManager->landmarkQuad = viewAreas.landmark;
  layerManager->updateLayers();

  if (engineContext->getTextureBook()) engineContext->getTextureBook()->updateTextBook();
  viewContext->setNeedsRedraw(false, true);
  // After the reset, so that a redraw request for tasks left over survives to
  // the end of the frame.
  if (TrafficManager* traffic = engineContext->getTrafficManager()) traffic->runTrafficRenderTasks(viewContext.get());
  layerManager->update();
  layerManager->render();
  if (fillColor[3] != 0) drawFillColor();

  viewContext->previousFrame() = viewContext->currentFrame();
  // A redraw asked for during this frame, for example by work left over, leads to another one.
  // Without such a request no further frame is asked for here.
  if (viewContext->needsRedraw() && observerDelegate) observerDelegate->requestRender();

  if (Profiler* profiler = engineContext->getProfiler()) {
    for (int index = 0; index < 2; ++index) {
      if (Watcher* watcher = profiler->getWatcher(index)) watcher->report();
    }
  }
  return true;
}

// Draws one rectangle over the viewport in the fill colour. A shader that is missing or throws on
// lookup only costs the overlay, not the frame.
void MapViewEngine::drawFillColor() {
  std::shared_ptr<QELShader> shader;
  try {
    shader = shaderManager->getShader(SHADER_COLOR);
  } catch (const std::exception&) {
    return;
  }
  if (!shader) return;
  const int32_t* vp = viewContext->getCameraState().getViewport();
  const float vx = float(vp[0]), vy = float(vp[1]), vw = float(vp[2]), vh = float(vp[3]);
  // Strip order: the two corners at the left edge, then the two at the right. resetGLState turns
  // face culling on, so changing the order can flip the winding and hide the overlay.
  const float vertices[8] = {vx, vy, vx, vy + vh, vx + vw, vy, vx + vw, vy + vh};
  viewContext->useProgram(shader);
  viewContext->pushScreenMatrices();
  viewContext->uploadMVPMatrix();
  glActiveTexture(GL_TEXTURE0);
  const float color[4] = {fillColor[0] / 255.0f, fillColor[1] / 255.0f, fillColor[2] / 255.0f, fillColor[3] / 255.0f};
  shader->setConstantColor(color);
  shader->setPositionPointer(vertices, 2);
  // The program's alpha factor is an attribute: hold it at 1 for the overlay and
  // give a fed array back afterwards.
  const auto* colorShader = dynamic_cast<const ColorShader*>(shader.get());
  const GLint alpha = colorShader ? colorShader->alphaLocation : -1;
  // The location is -1 if the shader is no ColorShader or lacks the attribute, and the upper bound
  // keeps the index inside attribEnabled.
  const bool alphaFed = alpha >= 0 && alpha < kShaderAttribSlots && shader->attribEnabled[alpha];
  if (alpha >= 0) {
    glDisableVertexAttribArray(static_cast<GLuint>(alpha));
    glVertexAttrib1f(static_cast<GLuint>(alpha), 1.0f);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (alphaFed) glEnableVertexAttribArray(static_cast<GLuint>(alpha));
  viewContext->popScreenMatrices();
}

// Derives the sky height and the ground quads from the camera and the viewport. For an empty
// viewport it returns false and leaves the earlier areas in place.
bool MapViewEngine::updateViewAreas() {
  if (!viewContext) return false;
  ViewContext& view = *viewContext;
  Camera& camera = view.getCamera();
  CameraState& state = camera.getState();
  const ViewFrameRecord& frame = view.currentFrame();
  const int32_t x = frame.viewportX, y = frame.viewportY, rw = frame.rightOffset, rh = frame.bottomOffset;
  if (rw < 1 || rh < 1) return false;
  const int32_t right = x + rw, bottom = y + rh;
  const float ds = renderState->densityScale;
  const SkyBoxConfig& sky = renderState->skyBoxConfig;
  const uint32_t level = state.getLevel(), fraction = state.getSubLevel();
  const double tilt = state.getTilt(), fovy = state.getFovy();
  const int32_t vh = state.getViewportHeight();

  int32_t skyHeight = 0;
  const double horizon = sky.horizonAngleAt(level, fraction);
  // The sky shows only while the horizon angle lies within half the field of view on either side
  // of the tilt. That keeps the tangent ratio at or below 1 and the height between 0 and half the
  // viewport height.
  if (sky.isVisible() && tilt - fovy / 2.0 <= horizon && horizon <= tilt + fovy / 2.0) {
    const float halfTan = std::tan(static_cast<float>(fovy / 2.0 * kPi / 180.0));
    const double q = static_cast<float>(vh / (2.0 * std::fabs(halfTan)));
    // With a height of 1000, fovy 60, tilt 50 and horizon 70, q is about 866, tan(20°) * q is
    // about 315, and 500 - 315.2 gives a sky of 184 rows.
    skyHeight = truncToInt(static_cast<float>(vh * 0.5 - std::fabs(std::tan((horizon - tilt) * kPi / 180.0)) * q));
  }
  // Built from the offset that the previous call left, and capped at 0.
  viewAreas.skyOffset = std::min(0, skyHeight - truncToInt(viewAreas.skyOffset * 0.075f));
  viewAreas.skyHeight = skyHeight;
  view.currentFrame().skyHeight = static_cast<float>(skyHeight);
  view.setHorizon(std::max(skyHeight, 0), skyHeight >= 1 ? sky.fogHeightAt(level, fraction) : 0.0f);

  auto unproject = [&state](int32_t px, int32_t py) {
    Vector2<double> w(0.0, 0.0);
    if (!state.screenToWorld(px, py, w)) w = Vector2<double>(0.0, 0.0);
    return w;
  };
  // Unprojects the screen rectangle and stores its quad with the far corners
  // pulled towards the near ones by the factor, as whole metres.
  auto makeQuad = [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1, double factor, double* out,
                      Vector2<double>* raw) {
    const int32_t left = std::min(c0, c1), rightCol = std::max(c0, c1);
    const int32_t upper = std::min(r0, r1), lower = std::max(r0, r1);
    const Vector2<double> tl = unproject(left, upper), tr = unproject(rightCol, upper);
    const Vector2<double> br = unproject(rightCol, lower), bl = unproject(left, lower);
    // The near edge stays fixed and the far corners move along the sides. With bl.y = 100, tl.y =
    // 1100 and a factor of 0.98, out[1] becomes 100 + 980 = 1080. Corners are stored as far left,
    // far right, near right, near left, an order isWorldPointVisible depends on.
    out[0] = bl.x + clampToInt32(factor * (tl.x - bl.x));
    out[1] = bl.y + clampToInt32(factor * (tl.y - bl.y));
    out[2] = br.x + clampToInt32(factor * (tr.x - br.x));
    out[3] = br.y + clampToInt32(factor * (tr.y - br.y));
    out[4] = br.x;
    out[5] = br.y;
    out[6] = bl.x;
    out[7] = bl.y;
    if (raw) {
      raw[0] = tl;
      raw[1] = tr;
      raw[2] = br;
      raw[3] = bl;
    }
  };

  Vector2<double> ground[4];
  makeQuad(x, right, skyHeight, bottom, 1.0, viewAreas.ground, ground);

  // The depth of the POI quad shrinks as the tilt grows: the factor is 1.1 at tilt 0, beyond the
  // far edge, and 0.6 at tilt 60.
  const double k = static_cast<float>(cosDeg(truncToInt(tilt)) + double(0.1f));
  // Margins around the viewport scale with density. At a density scale of 2 they are 100 and 60
  // pixels, so a viewport from 0 to 1080 gets POI columns from -100 to 1180.
  const float mx = ds * 50.0f, my = ds * 30.0f;
  const float p = skyHeight >= 1 ? sky.poiClipYAt(level, fraction) : 0.0f;
  const int32_t poiLeft = truncToInt(x - mx), poiRight = truncToInt(right + mx);
  const int32_t poiUpper = truncToInt(skyHeight - my + p), poiLower = truncToInt(bottom + my);
  camera.setPoiClipArea(std::min(poiLeft, poiRight), std::max(poiLeft, poiRight), std::max(poiUpper, poiLower),
                        std::min(poiUpper, poiLower));
  makeQuad(poiLeft, poiRight, poiUpper, poiLower, k, viewAreas.poi, nullptr);

  camera.setFogClipRow(skyHeight >= 1 ? truncToInt(sky.fogHeightAt(level, fraction) * 0.5 + skyHeight) : 0);

  const float b = skyHeight >= 1 ? sky.buildingClipYAt(level, fraction) : 0.0f;
  makeQuad(x, right, truncToInt(b + skyHeight), bottom, double(0.98f), viewAreas.building, nullptr);
  const float lm = skyHeight >= 1 ? sky.landmarkClipYAt(level, fraction) : 0.0f;
  makeQuad(x, right, truncToInt(lm + skyHeight), bottom, double(0.98f), viewAreas.landmark, nullptr);
  makeQuad(x, right, state.getScreenCenter()[1], bottom, double(0.95f), viewAreas.centre, nullptr);

  // Order is min x, max x, max y, min y. It uses the raw ground corners, before any rounding to
  // whole metres.
  double bounds[4] = {ground[0].x, ground[0].x, ground[0].y, ground[0].y};
  for (const auto& c : ground) {
    bounds[0] = std::min(bounds[0], c.x);
    bounds[1] = std::max(bounds[1], c.x);
    bounds[2] = std::max(bounds[2], c.y);
    bounds[3] = std::min(bounds[3], c.y);
  }
  view.setVisibleBounds(bounds);
  return true;
}

// Tests the point against a ground quad first, then its projection against the viewport, edges
// included. It relies on updateViewAreas having filled the quads. The outputs are written once the
// projection succeeds, even if the final result is false.
bool MapViewEngine::isWorldPointVisible(double wx, double wy, int32_t* outScreenX, int32_t* outScreenY) {
  if (!viewContext) return false;
  CameraState& state = viewContext->getCameraState();
  const double* q = state.getTilt() <= 0.0f ? viewAreas.ground : viewAreas.poi;
  // The sign of the cross product tells on which side of the edge from a to b the point lies; 0
  // means on its line.
  auto sign = [wx, wy](const double* a, const double* b) {
    const double v = (wy - a[1]) * (b[0] - a[0]) - (wx - a[0]) * (b[1] - a[1]);
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
  };
  const int r = sign(q + 4, q + 6), t = sign(q + 6, q + 0), u = sign(q + 0, q + 2), v = sign(q + 2, q + 4);
  if (r != t || u != v || v != r) {
    // Four equal signs mean the point is inside and skip this step. With r = -1 and the others 1,
    // it computes 1 | -1 = -1, and the point is rejected.
    const int mixed = u != 0 ? (v != 0 ? (r != 0 ? (t | (r * u)) : t * v) : r * u) : t * v;
    if (mixed != 0) return false;
  }
  Vector2<float> screen;
  if (!state.worldToScreen(Vector2<double>(wx, wy), screen)) return false;
  const int32_t sx = static_cast<int32_t>(screen.x), sy = static_cast<int32_t>(screen.y);
  if (outScreenX) *outScreenX = sx;
  if (outScreenY) *outScreenY = sy;
  const ViewFrameRecord& f = viewContext->currentFrame();
  return sx >= f.viewportX && sx <= f.viewportX + f.rightOffset && sy >= f.viewportY &&
         sy <= f.viewportY + f.bottomOffset;
}

}  // namespace qel
