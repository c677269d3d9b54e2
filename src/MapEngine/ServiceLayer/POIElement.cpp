/*
 * Works out what the icon and the label of a POI share: fade progress, quad rotation, quad origin
 * and collision box. setStyle() reads the alignment texts once and then calls the virtual
 * applyStyle(), whose overrides run the base version first. The subclasses build vertices from
 * quadOrigin() and computeRotation(), and updateBounds() boxes whatever vertices are there, so it
 * has to follow a rebuild. updateFade() moves the fade linearly; fadeCurveValue() eases it for
 * batched draws.
 */
#include "MapEngine/ServiceLayer/POIElement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"

namespace qel {

namespace {

// X(t) of the timing curve.
constexpr double kCx = 2.7, kBx = -3.51, kAx = 1.81;

double curveX(double t) { return ((kAx * t + kBx) * t + kCx) * t; }

// Filled once, on first use. Entry i solves X(t) = i / 100 for t and stores the curve's height
// 3t^2 - 2t^3, so later lookups need no iteration.
const std::array<float, 100>& fadeTable() {
  static std::array<float, 100> table;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 100; ++i) {
      const float x = static_cast<float>(i) * 0.01f;
      const double t = POIElement::solveTimingCurve(x, static_cast<double>(0.01f));
      table[i] = static_cast<float>(t * t * (3.0 - 2.0 * t));
    }
  });
  return table;
}

}  // namespace

POIElement::POIElement(std::shared_ptr<EngineContextHolder> holder, POIObjectData* o)
    : owner(o), engine(std::move(holder)) {}

POIElement::~POIElement() = default;

MapEngineContext* POIElement::engineContext() const { return engine ? engine->engine : nullptr; }

ViewRenderState* POIElement::renderState() const {
  MapEngineContext* context = engineContext();
  return context ? context->getRenderState() : nullptr;
}

void POIElement::notifyOwner() {
  if (owner) owner->onElementChanged();
}

ScreenBounds POIElement::updateBounds(ViewContext* view) {
  bounds = ScreenBounds();
  if (vertices.empty()) return bounds;
  if (!pitchOnMap || !view) {
    for (const Vector2<float>& v : vertices) bounds.extend(v.x, v.y);
    return bounds;
  }
  Camera& camera = view->getCamera();
  // In map mode the vertices are camera-local world units, so they pass through world space to the
  // screen; a corner that can't be projected is left out of the box.
  for (const Vector2<float>& v : vertices) {
    Vector2<float> screen;
    if (camera.worldToScreen(camera.localToWorld(v), screen)) bounds.extend(screen.x, screen.y);
  }
  return bounds;
}

void POIElement::updateFade(ViewContext* view, bool animate) {
  if (!animate || !view) {
    fade = fadingOut ? 0.0f : 1.0f;
    return;
  }
  const int64_t delta = std::max<int64_t>(view->getFrameDelta(), 0);
  // A 16 ms frame moves the fade by 16 / 500 = 0.032. Another frame is requested only while the
  // fade is strictly between 0 and 1, so redraws stop when it ends.
  const float step = static_cast<float>(static_cast<uint64_t>(delta)) / kFadeDurationMs;
  fade = fadingOut ? std::max(fade - step, 0.0f) : std::min(fade + step, 1.0f);
  if (fade > 0.0f && fade < 1.0f) view->setNeedsRedraw(true, false);
}

void POIElement::setStyle(std::shared_ptr<const STYLE_INFO> s) {
  style = std::move(s);
  if (!style) return;
  styleMapPitch = style->pitchAlignment == "map" ? 1 : 0;
  styleMapRotation = style->rotationAlignment == "map" ? 1 : 0;
  applyStyle();
}

void POIElement::applyStyle() {
  pitchOnMap = styleMapPitch;
  rotateWithMap = styleMapRotation;
  keepUpright = style->keepUpright ? 1 : 0;
}

bool POIElement::overlaps(const POIElement& other, float margin) const {
  if (!other.isVisible()) return false;
  return boxesOverlap(bounds, other.getBounds(), margin);
}

float POIElement::computeRotation(float r) const {
  float quad = 0.0f, tested = 0.0f;
  if (pitchOnMap && rotateWithMap) {
    quad = angle;
    tested = r - angle;
  } else if (pitchOnMap) {
    quad = angle + r;
    tested = angle;
  } else if (rotateWithMap) {
    quad = r - angle;
    tested = r - angle;
  } else {
    quad = -angle;
    tested = -angle;
  }
  // The tested angle is wrapped to -180..180, and beyond 90 either way the quad turns by half a
  // circle. With only rotateWithMap set, angle 0 and r 120, tested is 120 and quad becomes 300;
  // exactly 90 is not turned.
  if (keepUpright) {
    float c = std::fmod(tested + 180.0f, 360.0f);
    if (c < 0.0f) c += 360.0f;
    c -= 180.0f;
    if (c > 90.0f || c < -90.0f) quad += 180.0f;
  }
  return quad;
}

float POIElement::fadeCurveValue(float f) {
  if (f <= 0.0f) return 0.0f;
  if (f >= 1.0f) return 1.0f;
  // A fade of 0.25 reads entry 24. Fades up to 0.01 read entry 0, which holds 0, so the batched
  // quad is still skipped there.
  const int index = static_cast<int>(std::ceil(f * 100.0f)) - 1;
  return fadeTable()[static_cast<size_t>(std::clamp(index, 0, 99))];
}

// Takes up to eight Newton steps from t = x, then bisects 0..1 if they don't converge or the slope
// is nearly flat. Bisection is valid because X(t) rises all the way from X(0) = 0 to X(1) = 1.81 -
// 3.51 + 2.7 = 1. The epsilon limits the error in x, not in t.
double POIElement::solveTimingCurve(double x, double epsilon) {
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double e = curveX(t) - x;
    if (std::fabs(e) < epsilon) return t;
    const double d = (3.0 * kAx * t + 2.0 * kBx) * t + kCx;
    if (std::fabs(d) < 1e-6) break;
    t -= e / d;
  }
  if (x < 0.0) return 0.0;
  if (x > 1.0) return 1.0;
  double lo = 0.0, hi = 1.0;
  t = x;
  while (lo < hi) {
    const double v = curveX(t);
    if (std::fabs(v - x) < epsilon) return t;
    if (x > v) {
      lo = t;
    } else {
      hi = t;
    }
    t = lo + (hi - lo) * 0.5;
  }
  return t;
}

// The view must not be null; both buildVertices() methods return before this call if it is. A
// position that can't be projected falls back to the screen origin.
Vector2<float> POIElement::quadOrigin(ViewContext* view, float screenScale, float* outScale) const {
  Camera& camera = view->getCamera();
  if (pitchOnMap) {
    *outScale = view->getPixelWorldSizeX();
    return camera.worldToLocal(position);
  }
  Vector2<float> origin(0.0f, 0.0f);
  if (!camera.worldToScreen(position, origin)) origin = Vector2<float>(0.0f, 0.0f);
  float s = screenScale;
  // The whole-pixel row; truncated as a float, since a label far off the screen has a row beyond any int.
  if (perspectiveScaled) s = camera.tiltLabelShift(std::trunc(origin.y), s);
  *outScale = s;
  return origin;
}

}  // namespace qel
