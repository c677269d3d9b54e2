/*
 * Provides the matrix product and inverse under the matrix stacks, and helpers to measure, reduce
 * and compare angles. Nothing here keeps state. Matrix results are returned by value, so an input
 * may be the very matrix the result is assigned to, whereas signedAngleBetween changes the vectors
 * it is given.
 */
#include "base/math/MatrixMath.h"

#include <cmath>

namespace qel {
namespace math {

Matrix4 identityMatrix4() {
  return Matrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 multiplyMatrix4(const float* a, const float* b) {
  Matrix4 r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      // Row `row` of b times column c of a; a column is four neighbouring floats, a row is spread
      // four apart.
      r[4 * c + row] = b[row] * a[4 * c] + b[4 + row] * a[4 * c + 1] + b[8 + row] * a[4 * c + 2] +
                       b[12 + row] * a[4 * c + 3];
    }
  }
  return r;
}

Matrix4 invertMatrix4(const float* m, float& invDet) {
  Matrix4 inv;
  // Fills inv with the adjugate: each entry is a signed 3x3 minor of m, already in its transposed
  // place. It turns into the inverse only through the scaling at the end.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

  // Column 0 of m times row 0 of the adjugate is the determinant, so the minors above are reused.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  invDet = det;
  // Only an exact 0 counts as singular; callers detect it by invDet, as the identity looks like a
  // valid result.
  if (det == 0.0f) {
    invDet = 0.0f;
    return identityMatrix4();
  }
  invDet = 1.0f / det;
  for (float& v : inv) v *= invDet;
  return inv;
}

float signedAngleBetween(float* a, float* b, const float* n) {
  float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  // Leaves before the scaling, so both vectors keep their lengths in this case.
  if (la == 0.0f || lb == 0.0f) return 0.0f;
  for (int i = 0; i < 3; ++i) {
    a[i] /= la;
    b[i] /= lb;
  }
  // Rounding can push the dot product of nearly parallel unit vectors past 1.
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  if (dot > 1.0f) dot = 1.0f;
  if (dot < -1.0f) dot = -1.0f;
  float angle = std::acos(dot);
  float cx = a[1] * b[2] - a[2] * b[1];
  float cy = a[2] * b[0] - a[0] * b[2];
  float cz = a[0] * b[1] - a[1] * b[0];
  float s = n[0] * cx + n[1] * cy + n[2] * cz;
  // acos gives no direction, so the cross product supplies it: from x to y with n along z the
  // result is +pi/2, and from y to x it is -pi/2.
  return angle * signOf(s);
}

float normalizeDegrees(float a) {
  float q = a / 360.0f;
  // Cutting toward zero removes whole turns on either side: 725 gives about 5 and -725 about -5.
  return (q - std::trunc(q)) * 360.0f;
}

bool anglesNearlyEqual(float a, float b) {
  // Moves the upper half turn below zero, so 359.98 becomes -0.02 and lies 0.04 from 0.02 instead
  // of 359.96.
  if (a > 180.0f) a -= 360.0f;
  if (b > 180.0f) b -= 360.0f;
  return std::fabs(a - b) <= 0.06f;
}

float signOf(float v) {
  // NaN fails both comparisons and gives 0.
  if (v > 0.0f) return 1.0f;
  if (v < 0.0f) return -1.0f;
  return 0.0f;
}

}  // namespace math
}  // namespace qel
