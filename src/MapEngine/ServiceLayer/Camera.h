// The per-view camera that the renderers read: a copy of the camera transform's
// state taken once per frame, with the visible areas on the map plane.
#pragma once

#include <cstdint>
#include <memory>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/ServiceLayer/ViewQuad.h"

namespace qel {

class ViewRenderState;

class Camera {
 public:
  explicit Camera(ViewRenderState* renderState);

  // Copies the state when it differs from the held one; true when it did.
  bool update(const CameraState& state);
  CameraState& getState() { return state_; }
  const CameraState& getState() const { return state_; }

  // World area seen through the screen rectangle; the old area stays on failure.
  bool setPoiClipArea(int32_t left, int32_t right, int32_t lower, int32_t upper);
  // World area seen from the row down to the bottom of the viewport.
  bool setFogClipRow(int32_t row);
  const ViewQuad& getPoiClipArea() const { return *poiClipArea_; }
  const ViewQuad& getGroundArea() const { return *groundArea_; }

  bool screenCornersToWorld(const Vector2<float> screen[4], Vector2<double> world[4]);
  // (0, 0) with an assertion line when the point does not meet the map plane.
  Vector2<double> screenToWorld(int16_t x, int16_t y);
  bool tryScreenToWorld(int16_t x, int16_t y, double* outX, double* outY);
  bool tryScreenToWorld(int16_t x, int16_t y, float* outX, float* outY);

  bool worldToScreen(const Vector2<double>& world, Vector2<float>& screen);
  Vector2<float> worldToScreen(const Vector2<double>& world);
  bool worldToScreen(float worldX, float worldY, float* screenX, float* screenY);

  Vector2<float> worldToLocal(const Vector2<double>& world) { return state_.worldToLocal(world); }
  Vector2<double> localToWorld(const Vector2<float>& local) { return state_.localToWorld(local); }

  Vector3<float> getEyePosition();
  Vector3<double> getEyeWorldPosition();
  float distanceFromEye(float x, float y);

  // Moves labels of a tilted view by up to a quarter of the tilt sine, by row.
  float tiltLabelShift(float y, float v) const;
  // The same shift applied to the view's POI caption scale (1 without a render state).
  float tiltLabelShift(float y) const;
  float getTiltSine() const { return tiltSine_; }
  float getRotationAngle() const { return state_.getRotation(); }
  ViewRenderState* getRenderState() const { return renderState_; }

 private:
  ViewRenderState* renderState_;
  CameraState state_;
  std::unique_ptr<ViewQuad> poiClipArea_;
  std::unique_ptr<ViewQuad> groundArea_;
  float tiltSine_ = 0.0f;
};

}  // namespace qel
