/*
 * Keeps a model-view and a projection matrix, each with its own stack, and maps points between
 * object space and the window. matrixMode picks the matrix that loadIdentity, the stack calls and
 * the building calls work on, while calls with a mode argument ignore that choice. Building calls
 * multiply on the right, so the one issued last acts on a point first. The project calls and
 * unProject read both matrices and the viewport, so these must be set beforehand.
 */
#include "base/math/MatrixInterface.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace qel {
namespace math {

MatrixInterface::MatrixInterface() {
  // A Matrix4 is a plain array without initial values, so both have to be filled before the first
  // multiplication.
  matrices_[0] = identityMatrix4();
  matrices_[1] = identityMatrix4();
}

MatrixInterface::~MatrixInterface() = default;

void MatrixInterface::loadIdentity() { current() = identityMatrix4(); }

void MatrixInterface::setMatrix(uint32_t mode, const float* matrix) {
  std::memcpy(matrices_[index(mode)].data(), matrix, sizeof(float) * 16);
}

void MatrixInterface::copyMatrix(float* out, uint32_t mode) const {
  std::memcpy(out, matrices_[index(mode)].data(), sizeof(float) * 16);
}

void MatrixInterface::transposeMatrix(uint32_t mode) {
  Matrix4& m = matrices_[index(mode)];
  // Visits only the pairs off one side of the diagonal; a walk over all cells would swap each pair
  // twice and change nothing.
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) std::swap(m[4 * c + r], m[4 * r + c]);
}

// Stores a copy, so later calls go on from the same current matrix.
void MatrixInterface::pushMatrix() { stacks_[index(mode_)].push_back(current()); }

void MatrixInterface::popMatrix() {
  auto& stack = stacks_[index(mode_)];
  if (stack.empty()) return;
  current() = stack.back();
  stack.pop_back();
}

void MatrixInterface::multiplyCurrent(const float* m) {
  // Gives current · m. The product is returned by value, so current() can be read and assigned in
  // one statement.
  current() = multiplyMatrix4(m, current().data());
}

void MatrixInterface::translate(float x, float y, float z) {
  Matrix4& m = current();
  // Equals a multiplication by a translation matrix, but only the last column changes. After
  // scale(10, 10, 10) on an identity, translate(2, 3, 4) leaves 20, 30, 40 there.
  for (int r = 0; r < 4; ++r) m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
}

void MatrixInterface::scale(float x, float y, float z) {
  Matrix4& m = current();
  for (int r = 0; r < 4; ++r) {
    m[r] *= x;
    m[4 + r] *= y;
    m[8 + r] *= z;
  }
}

// The axis is used as given and must already have unit length.
void MatrixInterface::rotate(float angleDegrees, float x, float y, float z) {
  float radians = static_cast<float>(static_cast<double>(angleDegrees) * M_PI / 180.0);
  float s = std::sin(radians);
  float c = std::cos(radians);
  Matrix4 r{};
  r[15] = 1.0f;
  // The main axes are set apart so that their fixed entries are exactly 0 or 1, free of rounding.
  if (x == 1.0f && y == 0.0f && z == 0.0f) {
    r[0] = 1.0f;
    r[5] = c;
    r[6] = s;
    r[9] = -s;
    r[10] = c;
  } else if (x == 0.0f && y == 1.0f && z == 0.0f) {
    r[0] = c;
    r[2] = -s;
    r[5] = 1.0f;
    r[8] = s;
    r[10] = c;
  } else if (x == 0.0f && y == 0.0f && z == 1.0f) {
    r[0] = c;
    r[1] = s;
    r[4] = -s;
    r[5] = c;
    r[10] = 1.0f;
  } else {
    // The general axis-angle rotation, laid out by columns.
    float k = 1.0f - c;
    r[0] = c + x * x * k;
    r[1] = x * y * k + z * s;
    r[2] = x * z * k - y * s;
    r[4] = x * y * k - z * s;
    r[5] = c + y * y * k;
    r[6] = y * z * k + x * s;
    r[8] = x * z * k + y * s;
    r[9] = y * z * k - x * s;
    r[10] = c + z * z * k;
  }
  multiplyCurrent(r.data());
}

void MatrixInterface::multMatrix(const float* matrix) { multiplyCurrent(matrix); }

// Maps x from l..r and y from b..t onto -1..1: with l = 0 and r = 800, x = 800 gives 1600 / 800 -
// 1 = 1. The limits of a pair must differ, or the division fails.
void MatrixInterface::ortho(float l, float r, float b, float t, float n, float f) {
  Matrix4 m{};
  m[0] = 2.0f / (r - l);
  m[5] = 2.0f / (t - b);
  m[10] = 2.0f / (f - n);
  m[12] = -(r + l) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -(f + n) / (f - n);
  m[15] = 1.0f;
  multiplyCurrent(m.data());
}

void MatrixInterface::frustum(float l, float r, float b, float t, float n, float f) {
  Matrix4 m{};
  m[0] = 2.0f * n / (r - l);
  m[5] = 2.0f * n / (t - b);
  m[8] = (r + l) / (r - l);
  m[9] = (t + b) / (t - b);
  m[10] = -(f + n) / (f - n);
  // Puts -z into w, so the later division by w makes distant things smaller. With n = 1 and f = 3,
  // z = -1 ends at depth -1 and z = -3 at depth 1.
  m[11] = -1.0f;
  m[14] = -2.0f * f * n / (f - n);
  m[15] = 0.0f;
  multiplyCurrent(m.data());
}

Matrix4 MatrixInterface::getMvpMatrix() const {
  return multiplyMatrix4(matrices_[0].data(), matrices_[1].data());
}

void MatrixInterface::getMvpMatrix(float* out) const {
  Matrix4 m = getMvpMatrix();
  std::memcpy(out, m.data(), sizeof(float) * 16);
}

namespace {

void transformPoint(const float* m, float x, float y, float z, float w, float out[4]) {
  out[0] = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
  out[1] = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
  out[2] = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
  out[3] = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
}

}  // namespace

int32_t MatrixInterface::project(float x, float y, float z, float* wx, float* wy, float* wz) const {
  Matrix4 mvp = getMvpMatrix();
  float p[4];
  transformPoint(mvp.data(), x, y, z, 1.0f, p);
  if (p[3] == 0.0f) return -1;
  float vx = static_cast<float>(viewport_[0]);
  float vy = static_cast<float>(viewport_[1]);
  float w = static_cast<float>(viewport_[2]);
  float h = static_cast<float>(viewport_[3]);
  // Each output may be null here and in projectGL, unlike in unProject.
  if (wx) *wx = (p[0] / p[3] * 0.5f + 0.5f) * w + vx;
  // Turns y around to count from the top: with a viewport of 0, 0, 800, 600, a normalised y of 0.5
  // gives 600 - 450 = 150.
  if (wy) *wy = h - ((p[1] / p[3] * 0.5f + 0.5f) * h + vy);
  if (wz) *wz = p[2] / p[3] * 0.5f + 0.5f;
  return 0;
}

int32_t MatrixInterface::projectGL(float x, float y, float z, float* wx, float* wy, float* wz) const {
  float e[4];
  // Goes through eye space in two steps instead of forming the combined matrix.
  transformPoint(matrices_[0].data(), x, y, z, 1.0f, e);
  float p[4];
  transformPoint(matrices_[1].data(), e[0], e[1], e[2], e[3], p);
  if (p[3] == 0.0f) return -1;
  float vx = static_cast<float>(viewport_[0]);
  float vy = static_cast<float>(viewport_[1]);
  float w = static_cast<float>(viewport_[2]);
  float h = static_cast<float>(viewport_[3]);
  if (wx) *wx = (p[0] / p[3] * 0.5f + 0.5f) * w + vx;
  if (wy) *wy = (p[1] / p[3] * 0.5f + 0.5f) * h + vy;
  if (wz) *wz = p[2] / p[3] * 0.5f + 0.5f;
  return 0;
}

int32_t MatrixInterface::unProject(float wx, float wy, float wz, float* ox, float* oy, float* oz) const {
  // Both sizes are divisors below, and the height starts at 1 but the width at 0, so viewport must
  // have been called.
  if (viewport_[2] == 0 || viewport_[3] == 0) return -1;
  Matrix4 mvp = getMvpMatrix();
  float invDet = 0.0f;
  Matrix4 inv = invertMatrix4(mvp.data(), invDet);
  if (invDet == 0.0f) return -1;
  // Undoes the window mapping of projectGL: with x 0 and width 800, wx = 600 gives 1200 / 800 - 1
  // = 0.5.
  float nx = 2.0f * (wx - static_cast<float>(viewport_[0])) / static_cast<float>(viewport_[2]) - 1.0f;
  float ny = 2.0f * (wy - static_cast<float>(viewport_[1])) / static_cast<float>(viewport_[3]) - 1.0f;
  float nz = 2.0f * wz - 1.0f;
  float p[4];
  transformPoint(inv.data(), nx, ny, nz, 1.0f, p);
  if (p[3] == 0.0f) return -1;
  *ox = p[0] / p[3];
  *oy = p[1] / p[3];
  *oz = p[2] / p[3];
  return 0;
}

void MatrixInterface::viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
}

void MatrixInterface::getViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
  if (x) *x = viewport_[0];
  if (y) *y = viewport_[1];
  if (width) *width = viewport_[2];
  if (height) *height = viewport_[3];
}

}  // namespace math
}  // namespace qel
