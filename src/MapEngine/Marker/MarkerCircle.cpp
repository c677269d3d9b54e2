/*
 * Holds a circle's options, world bounds and pending change bits, and carries them over to a
 * render object that draws through CircleObjectData. The setters share one compare-and-store step
 * under the manager's mutex, which notes in dirtyBits what changed. synchronize reads those bits,
 * passes on the matching parts and clears them. prepare and draw do nothing until the first
 * synchronize has created the circle.
 */
#include "MapEngine/Marker/MarkerCircle.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/CircleObjectData.h"

namespace qel {

namespace {
// Keeps a circle of radius 0 (or NaN) collectable.
constexpr float kMinBoundsRadius = 1.5f;

// Maps a byte channel to the range 0 to 1; the default stroke alpha of 153 becomes 0.6.
std::array<float, 4> toFloats(const Color<unsigned char>& c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}
}  // namespace

// Null options are replaced by defaults, so the cast in circleOptions has an object of the right
// type to work on.
MarkerCircle::MarkerCircle(MarkerManager* manager, std::unique_ptr<MarkerCircleOptions> markerOptions)
    : Marker(manager, kCircle,
             markerOptions ? std::unique_ptr<MarkerOptions>(std::move(markerOptions))
                           : std::make_unique<MarkerCircleOptions>()) {
  updateBounds();
}

void MarkerCircle::updateBounds() {
  const MarkerCircleOptions& o = circleOptions();
  // fmax returns its other argument when one is NaN, so a NaN radius gives 1.5 as well. Radius 0
  // around (10, 20) yields x 8.5 to 11.5 and y 18.5 to 21.5.
  const double r = std::fmax(o.radius, kMinBoundsRadius);
  const double x0 = o.center.x - r, x1 = o.center.x + r, y0 = o.center.y - r, y1 = o.center.y + r;
  setBounds(MarkerBounds{std::min(x0, x1), std::max(x0, x1), std::max(y0, y1), std::min(y0, y1)});
}

bool MarkerCircle::hitTest(ViewContext* view, int32_t x, int32_t y) {
  if (!view) return false;
  Vector2<double> world(0.0, 0.0);
  if (!view->getCameraState().screenToWorld(x, y, world)) return false;
  const MarkerCircleOptions& o = circleOptions();
  // Tests the raw radius, not the padded one of the bounds: a circle of radius 0 has non-empty
  // bounds but is never hit.
  return insideDisc(world, o.center, o.radius);
}

bool MarkerCircle::tapDisc(Vector2<double>& center, double& radius) const {
  const MarkerCircleOptions& o = circleOptions();
  center = o.center;
  radius = o.radius;
  return true;
}

std::unique_ptr<MarkerRenderObjectData> MarkerCircle::createRenderObject(ViewContext*) {
  return std::make_unique<MarkerCircleRenderObject>(getEngineContext());
}

template <typename T>
void MarkerCircle::setField(T& field, const T& value, int32_t bit) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // Storing an equal value leaves no change bit and sends no notification. A NaN radius never
  // equals itself, so setting it again counts as a change.
  if (field == value) return;
  field = value;
  dirtyBits |= bit;
  // The bounds depend on the centre and radius alone, and are brought up to date before the change
  // is announced.
  if (bit & (kDirtyCenter | kDirtyRadius)) updateBounds();
  notifyChanged();
}

void MarkerCircle::setPosition(double x, double y) {
  setField(optionsAs<MarkerCircleOptions>().center, Vector2<double>(x, y), kDirtyCenter);
}
void MarkerCircle::setRadius(float value) { setField(optionsAs<MarkerCircleOptions>().radius, value, kDirtyRadius); }
void MarkerCircle::setVisibleRadius(bool value) {
  setField(optionsAs<MarkerCircleOptions>().visibleRadius, value, kDirtyRadiusLabel);
}
void MarkerCircle::setFillColor(const Color<unsigned char>& value) {
  setField(optionsAs<MarkerCircleOptions>().fillColor, value, kDirtyStyle);
}
void MarkerCircle::setStrokeColor(const Color<unsigned char>& value) {
  setField(optionsAs<MarkerCircleOptions>().strokeColor, value, kDirtyStyle);
}
void MarkerCircle::setStrokeWidth(float value) {
  setField(optionsAs<MarkerCircleOptions>().strokeWidth, value, kDirtyStyle);
}

MarkerCircleRenderObject::MarkerCircleRenderObject(MapEngineContext* context) : engineContext(context) {}

MarkerCircleRenderObject::~MarkerCircleRenderObject() = default;

void MarkerCircleRenderObject::releaseGL() {
  // The circle object itself stays, so the next synchronize still copies only what changed.
  if (circle) circle->releaseGL();
}

void MarkerCircleRenderObject::draw(ViewContext* view) {
  if (circle) circle->draw(view);
}

void MarkerCircleRenderObject::prepare(ViewContext* view, int32_t) {
  if (circle) circle->prepare(view);
}

void MarkerCircleRenderObject::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerCircle&>(base);
  const MarkerCircleOptions& o = marker.circleOptions();
  int32_t bits = marker.dirtyBits;
  if (!circle) {
    circle = std::make_unique<CircleObjectData>(engineContext);
    circle->objectType = 2;
    circle->id = marker.getId();
    circle->setCenterAndRadius(o.center, o.radius);
    // A new circle needs the label and style whatever the marker's bits say; centre and radius
    // were set just above.
    bits = ~0;
  } else {
    if (bits == 0) return;
    if (bits & (MarkerCircle::kDirtyCenter | MarkerCircle::kDirtyRadius)) circle->setCenterAndRadius(o.center, o.radius);
  }
  if (bits & MarkerCircle::kDirtyRadiusLabel) circle->setRadiusLabelVisible(o.visibleRadius);
  if (bits & MarkerCircle::kDirtyStyle) {
    ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
    const float d = state ? state->densityScale : 1.0f;
    circle->fillColor = toFloats(o.fillColor);
    // With a stroke width of 0 the outline takes the fill colour.
    circle->strokeColor = o.strokeWidth != 0.0f ? toFloats(o.strokeColor) : circle->fillColor;
    // The width is scaled by the screen density, or by 1 without a render state: width 1.5 at
    // density 2 gives 3.
    circle->strokeWidth = d * o.strokeWidth;
  }
  marker.dirtyBits = 0;
}

}  // namespace qel
