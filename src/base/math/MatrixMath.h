// 4x4 single-precision matrices in column-major order (row r, column c at index 4c + r)
// and the small angle helpers used by the camera and the 3D marker.
#pragma once

#include <array>

namespace qel {
namespace math {

using Matrix4 = std::array<float, 16>;

Matrix4 identityMatrix4();

// The product B · A: the matrix that applies A first, then B.
Matrix4 multiplyMatrix4(const float* a, const float* b);
inline Matrix4 multiplyMatrix4(const Matrix4& a, const Matrix4& b) {
  return multiplyMatrix4(a.data(), b.data());
}

// The inverse of m. invDet receives 1/determinant, or 0 with the identity as result
// when the determinant is 0.
Matrix4 invertMatrix4(const float* m, float& invDet);
inline Matrix4 invertMatrix4(const Matrix4& m, float& invDet) { return invertMatrix4(m.data(), invDet); }

// Signed angle in radians from a to b (both normalised in place); the sign is that of
// n · (a × b). A zero-length vector gives 0.
float signedAngleBetween(float* a, float* b, const float* n);

// The angle reduced into (-360, 360), keeping the sign of a.
float normalizeDegrees(float a);

// Two angles in 0..360 that lie within 0.06 degree of each other across 0/360.
bool anglesNearlyEqual(float a, float b);

float signOf(float v);

}  // namespace math
}  // namespace qel
