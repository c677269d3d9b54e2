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
  auto data = std::make_shared<RouteLineRenderData>();
  if (!fillRouteLineRenderData(route, gradientEffect, *data)) return nullptr;
  return data;
}

bool fillRouteLineRenderData(const RouteData& route, bool gradientEffect, RouteLineRenderData& d) {
  const std::vector<Vector2<double>>& world = route.points;
  const size_t n = world.size();
  if (n < 2 || route.links.empty()) return false;
  // Every link must lie inside the point list, in route order, before any
  // table is indexed by it.
  int32_t previousStart = 0;
  for (const RouteLink& link : route.links) {
    if (link.start < previousStart || link.end < link.start || static_cast<size_t>(link.end) >= n) {
      logBadLinks();
      return false;
    }
    previousStart = link.start;
  }
  // The strip needs two distinct local points; checked before the arrays are overwritten.
  const Vector2<double> origin = world[0];
  auto local = [&](size_t i) {
    return Vector2<float>(static_cast<float>(world[i].x - origin.x), static_cast<float>(world[i].y - origin.y));
  };
  size_t distinct = 1;
  while (distinct < n && local(distinct) == Vector2<float>(0.0f, 0.0f)) ++distinct;
  if (distinct == n) return false;

  // The arrays keep their capacity: refilling the previous route's data with a route
  // of about the same length allocates nothing.
  d.origin = origin;
  d.worldPoints.assign(world.begin(), world.end());
  d.points.resize(n);
  d.pointDistances.resize(n);
  d.worldDistances.resize(n);
  d.points[0] = Vector2<float>(0.0f, 0.0f);
  d.pointDistances[0] = 0.0;
  d.worldDistances[0] = 0.0;
  for (size_t i = 1; i < n; ++i) {
    const Vector2<float> p = local(i);
    d.pointDistances[i] = d.pointDistances[i - 1] + (p - d.points[i - 1]).length();
    d.points[i] = p;
    d.worldDistances[i] = d.worldDistances[i - 1] + (world[i] - world[i - 1]).length();
  }

  d.links.resize(route.links.size());
  size_t boundaries = 0;
  for (size_t l = 0; l < route.links.size(); ++l) {
    const RouteLink& link = route.links[l];
    RouteLinkRecord& r = d.links[l];
    r.start = link.start;
    r.end = link.end;
    r.krvLinkId = link.krvLinkId;
    r.congestion = knownCongestion(link.congestion);
    if (l > 0 && r.congestion != d.links[l - 1].congestion) ++boundaries;
    r.minX = r.maxX = d.points[link.start].x;
    r.minY = r.maxY = d.points[link.start].y;
    for (int32_t k = link.start + 1; k <= link.end; ++k) r.extend(d.points[k].x, d.points[k].y);
  }

  // Tessellated straight into the drawn arrays, each congestion run in its colour row.
  // Where the colour changes sharply the tessellator leaves `extra` slots before the
  // new run, filled below with the run's first vertices in the previous run's colour.
  const uint32_t extra = gradientEffect ? 0u : 2u;
  auto rowOf = [&](size_t l) { return RouteRow::centre(RouteRow::kCongestion0 + d.links[l].congestion); };
  std::vector<RouteLineTessellator::ColourRun> runs;
  runs.reserve(boundaries);
  for (size_t l = 1; l < d.links.size(); ++l) {
    if (d.links[l].congestion == d.links[l - 1].congestion) continue;
    RouteLineTessellator::ColourRun run;
    run.point = static_cast<uint32_t>(d.links[l].start);
    run.row = rowOf(l);
    runs.push_back(run);
  }
  std::vector<uint32_t>& table = d.pointVertexIndex;
  RouteLineTessellator tessellator;
  if (!tessellator.tessellateColourRuns(d.points, 1, 1, d.vertexPositions, d.vertexNormals, d.vertexTexCoords, table,
                                        rowOf(0), runs, extra)) {
    // Not reached after the check of distinct points above; an empty strip draws nothing.
    d.vertexPositions.clear();
    d.vertexNormals.clear();
    d.vertexTexCoords.clear();
    return false;
  }
  // Filled from the last run to the first: a gap followed by another (runs starting at
  // one point, or at points without vertices of their own) copies the filled one.
  for (size_t r = runs.size(); r-- > 0;) {
    const uint32_t at = runs[r].at;
    if (at == UINT32_MAX || extra == 0) continue;
    const uint32_t source = at + extra;
    const float row = r > 0 ? runs[r - 1].row : rowOf(0);
    for (uint32_t i = 0; i < extra; ++i) {
      d.vertexPositions[at + i] = d.vertexPositions[source + i];
      d.vertexNormals[at + i] = d.vertexNormals[source + i];
      d.vertexTexCoords[at + i] = Vector2<float>(d.vertexTexCoords[source + i].x, row);
    }
  }
  // The strip starts at the first link's first vertex, before any gap at that point.
  const size_t firstPoint = static_cast<size_t>(d.links.front().start);
  uint32_t base = table[firstPoint];
  for (const RouteLineTessellator::ColourRun& run : runs) {
    if (run.point == firstPoint && run.at != UINT32_MAX) base -= extra;
  }
  if (base > 0) {
    d.vertexPositions.erase(d.vertexPositions.begin(), d.vertexPositions.begin() + base);
    d.vertexNormals.erase(d.vertexNormals.begin(), d.vertexNormals.begin() + base);
    d.vertexTexCoords.erase(d.vertexTexCoords.begin(), d.vertexTexCoords.begin() + base);
    for (size_t k = firstPoint; k < table.size(); ++k) table[k] -= base;
  }
  std::fill(table.begin(), table.begin() + d.links.front().start, 0u);
  return true;
}

MarkerRouteLine::MarkerRouteLine(MarkerManager* manager, std::unique_ptr<MarkerRouteLineOptions> markerOptions)
    : Marker(manager, kRouteLine,
             markerOptions ? std::unique_ptr<MarkerOptions>(std::move(markerOptions))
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
    // No render data keeps the previous route drawn. The current data, held by the
    // route line alone, is refilled in place so that its arrays are reused.
    std::shared_ptr<RouteLineRenderData> data = routeLine->getRenderData();
    const bool built = data ? fillRouteLineRenderData(o.routeData, o.lineStyle.gradientEffect, *data)
                            : (data = buildRouteLineRenderData(o.routeData, o.lineStyle.gradientEffect)) != nullptr;
    if (built) {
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
