// Fixed-function style model-view and projection matrices with their stacks and the
// viewport, in place of the matrix stacks that OpenGL ES 2.0 no longer has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/math/MatrixMath.h"

namespace qel {
namespace math {

class MatrixInterface {
 public:
  enum : uint32_t { kModelView = 0, kProjection = 1 };

  MatrixInterface();
  virtual ~MatrixInterface();

  void matrixMode(uint32_t mode) { mode_ = mode; }
  uint32_t getMatrixMode() const { return mode_; }
  void loadIdentity();
  float* getMatrix(uint32_t mode) { return matrices_[index(mode)].data(); }
  const float* getMatrix(uint32_t mode) const { return matrices_[index(mode)].data(); }
  void setMatrix(uint32_t mode, const float* matrix);
  void copyMatrix(float* out, uint32_t mode) const;
  void transposeMatrix(uint32_t mode);

  void pushMatrix();
  void popMatrix();

  void translate(float x, float y, float z);
  void rotate(float angleDegrees, float x, float y, float z);
  void scale(float x, float y, float z);
  void multMatrix(const float* matrix);
  void ortho(float left, float right, float bottom, float top, float nearZ, float farZ);
  void frustum(float left, float right, float bottom, float top, float nearZ, float farZ);

  // projection · model-view.
  Matrix4 getMvpMatrix() const;
  void getMvpMatrix(float* out) const;

  // 0 done, -1 when the homogeneous w is 0 (outputs untouched). Window y from the top.
  int32_t project(float x, float y, float z, float* wx, float* wy, float* wz) const;
  // As project, with window y from the bottom.
  int32_t projectGL(float x, float y, float z, float* wx, float* wy, float* wz) const;
  // Window y from the bottom. -1 for a singular matrix, w of 0 or an empty viewport.
  int32_t unProject(float wx, float wy, float wz, float* ox, float* oy, float* oz) const;

  void viewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void getViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;

  size_t stackDepth(uint32_t mode) const { return stacks_[index(mode)].size(); }

 private:
  // Modes other than 0 and 1 are read as 1; a pop on an empty stack does nothing.
  static uint32_t index(uint32_t mode) { return mode == kModelView ? 0 : 1; }
  Matrix4& current() { return matrices_[index(mode_)]; }
  void multiplyCurrent(const float* m);

  uint32_t mode_ = kModelView;
  Matrix4 matrices_[2];
  std::vector<Matrix4> stacks_[2];
  int32_t viewport_[4] = {0, 0, 0, 1};
};

}  // namespace math
}  // namespace qel
