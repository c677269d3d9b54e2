#include "MapEngine/Marker/MarkerRenderer.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MaskBlendSupport.h"
#include "MapEngine/Marker/PointedMarker.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "base/math/MatrixInterface.h"

namespace qel {

namespace {
bool isPointedKind(int32_t kind) { return kind == Marker::kPoint || kind == Marker::kPopup; }

// Touching edges count.
bool rectsOverlap(const ScreenBounds& a, const ScreenBounds& b) {
  return std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX) >= 0.0f &&
         std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY) >= 0.0f;
}

// Shown, or hidden but still fading out: it keeps its place.
template <typename Element>
bool reservesSpace(const Element& e) {
  return !e.fadingOut || e.fade > 0.0f;
}
}  // namespace

MarkerRenderer::MarkerRenderer(std::shared_ptr<ViewContext> view, MapEngineContext* context)
    : viewContext(std::move(view)), engineContext(context) {
  // Made on the GL thread when the view sets up GL.
  detectMaxBlendEquation();
}

MarkerRenderer::~MarkerRenderer() = default;

bool MarkerRenderer::update() {
  MarkerManager* manager = engineContext ? engineContext->getMarkerManager() : nullptr;
  const bool changed = needsCollect || (manager && manager->isDirty());
  renderQueues.clear();
  coverPoiObjects.clear();
  pointedDrawCalls = 0;
  if (!manager || !viewContext) {
    needsCollect = false;
    return changed;
  }
  const double* v = viewContext->getVisibleBounds();
  const MarkerBounds visible{v[0], v[1], v[2], v[3]};
  std::vector<MarkerRenderObjectData*> objects = manager->collectRenderObjects(viewContext.get(), visible);
  std::vector<PointedMarkerRenderObjectData*> candidates;
  for (MarkerRenderObjectData* ro : objects) {
    if (isPointedKind(ro->getKind())) {
      auto* pointed = static_cast<PointedMarkerRenderObjectData*>(ro);
      if (POIObjectData* poi = pointed->getPoiObject()) {
        poi->updateDistance(viewContext.get());
        poi->prepare(viewContext.get());
        if (poi->isReady()) candidates.push_back(pointed);
      }
    }
    renderQueues[ro->getRenderOrder()].push_back(ro);
  }
  std::reverse(candidates.begin(), candidates.end());
  placeLabels(candidates);
  manager->publishScreenRects();
  needsCollect = false;
  return changed;
}

void MarkerRenderer::placeLabels(std::vector<PointedMarkerRenderObjectData*>& candidates) {
  if (candidates.empty()) return;
  // Sorted on copies of the keys, so the sort reads one flat array rather
  // than every candidate's render object and POI object at each comparison.
  sortKeys.clear();
  sortKeys.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const PointedMarkerRenderObjectData* c = candidates[i];
    sortKeys.push_back({c->getKind(), c->getGrade(), c->getPoiObject()->cameraDistance, static_cast<uint32_t>(i)});
  }
  std::stable_sort(sortKeys.begin(), sortKeys.end(), [](const PlacementKey& a, const PlacementKey& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.grade != b.grade) return a.grade < b.grade;
    return a.distance < b.distance;
  });
  sortedCandidates.clear();
  sortedCandidates.reserve(candidates.size());
  for (const PlacementKey& k : sortKeys) sortedCandidates.push_back(candidates[k.index]);
  candidates.swap(sortedCandidates);
  std::vector<ScreenBounds> placed;
  ViewContext* view = viewContext.get();
  for (size_t i = 0; i < candidates.size(); ++i) {
    // The candidates lie scattered in memory in this order: fetch ahead.
    if (i + 8 < candidates.size()) __builtin_prefetch(candidates[i + 8]);
    if (i + 4 < candidates.size()) {
      const POIObjectData* ahead = candidates[i + 4]->getPoiObject();
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->icon);
      __builtin_prefetch(&ahead->label);
    }
    PointedMarkerRenderObjectData* c = candidates[i];
    c->getIconAnchor(view, placed);
    POIObjectData& poi = *c->getPoiObject();
    poi.updateLayout(view, 0);
    const bool iconShown = poi.icon && !poi.icon->fadingOut;
    const bool labelShown = poi.label && !poi.label->fadingOut;
    if (c->getOverlapTestEnabled() && (iconShown || labelShown)) {
      const ScreenBounds box = poi.getScreenRect();
      for (const ScreenBounds& r : placed) {
        if (rectsOverlap(box, r)) poi.hideOverlappedBy(r, 0.0f);
      }
      if (poi.icon && reservesSpace(*poi.icon)) placed.push_back(poi.icon->getBounds());
      if (poi.label && reservesSpace(*poi.label)) placed.push_back(poi.label->getBounds());
    }
    if (c->getCoverPoi()) coverPoiObjects.push_back(&poi);
  }
}

void MarkerRenderer::draw(int renderOrder, int argument) {
  auto queue = renderQueues.find(renderOrder);
  if (queue == renderQueues.end() || !viewContext) return;
  const std::vector<MarkerRenderObjectData*>& list = queue->second;
  ViewContext* view = viewContext.get();
  size_t start = 0;
  while (start < list.size()) {
    const int32_t kind = list[start]->getKind();
    size_t end = start + 1;
    while (end < list.size() && list[end]->getKind() == kind) ++end;
    switch (kind) {
      case Marker::kPoint:
      case Marker::kPopup:
        drawPointedRun(list.data() + start, end - start);
        break;
      case Marker::kGround:
      case Marker::kPolygon:
      case Marker::kCircle:
      case Marker::kMask:
        glBindTexture(GL_TEXTURE_2D, 0);
        for (size_t i = start; i < end; ++i) {
          list[i]->prepare(view, argument);
          list[i]->draw(view);
        }
        break;
      case Marker::kPolyline:
      case Marker::kRouteLine:
      case Marker::kLocation:
        for (size_t i = start; i < end; ++i) {
          list[i]->prepare(view, argument);
          list[i]->draw(view);
        }
        break;
      default:
        break;
    }
    start = end;
  }
}

void MarkerRenderer::drawPointedRun(const MarkerRenderObjectData* const* run, size_t count) {
  ViewContext* view = viewContext.get();
  const auto& shaders = view->getShaderManager();
  auto shader = shaders
                    ? std::dynamic_pointer_cast<TextureVertexPoiShader>(shaders->getShader(SHADER_TEXTURE_VERTEX_POI))
                    : nullptr;
  if (!shader) return;
  view->useProgram(shader);
  view->uploadMVPMatrix();
  shader->setConstantFadeAlpha(1.0f);
  view->pushScreenMatrices();
  view->uploadMVPMatrix();
  runObjects.clear();
  for (size_t i = 0; i < count; ++i) {
    const auto* pointed = static_cast<const PointedMarkerRenderObjectData*>(run[i]);
    if (POIObjectData* poi = pointed->getPoiObject()) runObjects.push_back(poi);
  }
  pointedDrawCalls += pointedBatch.draw(view, engineContext, *shader, runObjects);
  view->popScreenMatrices();
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace qel
