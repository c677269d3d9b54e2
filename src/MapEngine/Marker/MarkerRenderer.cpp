#include "MapEngine/Marker/MarkerRenderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MaskBlendSupport.h"
#include "MapEngine/Marker/PointedMarker.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Util/AscendingKey.h"
#include "base/math/MatrixInterface.h"

namespace qel {

namespace {
bool isPointedKind(int32_t kind) { return kind == Marker::kPoint || kind == Marker::kPopup; }

// Touching edges count.
bool rectsOverlap(const ScreenBounds& a, const ScreenBounds& b) {
  return std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX) >= 0.0f &&
         std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY) >= 0.0f;
}

// Stable, least significant byte first from byte `first` of the 16; a byte
// that all keys share costs no pass.
template <typename Key>
void radixSort(std::vector<Key>& keys, std::vector<Key>& scratch, int first) {
  if (keys.empty()) return;
  constexpr int kBytes = 16;
  auto byteOf = [](const Key& k, int b) {
    return static_cast<size_t>((b < 8 ? k.low >> (8 * b) : k.high >> (8 * (b - 8))) & 0xFFu);
  };
  std::array<std::array<uint32_t, 256>, kBytes> counts{};
  for (const Key& k : keys) {
    for (int b = first; b < kBytes; ++b) ++counts[b][byteOf(k, b)];
  }
  scratch.resize(keys.size());
  for (int b = first; b < kBytes; ++b) {
    std::array<uint32_t, 256>& count = counts[b];
    if (count[byteOf(keys.front(), b)] == keys.size()) continue;
    uint32_t offset = 0;
    for (uint32_t& c : count) {
      const uint32_t n = c;
      c = offset;
      offset += n;
    }
    for (const Key& k : keys) scratch[count[byteOf(k, b)]++] = k;
    keys.swap(scratch);
  }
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
  pointedDrawCalls = 0;
  reusing = manager && viewContext && !needsCollect && canKeepFrame(*manager);
  if (reusing) return changed;
  // The queues' storage is kept for the next collection.
  for (auto& entry : renderQueues) {
    entry.second.clear();
    spareQueues.push_back(std::move(entry.second));
  }
  renderQueues.clear();
  coverPoiObjects.clear();
  pointedRunCount = 0;
  collectedKeepable = false;
  if (!manager || !viewContext) {
    needsCollect = false;
    return changed;
  }
  const double* v = viewContext->getVisibleBounds();
  const MarkerBounds visible{v[0], v[1], v[2], v[3]};
  std::vector<MarkerRenderObjectData*>& objects = collectedObjects;
  manager->collectRenderObjects(viewContext.get(), visible, objects);
  // A location marker follows its own motion between hand-overs; a body not
  // ready yet may become ready without a change: such frames are not kept.
  bool keepable = true;
  ViewContext* view = viewContext.get();
  std::vector<PointedMarkerRenderObjectData*>& candidates = collectedCandidates;
  candidates.clear();
  placing.clear();
  candidateSlots.clear();
  sortKeys.clear();
  keysComparable = true;
  screenRects.assign(objects.size(), MarkerRenderObjectData::noScreenRect());
  const Vector3<double> eye = viewContext->getCamera().getEyeWorldPosition();
  std::vector<MarkerRenderObjectData*>* queue = nullptr;
  int32_t queueOrder = 0;
  const size_t count = objects.size();
  for (size_t j = 0; j < count; ++j) {
    // The objects lie scattered in memory: fetch ahead, each step reading
    // pointers that an earlier step brought in.
    if (j + 16 < count) __builtin_prefetch(objects[j + 16]);
    if (j + 8 < count && isPointedKind(objects[j + 8]->getKind())) {
      if (const POIObjectData* ahead = static_cast<const PointedMarkerRenderObjectData*>(objects[j + 8])->getPoiObject())
        ahead->prefetchLayout();
    }
    if (j + 4 < count && isPointedKind(objects[j + 4]->getKind())) {
      const POIObjectData* ahead = static_cast<const PointedMarkerRenderObjectData*>(objects[j + 4])->getPoiObject();
      if (ahead && ahead->icon) __builtin_prefetch(ahead->icon->vertices.data(), 1);
    }
    MarkerRenderObjectData* ro = objects[j];
    const int32_t kind = ro->getKind();
    if (isPointedKind(kind)) {
      auto* pointed = static_cast<PointedMarkerRenderObjectData*>(ro);
      POIObjectData* poi = pointed->getPoiObject();
      if (poi) {
        poi->updateDistance(eye);
        poi->prepare(view);
        if (poi->isReady()) {
          // A point's layout depends on nothing placed before it: it is laid
          // out here, while its objects are at hand, and its box is final.
          const bool point = kind == Marker::kPoint;
          if (point) {
            poi->updateLayout(view, 0);
            screenRects[j] = pointed->getScreenRect();
          }
          candidates.push_back(pointed);
          placing.push_back(!point || pointed->getOverlapTestEnabled() || pointed->getCoverPoi());
          candidateSlots.push_back(static_cast<uint32_t>(j));
          // The placing key is read here, while the objects are at hand.
          const float distance = poi->cameraDistance;
          keysComparable = keysComparable && !std::isnan(distance);
          sortKeys.push_back({uint64_t{ascendingKey(kind)} << 32 | ascendingKey(pointed->getGrade()),
                              uint64_t{ascendingKey(distance)} << 32});
        } else {
          screenRects[j] = pointed->getScreenRect();
        }
      }
      if (!poi || !poi->isReady()) keepable = false;
    } else {
      if (kind == Marker::kLocation) keepable = false;
      screenRects[j] = ro->getScreenRect();
    }
    const int32_t order = ro->getRenderOrder();
    if (!queue || order != queueOrder) {
      auto [entry, added] = renderQueues.try_emplace(order);
      if (added && !spareQueues.empty()) {
        entry->second = std::move(spareQueues.back());
        spareQueues.pop_back();
      }
      queue = &entry->second;
      queueOrder = order;
    }
    queue->push_back(ro);
  }
  // Only candidates with placing work are placed; their order among
  // themselves is their order among all candidates. A NaN distance leaves
  // the order to the comparison sort over all of them, as it always has.
  if (keysComparable) {
    size_t kept = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!placing[i]) continue;
      candidates[kept] = candidates[i];
      sortKeys[kept] = sortKeys[i];
      candidateSlots[kept] = candidateSlots[i];
      ++kept;
    }
    candidates.resize(kept);
    sortKeys.resize(kept);
    candidateSlots.resize(kept);
  }
  std::reverse(candidates.begin(), candidates.end());
  std::reverse(sortKeys.begin(), sortKeys.end());
  std::reverse(candidateSlots.begin(), candidateSlots.end());
  for (size_t i = 0; i < sortKeys.size(); ++i) sortKeys[i].low |= static_cast<uint32_t>(i);
  placeLabels(candidates);
  // The boxes laid out while placing are final now; the candidates are in
  // placing order, each key naming the candidate's place before the sort.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i]->getKind() != Marker::kPoint)
      screenRects[candidateSlots[static_cast<uint32_t>(sortKeys[i].low)]] = candidates[i]->getScreenRect();
  }
  manager->publishScreenRects(screenRects);
  // The runs the draws will fill, in (render order, first index) order.
  for (const auto& [order, list] : renderQueues) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!isPointedKind(list[i]->getKind()) || (i > 0 && list[i - 1]->getKind() == list[i]->getKind())) continue;
      if (pointedRunCount == pointedRuns.size()) pointedRuns.emplace_back();
      PointedRun& run = pointedRuns[pointedRunCount++];
      run.renderOrder = order;
      run.start = i;
      run.built = false;
    }
  }
  readFrameKey(collectedKey);
  TextureBook* book = engineContext->getTextureBook();
  collectedBookClears = book ? book->clearCount() : 0;
  collectedKeepable = keepable;
  needsCollect = false;
  return changed;
}

void MarkerRenderer::readFrameKey(std::vector<unsigned char>& key) const {
  key.clear();
  auto put = [&key](const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    key.insert(key.end(), p, p + bytes);
  };
  ViewContext& view = *viewContext;
  put(view.getVisibleBounds(), 4 * sizeof(double));
  const int32_t size[2] = {view.getWidth(), view.getHeight()};
  put(size, sizeof(size));
  const float density[2] = {view.getDensityScale(), view.getDpi()};
  put(density, sizeof(density));
  const math::Matrix4 mvp = view.getMvpMatrix();
  put(mvp.data(), sizeof(float) * mvp.size());
  CameraState& camera = view.getCameraState();
  put(camera.getViewport(), 4 * sizeof(int32_t));
  put(camera.getScreenCenter(), 2 * sizeof(int32_t));
  put(camera.getEyeOffset(), 2 * sizeof(float));
  const double centre[2] = {camera.getCenter().x, camera.getCenter().y};
  put(centre, sizeof(centre));
  const Vector2<double> originPoint = camera.getOrigin();
  const double origin[2] = {originPoint.x, originPoint.y};
  put(origin, sizeof(origin));
  const float angles[3] = {camera.getFovy(), camera.getRotation(), camera.getTilt()};
  put(angles, sizeof(angles));
  const uint32_t levels[3] = {camera.getLevel(), camera.getSubLevel(), camera.getScale()};
  put(levels, sizeof(levels));
  const math::Matrix4& viewProjection = camera.getViewProjection();
  put(viewProjection.data(), sizeof(float) * viewProjection.size());
}

bool MarkerRenderer::canKeepFrame(MarkerManager& manager) {
  if (!collectedKeepable || !manager.unchangedSinceHandOver()) return false;
  TextureBook* book = engineContext->getTextureBook();
  if ((book ? book->clearCount() : 0) != collectedBookClears) return false;
  for (size_t i = 0; i < pointedRunCount; ++i) {
    if (!pointedRuns[i].built || !pointedRuns[i].batch.settled()) return false;
  }
  readFrameKey(frameKey);
  return frameKey == collectedKey;
}

void MarkerRenderer::placeLabels(std::vector<PointedMarkerRenderObjectData*>& candidates) {
  if (candidates.empty()) return;
  // Placed by kind, then grade, then distance from the camera ascending,
  // equal keys in candidate order: sortKeys holds one 128-bit number per
  // candidate whose unsigned order is that order (the index last), in
  // candidate order, so a stable radix sort on all but the index bytes sorts it.
  if (keysComparable) {
    radixSort(sortKeys, sortScratch, 4);
  } else {
    // A NaN distance compares with nothing: the comparison sort decides, as it always has.
    std::stable_sort(sortKeys.begin(), sortKeys.end(), [&](const PlacementKey& a, const PlacementKey& b) {
      const PointedMarkerRenderObjectData* x = candidates[static_cast<uint32_t>(a.low)];
      const PointedMarkerRenderObjectData* y = candidates[static_cast<uint32_t>(b.low)];
      if (x->getKind() != y->getKind()) return x->getKind() < y->getKind();
      if (x->getGrade() != y->getGrade()) return x->getGrade() < y->getGrade();
      return x->getPoiObject()->cameraDistance < y->getPoiObject()->cameraDistance;
    });
  }
  sortedCandidates.clear();
  sortedCandidates.reserve(candidates.size());
  for (const PlacementKey& k : sortKeys) sortedCandidates.push_back(candidates[static_cast<uint32_t>(k.low)]);
  candidates.swap(sortedCandidates);
  ViewContext* view = viewContext.get();
  // An icon and a label box per candidate at most.
  placed.reset(static_cast<float>(view->getWidth()), static_cast<float>(view->getHeight()), candidates.size() * 2);
  for (size_t i = 0; i < candidates.size(); ++i) {
    // The candidates lie scattered in memory in this order: fetch ahead.
    if (i + 8 < candidates.size()) __builtin_prefetch(candidates[i + 8]);
    if (i + 4 < candidates.size()) {
      const POIObjectData* ahead = candidates[i + 4]->getPoiObject();
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->icon);
      __builtin_prefetch(&ahead->label);
    }
    if (i + 2 < candidates.size()) {
      const POIObjectData* ahead = candidates[i + 2]->getPoiObject();
      if (ahead->icon) __builtin_prefetch(ahead->icon->vertices.data(), 1);
    }
    PointedMarkerRenderObjectData* c = candidates[i];
    POIObjectData& poi = *c->getPoiObject();
    // Points were laid out at collection; a popup's anchor depends on the boxes placed before it.
    if (c->getKind() != Marker::kPoint) {
      c->getIconAnchor(view, placed);
      poi.updateLayout(view, 0);
    }
    const bool iconShown = poi.icon && !poi.icon->fadingOut;
    const bool labelShown = poi.label && !poi.label->fadingOut;
    if (c->getOverlapTestEnabled() && (iconShown || labelShown)) {
      const ScreenBounds box = poi.getScreenRect();
      placed.forEachNear(box, [&](size_t, const ScreenBounds& r) {
        if (rectsOverlap(box, r)) poi.hideOverlappedBy(r, 0.0f);
        return true;
      });
      if (poi.icon && reservesSpace(*poi.icon)) placed.add(poi.icon->getBounds());
      if (poi.label && reservesSpace(*poi.label)) placed.add(poi.label->getBounds());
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
        drawPointedRun(renderOrder, start, list.data() + start, end - start);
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

void MarkerRenderer::drawPointedRun(int32_t renderOrder, size_t start, const MarkerRenderObjectData* const* run,
                                    size_t count) {
  ViewContext* view = viewContext.get();
  const auto& shaders = view->getShaderManager();
  auto shader = shaders
                    ? std::dynamic_pointer_cast<TextureVertexPoiShader>(shaders->getShader(SHADER_TEXTURE_VERTEX_POI))
                    : nullptr;
  if (!shader) return;
  auto kept = std::lower_bound(pointedRuns.begin(), pointedRuns.begin() + static_cast<ptrdiff_t>(pointedRunCount),
                               std::make_pair(renderOrder, start), [](const PointedRun& r, const auto& key) {
                                 return std::make_pair(r.renderOrder, r.start) < key;
                               });
  const bool known = kept != pointedRuns.begin() + static_cast<ptrdiff_t>(pointedRunCount) &&
                     kept->renderOrder == renderOrder && kept->start == start;
  view->useProgram(shader);
  view->uploadMVPMatrix();
  shader->setConstantFadeAlpha(1.0f);
  view->pushScreenMatrices();
  view->uploadMVPMatrix();
  size_t calls = 0;
  if (!(reusing && known && kept->built && kept->batch.drawKept(engineContext, *shader, calls))) {
    runObjects.clear();
    for (size_t i = 0; i < count; ++i) {
      const auto* pointed = static_cast<const PointedMarkerRenderObjectData*>(run[i]);
      if (POIObjectData* poi = pointed->getPoiObject()) runObjects.push_back(poi);
    }
    PointedMarkerBatch& batch = known ? kept->batch : spareBatch;
    calls = batch.draw(view, engineContext, *shader, runObjects);
    if (known) kept->built = true;
  }
  pointedDrawCalls += calls;
  view->popScreenMatrices();
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace qel
