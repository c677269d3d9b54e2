#include "base/math/MatrixInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qel::math::Matrix4;
using qel::math::MatrixInterface;

namespace {

void expectMatrixNear(const float* a, const float* b, float tol = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "index " << i;
}

void apply(const float* m, const float in[3], float out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

}  // namespace

TEST(MatrixInterface, FreshInstance) {
  MatrixInterface mi;
  Matrix4 id = qel::math::identityMatrix4();
  expectMatrixNear(mi.getMatrix(0), id.data(), 0);
  expectMatrixNear(mi.getMatrix(1), id.data(), 0);
  EXPECT_EQ(mi.getMatrixMode(), 0u);
  EXPECT_EQ(mi.stackDepth(0), 0u);
  EXPECT_EQ(mi.stackDepth(1), 0u);
  int32_t v[4] = {-1, -1, -1, -1};
  mi.getViewport(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 1);
}

TEST(MatrixInterface, OrthoKeepsSignOfZ) {
  MatrixInterface mi;
  mi.matrixMode(1);
  mi.ortho(0, 800, 600, 0, -1, 1);
  const float* m = mi.getMatrix(1);
  struct Case { float in[3]; float out[3]; } cases[] = {
      {{0, 0, 0}, {-1, 1, 0}},
      {{800, 600, 0.5f}, {1, -1, 0.5f}},
      {{400, 300, -1}, {0, 0, -1}},
  };
  for (const auto& c : cases) {
    float o[4];
    apply(m, c.in, o);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(o[i] / o[3], c.out[i], 1e-6f);
  }
}

TEST(MatrixInterface, RotateAboutAxes) {
  struct Case { float angle, ax, ay, az; float in[3]; float out[3]; } cases[] = {
      {90, 0, 0, 1, {1, 0, 0}, {0, 1, 0}},
      {90, 0, 0, 1.0001f, {1, 0, 0}, {0, 1, 0}},
      {90, 1, 0, 0, {0, 1, 0}, {0, 0, 1}},
      {90, 0, 1, 0, {0, 0, 1}, {1, 0, 0}},
      {-90, 0, 0, 1, {1, 0, 0}, {0, -1, 0}},
      {180, 0.0f, 0.70710678f, 0.70710678f, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    MatrixInterface mi;
    mi.rotate(c.angle, c.ax, c.ay, c.az);
    float o[4];
    apply(mi.getMatrix(0), c.in, o);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(o[i], c.out[i], 1e-3f) << c.angle << " axis " << c.az;
  }
}

TEST(MatrixInterface, MultiplicationOrderAppliesLastCallFirst) {
  // translate then scale: the scale acts first on a point.
  MatrixInterface mi;
  mi.translate(10, 0, 0);
  mi.scale(2, 3, 4);
  float in[3] = {1, 1, 1};
  float o[4];
  apply(mi.getMatrix(0), in, o);
  EXPECT_FLOAT_EQ(o[0], 12);
  EXPECT_FLOAT_EQ(o[1], 3);
  EXPECT_FLOAT_EQ(o[2], 4);

  // multiplyMatrix4(A, B) is B · A.
  Matrix4 t = qel::math::identityMatrix4();
  t[12] = 5;
  Matrix4 s = qel::math::identityMatrix4();
  s[0] = 2;
  Matrix4 st = qel::math::multiplyMatrix4(t, s);  // translate first, then scale
  float p[3] = {1, 0, 0};
  apply(st.data(), p, o);
  EXPECT_FLOAT_EQ(o[0], 12);
}

TEST(MatrixInterface, PushPopRestoresPerMode) {
  MatrixInterface mi;
  mi.pushMatrix();
  mi.translate(1, 2, 3);
  mi.matrixMode(1);
  mi.pushMatrix();
  mi.scale(2, 2, 2);
  EXPECT_EQ(mi.stackDepth(0), 1u);
  EXPECT_EQ(mi.stackDepth(1), 1u);
  mi.popMatrix();
  EXPECT_FLOAT_EQ(mi.getMatrix(1)[0], 1);
  mi.matrixMode(0);
  EXPECT_FLOAT_EQ(mi.getMatrix(0)[12], 1);
  mi.popMatrix();
  EXPECT_FLOAT_EQ(mi.getMatrix(0)[12], 0);
  mi.popMatrix();  // empty stack: harmless
  EXPECT_EQ(mi.stackDepth(0), 0u);

  mi.translate(1, 2, 3);
  mi.transposeMatrix(0);
  EXPECT_FLOAT_EQ(mi.getMatrix(0)[3], 1);
  EXPECT_FLOAT_EQ(mi.getMatrix(0)[12], 0);
}

TEST(MatrixInterface, ProjectAndUnproject) {
  MatrixInterface mi;
  mi.viewport(0, 0, 800, 600);
  mi.matrixMode(1);
  mi.frustum(-1, 1, -0.75f, 0.75f, 1, 100);
  mi.matrixMode(0);
  mi.translate(0, 0, -10);

  float wx = 0, wy = 0, wz = 0;
  ASSERT_EQ(mi.project(0, 0, 0, &wx, &wy, &wz), 0);
  EXPECT_NEAR(wx, 400, 1e-3);
  EXPECT_NEAR(wy, 300, 1e-3);
  float gx = 0, gy = 0, gz = 0;
  ASSERT_EQ(mi.projectGL(1, 1, 0, &gx, &gy, &gz), 0);
  float tx = 0, ty = 0;
  ASSERT_EQ(mi.project(1, 1, 0, &tx, &ty, nullptr), 0);
  EXPECT_NEAR(gx, tx, 1e-3);
  EXPECT_NEAR(gy, 600 - ty, 1e-3);  // y counted from the bottom

  float ox = 0, oy = 0, oz = 0;
  ASSERT_EQ(mi.unProject(gx, gy, gz, &ox, &oy, &oz), 0);
  EXPECT_NEAR(ox, 1, 1e-3);
  EXPECT_NEAR(oy, 1, 1e-3);
  EXPECT_NEAR(oz, 0, 1e-2);
}

TEST(MatrixInterface, ProjectWithZeroWLeavesOutputs) {
  MatrixInterface mi;
  mi.viewport(0, 0, 100, 100);
  mi.matrixMode(1);
  mi.frustum(-1, 1, -1, 1, 1, 10);  // w = -z: a point at z 0 has w 0
  float wx = 7, wy = 8, wz = 9;
  EXPECT_EQ(mi.project(0, 0, 0, &wx, &wy, &wz), -1);
  EXPECT_EQ(mi.projectGL(0, 0, 0, &wx, &wy, &wz), -1);
  EXPECT_EQ(wx, 7);
  EXPECT_EQ(wy, 8);
  EXPECT_EQ(wz, 9);
}

TEST(MatrixInterface, UnprojectRefusesSingularOrEmptyViewport) {
  MatrixInterface mi;
  float ox = 1, oy = 2, oz = 3;
  mi.viewport(0, 0, 0, 0);
  EXPECT_EQ(mi.unProject(1, 1, 0, &ox, &oy, &oz), -1);
  mi.viewport(0, 0, 10, 10);
  mi.scale(0, 1, 1);
  EXPECT_EQ(mi.unProject(1, 1, 0, &ox, &oy, &oz), -1);
  EXPECT_EQ(ox, 1);
}

TEST(MatrixMath, InvertMatrix4) {
  float zero[16] = {};
  float invDet = 5;
  Matrix4 r = qel::math::invertMatrix4(zero, invDet);
  EXPECT_EQ(invDet, 0);
  expectMatrixNear(r.data(), qel::math::identityMatrix4().data(), 0);

  MatrixInterface mi;
  mi.translate(3, -2, 7);
  mi.rotate(30, 0, 0, 1);
  mi.scale(2, 4, 0.5f);
  Matrix4 inv = qel::math::invertMatrix4(mi.getMatrix(0), invDet);
  EXPECT_NEAR(invDet, 1.0f / 4.0f, 1e-6);
  Matrix4 prod = qel::math::multiplyMatrix4(inv.data(), mi.getMatrix(0));
  expectMatrixNear(prod.data(), qel::math::identityMatrix4().data(), 1e-5f);
}

TEST(MatrixMath, SignedAngleBetween) {
  const float pi2 = static_cast<float>(M_PI / 2);
  struct Case { float a[3], b[3], n[3]; float expected; } cases[] = {
      {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 0.0f},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, pi2},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, -pi2},
      {{2, 0, 0}, {0, 5, 0}, {0, 0, 1}, pi2},
      {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f},
  };
  for (auto& c : cases) EXPECT_NEAR(qel::math::signedAngleBetween(c.a, c.b, c.n), c.expected, 1e-6);

  // Nearly parallel vectors whose rounded dot product exceeds 1 stay finite.
  for (int i = 1; i < 200; ++i) {
    float a[3] = {0.3f * i, 0.7f, 0.1f};
    float b[3] = {0.3f * i, 0.7f, 0.1f + 1e-7f};
    float n[3] = {0, 0, 1};
    EXPECT_TRUE(std::isfinite(qel::math::signedAngleBetween(a, b, n))) << i;
  }
}

TEST(MatrixMath, DegreeHelpers) {
  struct Case { float in, out; } cases[] = {{360, 0}, {-360, 0}, {-30, -30}, {725, 5}, {-725, -5}, {10, 10}};
  for (const auto& c : cases) EXPECT_NEAR(qel::math::normalizeDegrees(c.in), c.out, 1e-3) << c.in;
  EXPECT_TRUE(qel::math::anglesNearlyEqual(359.98f, 0.02f));
  EXPECT_TRUE(qel::math::anglesNearlyEqual(45.0f, 45.05f));
  EXPECT_FALSE(qel::math::anglesNearlyEqual(10.0f, 10.1f));
  EXPECT_EQ(qel::math::signOf(-2.0f), -1.0f);
  EXPECT_EQ(qel::math::signOf(0.0f), 0.0f);
  EXPECT_EQ(qel::math::signOf(3.0f), 1.0f);
}
