#include "MapEngine/MapViewEngine/ViewContext.h"

#include <GLES2/gl2.h>

#include <cfloat>

#include "MapEngine/Resource/QELShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"

namespace qel {

ViewContext::ViewContext(std::shared_ptr<QELShaderManager> manager, ViewRenderState* renderState)
    : camera(std::make_unique<Camera>(renderState)),
      shaderManager(std::move(manager)),
      visibleBounds{DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX} {}

float ViewContext::getPixelWorldSizeX() { return camera->getState().getPixelWorldSizeX(); }
float ViewContext::getPixelWorldSizeY() { return camera->getState().getPixelWorldSizeY(); }

ViewContext::~ViewContext() = default;

void ViewContext::setNeedsRedraw(bool value, bool force) {
  needsRedrawFlag = force ? value : (needsRedrawFlag || value);
}

void ViewContext::setDpi(uint32_t value) {
  dpi = static_cast<float>(value & 0xFFFFu);
  densityScale = dpi / 160.0f;
}

void ViewContext::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  viewportX = x;
  viewportY = y;
  width = w;
  height = h;
}

void ViewContext::setGLViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  glViewport(x, y, w, h);
  matrices.viewport(x, y, w, h);
}

void ViewContext::setVisibleBounds(const double bounds[4]) {
  for (int i = 0; i < 4; ++i) visibleBounds[i] = bounds[i];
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
  if (!shaderManager || !shaderManager->currentShader()) return;
  math::Matrix4 mvp = matrices.getMvpMatrix();
  glUniformMatrix4fv(shaderManager->currentShader()->mvpLocation, 1, GL_FALSE, mvp.data());
}

}  // namespace qel
