/*
 * Keeps a view's camera, matrices, viewport and bounds in step. The size from setViewport and the
 * frame's camera snapshot meet in updateCamera, which reloads the matrix stack and records whether
 * anything changed. setVisibleBounds takes the tile level from the camera, so its tile bounds
 * match the camera state at the time of the call. Drawing code selects a program with useProgram
 * before uploadMVPMatrix sends it the matrices.
 */
#include "MapEngine/MapViewEngine/ViewContext.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/Resource/QELShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/Util/Box2.h"

#include <algorithm>

namespace qel {

// Both bounds start inverted, with minimums at DBL_MAX and maximums at -DBL_MAX, so they describe
// an empty area until setVisibleBounds is called.
ViewContext::ViewContext(std::shared_ptr<QELShaderManager> manager, ViewRenderState* renderState)
    : camera(std::make_unique<Camera>(renderState)),
      shaderManager(std::move(manager)),
      visibleBounds{DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX},
      tileBounds{DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX} {}

CameraState& ViewContext::getCameraState() { return camera->getState(); }

bool ViewContext::updateCamera(const CameraState& snapshot) {
  CameraState& state = camera->getState();
  // Worked out before the camera takes the snapshot. frames[2] holds the viewport of the last
  // change, so a moved viewport is noticed even when the camera stands still.
  bool changed = !frames[0].sameViewport(frames[2]) || state.getViewportWidth() != width ||
                 state.getViewportHeight() != height;
  cameraChanged = changed;
  if (camera->update(snapshot)) {
    cameraChanged = true;
    matrices.setMatrix(math::MatrixInterface::kModelView, camera->getState().getView().data());
    matrices.setMatrix(math::MatrixInterface::kProjection, camera->getState().getProjection().data());
  }
  if (cameraChanged) frames[2] = frames[0];
  return cameraChanged;
}

void ViewContext::perspective(float fovy, float aspect, float nearZ, float farZ) {
  // Half the field of view in radians: for 90 degrees the tangent is 1 and e equals nearZ.
  const float e = std::tan(fovy / 360.0f * float(M_PI)) * nearZ;
  const float* eye = camera->getState().getEyeOffset();
  // An eye offset of 0.5 gives no shift. With e and aspect 1, an x offset of 0.75 gives f = 0.5
  // and a range of -1.5 to 0.5, whose zero lies three quarters across. The y offset counts from
  // the upper edge.
  const float f = (2.0f * eye[0] - 1.0f) * e * aspect;
  const float g = (2.0f * eye[1] - 1.0f) * e;
  matrices.frustum(-e * aspect - f, e * aspect - f, g - e, e + g, nearZ, farZ);
}

float ViewContext::getPixelWorldSizeX() { return camera->getState().getPixelWorldSizeX(); }
float ViewContext::getPixelWorldSizeY() { return camera->getState().getPixelWorldSizeY(); }

ViewContext::~ViewContext() = default;

void ViewContext::setNeedsRedraw(bool value, bool force) {
  // Without force a false value does nothing, so a redraw asked for by another thread is not lost;
  // clearing the flag needs force.
  if (force) {
    needsRedrawFlag.store(value);
  } else if (value) {
    needsRedrawFlag.store(true);
  }
}

void ViewContext::setDpi(uint32_t value) {
  dpi = static_cast<float>(value & 0xFFFFu);
  densityScale = dpi / 160.0f;
}

void ViewContext::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  frames[0].viewportX = x;
  frames[0].viewportY = y;
  frames[0].rightOffset = w - 1;
  frames[0].bottomOffset = h - 1;
  width = w;
  height = h;
}

void ViewContext::setGLViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  glViewport(x, y, w, h);
  matrices.viewport(x, y, w, h);
}

void ViewContext::setVisibleBounds(const double bounds[4]) {
  for (int i = 0; i < 4; ++i) visibleBounds[i] = bounds[i];
  Box2<double> tiles;
  const double half = CameraState::kHalfWorld;
  const double size = CameraState::tileSize(camera->getState().getTileLevel());
  // Clamps before the cast, because converting a negative, NaN or too large double to an unsigned
  // integer is undefined.
  auto toIndex = [](double v) -> uint32_t {
    if (!(v > 0.0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
  };
  // The upper left and lower right corners; the box around their two tiles covers all tiles
  // between. Rows count downward from the upper edge of the world, hence half minus y.
  const double corners[2][2] = {{bounds[0], bounds[2]}, {bounds[1], bounds[3]}};
  for (const auto& c : corners) {
    const uint32_t column = toIndex(std::floor((c[0] + half) / size));
    const uint32_t row = toIndex(std::floor((half - c[1]) / size));
    const double minX = column * size - half;
    const double minY = half - (double(row) + 1.0) * size;
    tiles.extend(Box2<double>{minX, minX + size, minY + size, minY});
  }
  tileBounds[0] = tiles.minX;
  tileBounds[1] = tiles.maxX;
  tileBounds[2] = tiles.maxY;
  tileBounds[3] = tiles.minY;
}

math::Matrix4 ViewContext::getMatrix(uint32_t mode) const {
  math::Matrix4 out;
  matrices.copyMatrix(out.data(), mode);
  return out;
}

void ViewContext::useProgram(const std::shared_ptr<QELShader>& shader) {
  if (shaderManager) shaderManager->useShader(shader);
}

void ViewContext::uploadMVPMatrix() {
  // The location belongs to the current program, so without one there is nothing to upload to.
  if (!shaderManager || !shaderManager->currentShader()) return;
  math::Matrix4 mvp = matrices.getMvpMatrix();
  glUniformMatrix4fv(shaderManager->currentShader()->mvpLocation, 1, GL_FALSE, mvp.data());
}

}  // namespace qel
