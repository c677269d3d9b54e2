#include "MapEngine/Marker/MarkerRouteLine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerPolyline.h"
#include "MapEngine/Util/RouteLineTessellator.h"
#include "base/Log.h"

namespace qel {

namespace {

// Congestion codes without a palette row count as unknown.
uint16_t knownCongestion(uint16_t code) { return code > 4 ? 0 : code; }

void logBadLinks() { logEngineError("%s:%d", "src/MapEngine/Marker/MarkerRouteLine", 277); }

}  // namespace

std::shared_ptr<RouteLineRenderData> buildRouteLineRenderData(const RouteData& route, bool gradientEffect) {
  const std::vector<Vector2<double>>& world = route.points;
  const size_t n = world.size();
  if (n < 2 || route.links.empty()) return nullptr;
  // Every link must lie inside the point list, in route order, before any
  // table is indexed by it.
  int32_t previousStart = 0;
  for (const RouteLink& link : route.links) {
    if (link.start < previousStart || link.end < link.start || static_cast<size_t>(link.end) >= n) {
      logBadLinks();
      return nullptr;
    }
    previousStart = link.start;
  }

  auto data = std::make_shared<RouteLineRenderData>();
  data->origin = world[0];
  data->worldPoints = world;
  data->points.reserve(n);
  data->pointDistances.reserve(n);
  data->worldDistances.reserve(n);
  data->points.emplace_back(0.0f, 0.0f);
  data->pointDistances.push_back(0.0);
  data->worldDistances.push_back(0.0);
  for (size_t i = 1; i < n; ++i) {
    const Vector2<float> p(static_cast<float>(world[i].x - data->origin.x),
                           static_cast<float>(world[i].y - data->origin.y));
    data->pointDistances.push_back(data->pointDistances.back() + (p - data->points.back()).length());
    data->points.push_back(p);
    data->worldDistances.push_back(data->worldDistances.back() + (world[i] - world[i - 1]).length());
  }

  std::vector<Vector2<float>> positions, normals;
  std::vector<Vector2<double>> along;
  std::vector<uint32_t> table;
  positions.reserve(n * 4);
  normals.reserve(n * 4);
  along.reserve(n * 4);
  table.reserve(n + 1);
  RouteLineTessellator tessellator;
  if (!tessellator.tessellate(data->points, 1, 1, 1, positions, normals, &along, &table) || table.size() != n + 1)
    return nullptr;

  data->links.reserve(route.links.size());
  for (const RouteLink& link : route.links) {
    RouteLinkRecord r;
    r.start = link.start;
    r.end = link.end;
    r.krvLinkId = link.krvLinkId;
    r.congestion = knownCongestion(link.congestion);
    r.minX = r.maxX = data->points[link.start].x;
    r.minY = r.maxY = data->points[link.start].y;
    for (int32_t k = link.start + 1; k <= link.end; ++k) r.extend(data->points[k].x, data->points[k].y);
    data->links.push_back(r);
  }

  const uint32_t extra = gradientEffect ? 0u : 2u;
  const uint32_t vertexCount = static_cast<uint32_t>(positions.size());
  // The strip starts at the first link's first vertex.
  const uint32_t base = table[data->links.front().start];
  data->vertexPositions.reserve(vertexCount + extra * data->links.size());
  data->vertexNormals.reserve(vertexCount + extra * data->links.size());
  data->vertexTexCoords.reserve(vertexCount + extra * data->links.size());
  data->pointVertexIndex.assign(table.size(), 0u);
  auto appendRun = [&](uint32_t from, uint32_t to, uint16_t congestion) {
    const float row = RouteRow::centre(RouteRow::kCongestion0 + congestion);
    for (uint32_t v = from; v < std::min(to, vertexCount); ++v) {
      data->vertexPositions.push_back(positions[v]);
      data->vertexNormals.push_back(normals[v]);
      data->vertexTexCoords.emplace_back(static_cast<float>(along[v].x), row);
    }
  };
  auto mapPoints = [&](size_t from, size_t to, uint32_t run) {
    for (size_t k = from; k < to; ++k) data->pointVertexIndex[k] = table[k] - base + run * extra;
  };
  size_t prev = 0;
  uint32_t run = 0;
  for (size_t cur = 1; cur < data->links.size(); ++cur) {
    const RouteLinkRecord& p = data->links[prev];
    const RouteLinkRecord& c = data->links[cur];
    if (c.congestion == p.congestion) continue;
    appendRun(table[p.start], table[c.start] + extra, p.congestion);
    mapPoints(p.start, c.start, run);
    ++run;
    prev = cur;
  }
  const RouteLinkRecord& last = data->links[prev];
  appendRun(table[last.start], vertexCount, last.congestion);
  mapPoints(last.start, table.size(), run);
  return data;
}

MarkerRouteLine::MarkerRouteLine(MarkerManager* manager, std::unique_ptr<MarkerRouteLineOptions> options)
    : Marker(manager, kRouteLine,
             options ? std::unique_ptr<MarkerOptions>(std::move(options))
                     : std::make_unique<MarkerRouteLineOptions>()) {
  updateBounds();
}

void MarkerRouteLine::updateBounds() {
  const std::vector<Vector2<double>>& points = routeOptions().routeData.points;
  if (points.empty()) return;
  MarkerBounds b = MarkerBounds::empty();
  for (const Vector2<double>& p : points) b.extend(p.x, p.y);
  setBounds(b);
}

void MarkerRouteLine::raise(uint32_t bits) {
  dirtyBits |= bits;
  notifyChanged();
}

bool MarkerRouteLine::hitTest(ViewContext* view, int32_t x, int32_t y) {
  if (!view) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const std::vector<Vector2<double>>& p = routeOptions().routeData.points;
  if (p.size() < 2) return false;
  // 12 dp in world units, kept as a fraction: zoomed in, a pixel is well below one unit.
  const double h = 12.0 * view->getDensityScale() * view->getPixelWorldSizeX();
  Vector2<double> P(0.0, 0.0);
  if (!view->getCameraState().screenToWorld(x, y, P)) return false;
  return MarkerPolyline::squareTouchesLine(p, P, h);
}

std::unique_ptr<MarkerRenderObjectData> MarkerRouteLine::createRenderObject(ViewContext*) {
  return std::make_unique<MarkerRouteLineRenderObject>(getEngineContext());
}

void MarkerRouteLine::setSwitch(bool MarkerRouteLineOptions::*field, bool value, uint32_t bit) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  bool& stored = optionsAs<MarkerRouteLineOptions>().*field;
  if (stored == value) return;
  stored = value;
  raise(bit);
}

void MarkerRouteLine::showTurnArrow(bool value) {
  setSwitch(&MarkerRouteLineOptions::showTurnArrow, value, kDirtyShowTurnArrow);
}
void MarkerRouteLine::showDirectionIndicator(bool value) {
  setSwitch(&MarkerRouteLineOptions::showDirectionIndicator, value, kDirtyShowDirectionIndicator);
}
void MarkerRouteLine::showTraffic(bool value) {
  setSwitch(&MarkerRouteLineOptions::showTraffic, value, kDirtyShowTraffic);
}

void MarkerRouteLine::setProgressPos(float value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  auto& o = optionsAs<MarkerRouteLineOptions>();
  if (o.progress == value) return;
  // fmax gives 0 for NaN.
  o.progress = std::fmin(std::fmax(value, 0.0f), 100.0f);
  raise(kDirtyProgress);
}

void MarkerRouteLine::setLineStyle(const MarkerRouteLineStyle& style) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  auto& o = optionsAs<MarkerRouteLineOptions>();
  uint32_t bits = kDirtyLineStyle;
  if (o.lineStyle.gradientEffect != style.gradientEffect) bits |= kDirtyRouteData;
  if (o.lineStyle.shadowColor != style.shadowColor) bits |= kDirtyTurnArrowStyle;
  o.lineStyle = style;
  raise(bits);
}

void MarkerRouteLine::setTurnArrowStyle(const MarkerTurnArrowStyle& style) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  optionsAs<MarkerRouteLineOptions>().turnArrowStyle = style;
  raise(kDirtyTurnArrowStyle);
}

void MarkerRouteLine::setDirectionIndicatorStyle(const MarkerDirectionIndicatorStyle& style) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  optionsAs<MarkerRouteLineOptions>().directionIndicatorStyle = style;
  raise(kDirtyDirectionIndicatorStyle);
}

void MarkerRouteLine::setRouteData(const RouteData& data) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  optionsAs<MarkerRouteLineOptions>().routeData = data;
  updateBounds();
  raise(kDirtyRouteData);
}

MarkerRouteLineRenderObject::MarkerRouteLineRenderObject(MapEngineContext* context) : engineContext(context) {}

MarkerRouteLineRenderObject::~MarkerRouteLineRenderObject() = default;

void MarkerRouteLineRenderObject::releaseGL() {
  if (routeLine) routeLine->releaseGL();
}

void MarkerRouteLineRenderObject::draw(ViewContext* view) {
  if (routeLine) routeLine->draw(view);
}

void MarkerRouteLineRenderObject::prepare(ViewContext* view, int32_t frameInfo) {
  if (routeLine) routeLine->prepare(view, frameInfo);
}

void MarkerRouteLineRenderObject::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerRouteLine&>(base);
  uint32_t bits = marker.dirtyBits;
  marker.dirtyBits = 0;
  if (!routeLine) {
    routeLine = std::make_unique<RouteLineObjectData>();
    bits = ~0u;
  } else if (bits == 0) {
    return;
  }
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float d = state ? state->densityScale : 1.0f;
  const MarkerRouteLineOptions& o = marker.routeOptions();
  if (bits & MarkerRouteLine::kDirtyRouteData) {
    // No render data keeps the previous route drawn.
    if (auto data = buildRouteLineRenderData(o.routeData, o.lineStyle.gradientEffect)) {
      routeLine->setRenderData(std::move(data), o.routeData.maneuvers);
      routeLine->oppositePointIndex = o.routeData.oppositePointIndex;
      routeLine->progress = o.progress;
    }
  }
  if (bits & MarkerRouteLine::kDirtyLineStyle) routeLine->setLineStyle(o.lineStyle, d);
  if (bits & MarkerRouteLine::kDirtyShowTraffic) routeLine->showTraffic = o.showTraffic;
  if (bits & MarkerRouteLine::kDirtyShowTurnArrow) routeLine->showTurnArrow = o.showTurnArrow;
  if (bits & MarkerRouteLine::kDirtyShowDirectionIndicator) routeLine->showDirectionIndicator = o.showDirectionIndicator;
  if (bits & MarkerRouteLine::kDirtyProgress) routeLine->progress = o.progress;
  if (bits & MarkerRouteLine::kDirtyTurnArrowStyle) {
    MarkerTurnArrowStyle arrows = o.turnArrowStyle;
    arrows.shadowColor = o.lineStyle.shadowColor;
    routeLine->setTurnArrowStyle(arrows, d);
  }
  if (bits & MarkerRouteLine::kDirtyDirectionIndicatorStyle) {
    MarkerDirectionIndicatorStyle style = o.directionIndicatorStyle;
    MarkerImageCache* cache = engineContext ? engineContext->getMarkerImageCache() : nullptr;
    if (style.reuseIdentifier != indicatorImage.id()) indicatorImage.moveTo(cache, style.reuseIdentifier, style.image);
    // The cache's image under the identifier wins over the option's copy.
    if (cache && !style.reuseIdentifier.empty()) {
      if (std::shared_ptr<MarkerImage> stored = cache->getStoredImage(style.reuseIdentifier)) style.image = stored;
    }
    routeLine->setDirectionIndicatorStyle(style);
  }
}

}  // namespace qel
