#include "MapEngine/Marker/MarkerRouteLine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The points relative to the first one and the distances along them and along the world
// points, into arrays sized to the points. Four local and four world steps are measured
// at a time, their square roots side by side in vector registers where there are; the
// sums are kept in point order.
void measureRoute(const std::vector<Vector2<double>>& world, RouteLineRenderData& d) {
  const size_t n = world.size();
  const Vector2<double> origin = world[0];
  Vector2<float>* P = d.points.data();
  double* along = d.pointDistances.data();
  double* metres = d.worldDistances.data();
  for (size_t i = 0; i < n; ++i)
    P[i] = Vector2<float>(static_cast<float>(world[i].x - origin.x), static_cast<float>(world[i].y - origin.y));
  along[0] = 0.0;
  metres[0] = 0.0;
  double a = 0.0, m = 0.0;
  size_t i = 1;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    // Steps to the points i .. i + 3: two points' x and y in each register.
    const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(&P[i].x), _mm_loadu_ps(&P[i - 1].x));
    const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(&P[i + 2].x), _mm_loadu_ps(&P[i + 1].x));
    const __m128 s0 = _mm_mul_ps(d0, d0), s1 = _mm_mul_ps(d1, d1);
    const __m128 xx = _mm_shuffle_ps(s0, s1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 yy = _mm_shuffle_ps(s0, s1, _MM_SHUFFLE(3, 1, 3, 1));
    float step[4];
    _mm_storeu_ps(step, _mm_sqrt_ps(_mm_add_ps(xx, yy)));
    double worldStep[4];
    for (size_t j = 0; j < 4; j += 2) {
      const __m128d w0 = _mm_loadu_pd(&world[i + j - 1].x), w1 = _mm_loadu_pd(&world[i + j].x);
      const __m128d e0 = _mm_sub_pd(w1, w0), e1 = _mm_sub_pd(_mm_loadu_pd(&world[i + j + 1].x), w1);
      const __m128d q0 = _mm_mul_pd(e0, e0), q1 = _mm_mul_pd(e1, e1);
      _mm_storeu_pd(worldStep + j, _mm_sqrt_pd(_mm_add_pd(_mm_unpacklo_pd(q0, q1), _mm_unpackhi_pd(q0, q1))));
    }
    for (size_t j = 0; j < 4; ++j) {
      a += step[j];
      along[i + j] = a;
      m += worldStep[j];
      metres[i + j] = m;
    }
  }
#endif
  for (; i < n; ++i) {
    a += (P[i] - P[i - 1]).length();
    along[i] = a;
    m += (world[i] - world[i - 1]).length();
    metres[i] = m;
  }
}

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
  measureRoute(world, d);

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
    // Grown in a local box, which stays in registers.
    Box2<float> box;
    box.minX = box.maxX = d.points[link.start].x;
    box.minY = box.maxY = d.points[link.start].y;
    for (int32_t k = link.start + 1; k <= link.end; ++k) box.extend(d.points[k].x, d.points[k].y);
    static_cast<Box2<float>&>(r) = box;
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
