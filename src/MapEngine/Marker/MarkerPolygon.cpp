/*
 * Keeps a polygon's ring, colours and outline width, answers taps on it and turns it into a
 * PolygonObjectData for drawing. The setters change the options under the marker's mutex, set
 * rebuildObject and call notifyChanged, without touching the drawn object. The render object's
 * synchronize reads that flag and builds a fresh polygon object, to which prepare and draw
 * forward. Before the first synchronize there is no polygon object and both do nothing.
 */
#include "MapEngine/Marker/MarkerPolygon.h"

#include <algorithm>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/ServiceLayer/PolygonObjectData.h"
#include "base/Log.h"

namespace qel {

namespace {
constexpr const char* kTag = "MarkerPolygon";

// Maps 0 to 255 onto 0 to 1: the default stroke alpha of 153 becomes 0.6.
void toFloats(const Color<unsigned char>& c, float out[4]) {
  out[0] = c.r / 255.0f;
  out[1] = c.g / 255.0f;
  out[2] = c.b / 255.0f;
  out[3] = c.a / 255.0f;
}

std::unique_ptr<MarkerOptions> checkedOptions(std::unique_ptr<MarkerPolygonOptions> options) {
  if (!options) return std::make_unique<MarkerPolygonOptions>();
  // A constructor cannot return a refusal as setPoints does, so an oversized ring is emptied and
  // the other options are kept. 65535 points still pass, 65536 do not.
  if (options->points.size() > MarkerPolygon::kMaxPoints) {
    logError(kTag, "a polygon of %zu points is more than %zu: it starts without points", options->points.size(),
             MarkerPolygon::kMaxPoints);
    options->points.clear();
  }
  return options;
}
}  // namespace

MarkerPolygon::MarkerPolygon(MarkerManager* manager, std::unique_ptr<MarkerPolygonOptions> markerOptions)
    : Marker(manager, kPolygon, checkedOptions(std::move(markerOptions))) {
  updateBounds();
}

void MarkerPolygon::updateBounds() {
  const std::vector<Vector2<double>>& p = polygonOptions().points;
  if (p.empty()) return;
  MarkerBounds b = MarkerBounds::empty();
  for (const Vector2<double>& q : p) b.extend(q.x, q.y);
  setBounds(b);
}

bool MarkerPolygon::hitTest(ViewContext* view, int32_t x, int32_t y) {
  // The points are the setters' state: read them under the same mutex.
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const std::vector<Vector2<double>>& p = polygonOptions().points;
  if (p.size() < 3 || !view) return false;
  Vector2<double> w(0.0, 0.0);
  if (!view->getCameraState().screenToWorld(x, y, w)) return false;
  // Each edge counts from its lower end up to, not including, its upper end.
  bool inside = false;
  // j trails i by one and starts at the last point, so the first pass tests the closing edge. The
  // size check above keeps p.size() - 1 from wrapping on an empty ring.
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    // A horizontal edge fails both range tests, so the division never sees a zero height. For the
    // square (0,0), (4,0), (4,4), (0,4) and a tap at (2,1), the left edge is crossed at x = 0 and
    // does not count, the right edge at x = 4 flips inside once: a hit.
    if (((p[i].y <= w.y && w.y < p[j].y) || (p[j].y <= w.y && w.y < p[i].y)) &&
        w.x < p[i].x + (w.y - p[i].y) * (p[j].x - p[i].x) / (p[j].y - p[i].y)) {
      inside = !inside;
    }
  }
  return inside;
}

std::unique_ptr<MarkerRenderObjectData> MarkerPolygon::createRenderObject(ViewContext*) {
  return std::make_unique<MarkerPolygonRenderObject>(getEngineContext());
}

bool MarkerPolygon::setPoints(std::vector<Vector2<double>> points) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (points.size() > kMaxPoints) {
    logError(kTag, "setPoints: %zu points are more than %zu; the polygon is unchanged", points.size(), kMaxPoints);
    return false;
  }
  optionsAs<MarkerPolygonOptions>().points = std::move(points);
  updateBounds();
  rebuildObject = true;
  notifyChanged();
  return true;
}

void MarkerPolygon::setFillColor(const Color<unsigned char>& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  Color<unsigned char>& field = optionsAs<MarkerPolygonOptions>().fillColor;
  if (field == value) return;
  field = value;
  // Colours are copied into the polygon object when it is built, so even a colour change needs a
  // new one.
  rebuildObject = true;
  notifyChanged();
}

void MarkerPolygon::setStrokeColor(const Color<unsigned char>& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  Color<unsigned char>& field = optionsAs<MarkerPolygonOptions>().strokeColor;
  if (field == value) return;
  field = value;
  rebuildObject = true;
  notifyChanged();
}

void MarkerPolygon::setStrokeWidth(float value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  float& field = optionsAs<MarkerPolygonOptions>().strokeWidth;
  if (field == value) return;
  field = value;
  rebuildObject = true;
  notifyChanged();
}

MarkerPolygonRenderObject::MarkerPolygonRenderObject(MapEngineContext* context) : engineContext(context) {}

MarkerPolygonRenderObject::~MarkerPolygonRenderObject() {
  if (polygon) logAssertion("src/MapEngine/Marker/MarkerPolygon", "~MarkerPolygonRenderObject", 20);
}

void MarkerPolygonRenderObject::releaseGL() {
  if (!polygon) return;
  polygon->releaseGL();
  polygon.reset();
}

void MarkerPolygonRenderObject::draw(ViewContext* view) {
  if (polygon) polygon->draw(view);
}

void MarkerPolygonRenderObject::prepare(ViewContext* view, int32_t) {
  if (polygon) polygon->prepare(view);
}

void MarkerPolygonRenderObject::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerPolygon&>(base);
  // A set flag drops the old object and goes on to build; a clear flag keeps an object that
  // exists. A clear flag without an object is the first build, which is why rebuildObject can
  // start as false.
  if (marker.rebuildObject) {
    releaseGL();
    marker.rebuildObject = false;
  } else if (polygon) {
    return;
  }
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float d = state ? state->densityScale : 1.0f;
  const MarkerPolygonOptions& o = marker.polygonOptions();
  polygon = std::make_unique<PolygonObjectData>();
  polygon->kind = 3;
  polygon->setObjectId(static_cast<uint32_t>(marker.getId()));
  // Guarded at the setters; the 16-bit count must never wrap.
  if (!o.points.empty() && o.points.size() <= MarkerPolygon::kMaxPoints) {
    // Offsets from the first point are taken in double, then narrowed. Near 100000000 a float
    // moves in steps of 8, so a distance of 3.25 would be lost in absolute values but is exact as
    // an offset.
    const Vector2<double>& origin = o.points.front();
    polygon->origin[0] = origin.x;
    polygon->origin[1] = origin.y;
    polygon->localPoints.reserve(o.points.size());
    for (const Vector2<double>& p : o.points) {
      polygon->localPoints.emplace_back(static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y));
    }
    polygon->pointCount = static_cast<uint16_t>(o.points.size());
  }
  polygon->flag = o.touchable ? 1 : 0;
  polygon->buildState = 0;
  toFloats(o.fillColor, polygon->fillColour);
  // At width 0 the outline gets the fill colour instead of the stroke colour.
  toFloats(o.strokeWidth != 0.0f ? o.strokeColor : o.fillColor, polygon->outlineColour);
  polygon->outlineWidth = d * o.strokeWidth;
}

}  // namespace qel
