// The per-view render state shared with layers, markers and overlays: the
// matrix stack, density, viewport, visible bounds and the GL program helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MapEngine/MapViewEngine/ViewFrameRecord.h"
#include "base/math/MatrixInterface.h"

namespace qel {

class Camera;
class CameraState;
class QELShader;
class QELShaderManager;
class ViewRenderState;

class ViewContext {
 public:
  // The camera is made with the render state (which may be null).
  ViewContext(std::shared_ptr<QELShaderManager> shaderManager, ViewRenderState* renderState);
  virtual ~ViewContext();
  ViewContext(const ViewContext&) = delete;
  ViewContext& operator=(const ViewContext&) = delete;

  Camera& getCamera() { return *camera; }
  CameraState& getCameraState();
  // Takes the frame's camera snapshot; true when the camera or the viewport changed.
  bool updateCamera(const CameraState& snapshot);
  bool isCameraChanged() const { return cameraChanged; }
  void setCameraChanged(bool changed) { cameraChanged = changed; }
  // World length of one screen pixel at the current camera.
  float getPixelWorldSizeX();
  float getPixelWorldSizeY();

  // Redraw flag: with force the value is stored, otherwise it is ORed in.
  // Atomic: API threads (popups, markers) ask for redraws while the GL thread draws.
  bool needsRedraw() const { return needsRedrawFlag.load(); }
  void setNeedsRedraw(bool value, bool force);

  // dpi = the low 16 bits of the argument; density scale = dpi / 160.
  void setDpi(uint32_t dpi);
  float getDensityScale() const { return densityScale; }
  float getDpi() const { return dpi; }

  // Stores the rectangle in the current frame record (offsets width - 1, height - 1).
  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  // glViewport, and the same values into the matrix stack's viewport record.
  void setGLViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }

  // Bounds in the order minimum x, maximum x, maximum y, minimum y (world metres);
  // the tile bounds become them snapped outward to whole tiles of the tile level.
  void setVisibleBounds(const double bounds[4]);
  const double* getVisibleBounds() const { return visibleBounds; }
  const double* getTileBounds() const { return tileBounds; }

  // The horizon row of the frame (pixels from the viewport's upper edge; 0 when the
  // sky is hidden or the horizon is outside the view) and the fog band's height below it.
  void setHorizon(int32_t horizonY, float fogHeightPx) {
    horizonRow = horizonY;
    fogHeight = fogHeightPx;
  }
  int32_t getHorizonY() const { return horizonRow; }
  float getFogHeight() const { return fogHeight; }

  ViewFrameRecord& currentFrame() { return frames[0]; }
  ViewFrameRecord& previousFrame() { return frames[1]; }
  ViewFrameRecord& lastChangeFrame() { return frames[2]; }
  int64_t getFrameTime() const { return frameTime; }
  int64_t getFrameDelta() const { return frameDelta; }
  void setFrameTime(int64_t now) {
    frameDelta = now - frameTime;
    frameTime = now;
  }

  // Counts the times a label or icon of the view appeared or went away: a hidden
  // label tries its other placements again after such a change (GL thread only).
  void noteLabelShownChanged() { ++labelShownChanges_; }
  uint64_t labelShownChanges() const { return labelShownChanges_; }

  // The framebuffer bound when GL was set up; drawing returns to it.
  int32_t getDefaultFramebuffer() const { return defaultFramebuffer; }
  void setDefaultFramebuffer(int32_t framebuffer) { defaultFramebuffer = framebuffer; }

  void matrixMode(uint32_t mode) { matrices.matrixMode(mode); }
  void pushMatrix() { matrices.pushMatrix(); }
  void popMatrix() { matrices.popMatrix(); }
  void loadIdentity() { matrices.loadIdentity(); }
  void ortho(float left, float right, float bottom, float upper, float nearZ, float farZ) {
    matrices.ortho(left, right, bottom, upper, nearZ, farZ);
  }
  // Pixels with y downward over the view's width and height.
  void orthoScreen() { ortho(0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, -1.0f, 1.0f); }
  // Projection pushed and set to screen pixels, model-view pushed as identity;
  // the pop restores both and leaves the model-view matrix selected.
  void pushScreenMatrices() {
    matrices.matrixMode(math::MatrixInterface::kProjection);
    matrices.pushMatrix();
    matrices.loadIdentity();
    orthoScreen();
    matrices.matrixMode(math::MatrixInterface::kModelView);
    matrices.pushMatrix();
    matrices.loadIdentity();
  }
  void popScreenMatrices() {
    matrices.popMatrix();
    matrices.matrixMode(math::MatrixInterface::kProjection);
    matrices.popMatrix();
    matrices.matrixMode(math::MatrixInterface::kModelView);
  }
  // A frustum whose vanishing point lies at the camera's eye offset.
  void perspective(float fovy, float aspect, float nearZ, float farZ);
  bool project(float x, float y, float z, float* wx, float* wy, float* wz) const {
    return matrices.project(x, y, z, wx, wy, wz) != 0;
  }
  bool unProject(float wx, float wy, float wz, float* x, float* y, float* z) const {
    return matrices.unProject(wx, wy, wz, x, y, z) != 0;
  }
  void translate(float x, float y, float z) { matrices.translate(x, y, z); }
  void rotate(float angle, float x, float y, float z) { matrices.rotate(angle, x, y, z); }
  void scale(float x, float y, float z) { matrices.scale(x, y, z); }
  void multMatrix(const float* m) { matrices.multMatrix(m); }
  math::Matrix4 getMatrix(uint32_t mode) const;
  math::Matrix4 getMvpMatrix() const { return matrices.getMvpMatrix(); }
  math::MatrixInterface& getMatrixInterface() { return matrices; }

  // Makes the program current through the view's shader manager.
  void useProgram(const std::shared_ptr<QELShader>& shader);
  // projection x model-view into the current program's u_mvpMatrix.
  void uploadMVPMatrix();
  const std::shared_ptr<QELShaderManager>& getShaderManager() const { return shaderManager; }

 private:
  math::MatrixInterface matrices;
  std::unique_ptr<Camera> camera;
  float densityScale = 1.0f;
  float dpi = 160.0f;
  bool cameraChanged = false;
  std::atomic<bool> needsRedrawFlag{true};
  std::shared_ptr<QELShaderManager> shaderManager;
  int32_t width = 0;
  int32_t height = 0;
  ViewFrameRecord frames[3];
  int64_t frameTime = 0;
  int64_t frameDelta = 0;
  uint64_t labelShownChanges_ = 0;
  double visibleBounds[4];
  double tileBounds[4];
  int32_t defaultFramebuffer = 0;
  int32_t horizonRow = 0;
  float fogHeight = 0.0f;
};

}  // namespace qel
