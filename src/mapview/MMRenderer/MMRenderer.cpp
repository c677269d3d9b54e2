/*
 * Guards three drawers, for point pairs, networks and rectangles, with one recursive mutex and
 * gives them colours from a shared type table. createDrawers has to run first, and since it
 * switches drawing off, setDrawStatus(true) must follow before data is accepted or painted. The
 * data calls change a drawer under the lock, release it and then ask the engine's observer for a
 * frame. draw later paints what the drawers hold, in one phase of that frame.
 */
#include "mapview/MMRenderer/MMRenderer.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "base/Log.h"

namespace qel {

// The context is kept as a raw pointer and not deleted here, so it must outlive this object or be
// null.
MMRenderer::MMRenderer(MapEngineContext* context) : engineContext(context) {}

MMRenderer::~MMRenderer() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (pointRenderer) pointRenderer->clear();
  if (networkRenderer) networkRenderer->clear();
  if (rectRenderer) rectRenderer->clear();
  pointRenderer.reset();
  networkRenderer.reset();
  rectRenderer.reset();
}

// The methods here call this after their lock scope has ended, so the observer's code does not run
// under the lock they took.
void MMRenderer::requestFrame() {
  if (engineContext == nullptr) return;
  std::shared_ptr<RendererObserverDelegate> observer = engineContext->getRendererObserver();
  if (observer) observer->requestRender();
}

// A second call replaces the drawers, so their data and settings such as the pair limit are lost;
// the colour table is kept.
void MMRenderer::createDrawers(const std::shared_ptr<ViewContext>& context) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  viewContext = context;
  pointRenderer = std::make_unique<MMRPointRenderer>();
  networkRenderer = std::make_unique<MMRNetworkRenderer>();
  rectRenderer = std::make_unique<MMRRectRenderer>();
  pointsVisible = networkVisible = rectsVisible = 1;
  drawing = false;
}

// Works even while drawing is off, unlike the other clear calls, and leaves the colour table and
// visibility flags alone.
void MMRenderer::clearAll() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (networkRenderer) networkRenderer->clear();
    if (pointRenderer) pointRenderer->clear();
    if (rectRenderer) rectRenderer->clear();
  }
  requestFrame();
}

void MMRenderer::addMMData(const MMR_Point& first, const MMR_Point& second) {
  // Data that arrives while drawing is off is dropped, not queued for later.
  if (!drawing) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!pointRenderer) return;
    // GetTypeColor locks the mutex again on this thread, which is why it is recursive. The colour
    // is looked up now, and setTypeColors later changes only the table.
    pointRenderer->addPair(first, GetTypeColor(first.colorType), second, GetTypeColor(second.colorType));
  }
  requestFrame();
}

// Rectangles go together with the point pairs; networks stay.
void MMRenderer::clearMMData() {
  if (!drawing) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (pointRenderer) pointRenderer->clear();
    if (rectRenderer) rectRenderer->clear();
  }
  requestFrame();
}

void MMRenderer::addNetworkData(const MMR_Network& network) {
  if (!drawing) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!networkRenderer) return;
    networkRenderer->addNetwork(network, [this](uint32_t type) { return GetTypeColor(type); });
  }
  requestFrame();
}

void MMRenderer::removeNetworkData(uint32_t id) {
  if (!drawing) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (networkRenderer) networkRenderer->removeNetwork(id);
  }
  requestFrame();
}

// The three arrays run in parallel and must each hold count entries. Links that are not found are
// skipped and the result is still true; false means drawing is off, an array is null or there is
// no drawer.
bool MMRenderer::updateLinkColor(const uint32_t* networkIds, const uint32_t* linkIds, const uint32_t* colorTypes,
                                 uint32_t count) {
  if (!drawing) return false;
  if (networkIds == nullptr || linkIds == nullptr || colorTypes == nullptr) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!networkRenderer) return false;
    // The reset comes first so that links not listed lose earlier highlights; a count of 0 is
    // therefore a plain reset. For a link listed twice, with types 1 and 2, type 2 wins.
    networkRenderer->setAllLinkColors(GetTypeColor(0));
    for (uint32_t i = 0; i < count; ++i) {
      MMRNetworkRenderer::Link* link = networkRenderer->findLink(networkIds[i], linkIds[i]);
      if (link != nullptr) link->color = GetTypeColor(colorTypes[i]);
    }
  }
  requestFrame();
  return true;
}

void MMRenderer::addRectData(const MMR_Rect& rect) {
  if (!drawing) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!rectRenderer) return;
    rectRenderer->add(rect, GetTypeColor(rect.colorType));
  }
  requestFrame();
}

void MMRenderer::clearRectData() {
  if (!drawing) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (rectRenderer) rectRenderer->clear();
  }
  requestFrame();
}

// Replaces the whole table instead of merging, and requests no frame. When it returns false the
// caller's table has not been moved from.
bool MMRenderer::setTypeColors(MMRColorTable&& colors) {
  if (!drawing || colors.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  colorTable = std::move(colors);
  return true;
}

void MMRenderer::setDrawStatus(bool on) {
  // exchange returns the previous state, so a frame is requested only on a real change. Switching
  // off counts too, as the overlay has to vanish from the screen.
  if (drawing.exchange(on) != on) requestFrame();
}

// The visibility switches also work while drawing is off, but createDrawers sets them back to
// visible.
void MMRenderer::setNetworkVisible(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    networkVisible = on;
  }
  requestFrame();
}

void MMRenderer::setPointsVisible(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    pointsVisible = on;
  }
  requestFrame();
}

void MMRenderer::setLinkVertexDotsVisible(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // This setting lives in the drawer, so a call made before createDrawers has no effect.
    if (networkRenderer) networkRenderer->setLinkVertexDotsVisible(on);
  }
  requestFrame();
}

void MMRenderer::setAccuracyCirclesVisible(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (pointRenderer) pointRenderer->setAccuracyCirclesVisible(on);
  }
  requestFrame();
}

void MMRenderer::setPairLinesVisible(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (pointRenderer) pointRenderer->setPairLinesVisible(on);
  }
  requestFrame();
}

void MMRenderer::setMaxPointPairs(size_t n) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (pointRenderer) pointRenderer->setMaxPairs(n);
  }
  requestFrame();
}

// A type without an entry is reported and drawn in opaque black.
MMRColor MMRenderer::GetTypeColor(uint32_t type) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = colorTable.find(type);
  QEL_ASSERT(it != colorTable.end());
  if (it == colorTable.end()) return MMRColor{0.0f, 0.0f, 0.0f, 1.0f};
  return it->second;
}

MMRNetworkRenderer::Link* MMRenderer::findLink(uint32_t networkId, uint32_t linkId) {
  return networkRenderer ? networkRenderer->findLink(networkId, linkId) : nullptr;
}

size_t MMRenderer::pointPairCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return pointRenderer ? pointRenderer->pairCount() : 0;
}

size_t MMRenderer::rectCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return rectRenderer ? rectRenderer->count() : 0;
}

size_t MMRenderer::networkCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return networkRenderer ? networkRenderer->networkCount() : 0;
}

void MMRenderer::draw(int phase, int /*extra*/) {
  if (phase != AFTER_POINT_MARKER || !drawing) return;
  // Held until all drawers are done, so data calls from other threads wait and cannot change a
  // list while it is being painted.
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (!viewContext || !pointRenderer || !networkRenderer || !rectRenderer) return;
  MMRDrawContext ctx;
  ctx.view = viewContext.get();
  ctx.densityScale = viewContext->getDensityScale();
  ctx.pixelWorldSize = viewContext->getPixelWorldSizeX();
  ctx.pixelScale = ctx.pixelWorldSize * ctx.densityScale;
  const double* bounds = viewContext->getVisibleBounds();
  for (int i = 0; i < 4; ++i) ctx.bounds[i] = bounds[i];

  // The drawers' pushes and translations must act on the model-view matrix, so it is selected
  // before they run.
  viewContext->matrixMode(math::MatrixInterface::kModelView);
  // With culling off, strips show whichever way their corners wind. It is on when draw returns,
  // whatever it was before.
  glDisable(GL_CULL_FACE);
  if (networkVisible) networkRenderer->draw(ctx);
  if (pointsVisible) pointRenderer->draw(ctx);
  if (rectsVisible) rectRenderer->draw(ctx);
  glEnable(GL_CULL_FACE);
}

}  // namespace qel
