/*
 * Converts between screen pixels and map-plane positions for one view and derives eye and label
 * values from the held camera state. update() replaces that state and refreshes the tilt sine,
 * which the label shift reads later. The point conversions go straight to the state, while the two
 * clip setters push four screen corners through it and store the result as a world quad. update()
 * does not recompute those quads, so they reflect the state held when their setter last succeeded.
 */
#include "MapEngine/ServiceLayer/Camera.h"

#include <cmath>

#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "base/Log.h"

namespace qel {

Camera::Camera(ViewRenderState* renderState)
    : renderState_(renderState), poiClipArea_(std::make_unique<ViewQuad>()), groundArea_(std::make_unique<ViewQuad>()) {}

bool Camera::update(const CameraState& state) {
  if (state_.equals(state)) return false;
  state_ = state;
  // Tilt is in degrees: 30 gives a sine of 0.5.
  tiltSine_ = static_cast<float>(std::sin(double(state_.getTilt()) * M_PI / 180.0));
  return true;
}

bool Camera::screenCornersToWorld(const Vector2<float> screen[4], Vector2<double> world[4]) {
  for (int i = 0; i < 4; ++i) {
    const float x = std::trunc(screen[i].x), y = std::trunc(screen[i].y);
    // The negated test also rejects NaN, which fails both comparisons, and the limit lies below
    // 2147483647, so the casts to int32_t stay defined.
    if (!(std::fabs(x) < 2.0e9f && std::fabs(y) < 2.0e9f)) return false;
    if (!state_.screenToWorld(static_cast<int32_t>(x), static_cast<int32_t>(y), world[i])) return false;
  }
  return true;
}

bool Camera::setPoiClipArea(int32_t left, int32_t right, int32_t lower, int32_t upper) {
  const Vector2<float> screen[4] = {{float(left), float(lower)},
                                    {float(left), float(upper)},
                                    {float(right), float(upper)},
                                    {float(right), float(lower)}};
  // Filled locally because the conversion can fail after some corners are already written.
  Vector2<double> world[4];
  if (!screenCornersToWorld(screen, world)) return false;
  poiClipArea_->set(world);
  return true;
}

bool Camera::setFogClipRow(int32_t row) {
  const int32_t* vp = state_.getViewport();
  // Last column and row are inclusive: a viewport of 0, 0, 1080, 1920 gives x1 = 1079 and bottom =
  // 1919.
  const float x0 = float(vp[0]), x1 = float(vp[0] + vp[2] - 1);
  const float bottom = float(vp[1] + vp[3] - 1), top = float(vp[1] + row);
  const Vector2<float> screen[4] = {{x0, bottom}, {x0, top}, {x1, top}, {x1, bottom}};
  Vector2<double> world[4];
  if (!screenCornersToWorld(screen, world)) return false;
  groundArea_->set(world);
  return true;
}

Vector2<double> Camera::screenToWorld(int16_t x, int16_t y) {
  Vector2<double> world;
  if (!state_.screenToWorld(x, y, world)) {
    logAssertion("Camera", "screenToWorld", 87);
    return {0.0, 0.0};
  }
  return world;
}

bool Camera::tryScreenToWorld(int16_t x, int16_t y, double* outX, double* outY) {
  Vector2<double> world;
  if (!state_.screenToWorld(x, y, world)) return false;
  // Either output may be null, and neither is written when the conversion fails.
  if (outX) *outX = world.x;
  if (outY) *outY = world.y;
  return true;
}

bool Camera::tryScreenToWorld(int16_t x, int16_t y, float* outX, float* outY) {
  Vector2<double> world;
  if (!state_.screenToWorld(x, y, world)) return false;
  if (outX) *outX = static_cast<float>(world.x);
  if (outY) *outY = static_cast<float>(world.y);
  return true;
}

bool Camera::worldToScreen(const Vector2<double>& world, Vector2<float>& screen) {
  return state_.worldToScreen(world, screen);
}

Vector2<float> Camera::worldToScreen(const Vector2<double>& world) {
  Vector2<float> screen;
  if (!state_.worldToScreen(world, screen)) return {0.0f, 0.0f};
  return screen;
}

bool Camera::worldToScreen(float worldX, float worldY, float* screenX, float* screenY) {
  Vector2<float> screen;
  if (!state_.worldToScreen(Vector2<double>(worldX, worldY), screen)) return false;
  if (screenX) *screenX = screen.x;
  if (screenY) *screenY = screen.y;
  return true;
}

Vector3<float> Camera::getEyePosition() {
  const math::Matrix4& m = state_.getView();
  const float tx = m[12], ty = m[13], tz = m[14];
  // -R^T t with R the upper 3x3 of the column-major view matrix.
  return {-(m[0] * tx + m[1] * ty + m[2] * tz), -(m[4] * tx + m[5] * ty + m[6] * tz),
          -(m[8] * tx + m[9] * ty + m[10] * tz)};
}

Vector3<double> Camera::getEyeWorldPosition() {
  const Vector3<float> eye = getEyePosition();
  // The eye offset is relative to this origin; adding it in double keeps the precision a float
  // world position would lose.
  const Vector2<double> origin = state_.getOrigin();
  return {origin.x + eye.x, origin.y + eye.y, eye.z};
}

// Takes x and y relative to the state's origin, on the plane z = 0: an eye at (0, 0, 500) is 500
// from (0, 0).
float Camera::distanceFromEye(float x, float y) {
  const Vector3<float> eye = getEyePosition();
  return std::sqrt(eye.z * eye.z + (eye.x - x) * (eye.x - x) + (eye.y - y) * (eye.y - y));
}

float Camera::tiltLabelShift(float y, float v) const {
  if (state_.getTilt() == 0.0f) return v;
  const float h = float(state_.getViewportHeight()) * 0.5f;
  if (h == 0.0f) return v;
  // The shift is zero at mid-height and changes sign there. With a sine of 0.5, height 1000 and v
  // = 1, row 0 gives 0.875 and row 1000 gives 1.125.
  return v + tiltSine_ * ((h - y) / h) * -0.25f;
}

float Camera::tiltLabelShift(float y) const {
  return tiltLabelShift(y, renderState_ ? renderState_->poiCaptionScale : 1.0f);
}

}  // namespace qel
