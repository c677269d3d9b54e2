/*
 * Moves boxes through matrices and tests them against rays. transformed rebuilds an axis-aligned
 * box around the moved corners, so a rotated box can come out larger than the shape inside it.
 * intersectRay expects the ray in the same space as the box.
 */
#include "base/math/BoundingBox3.h"

#include <algorithm>

#include "base/math/Ray.h"

namespace qel {

BoundingBox3::BoundingBox3(const Vector3<float>& mn, const Vector3<float>& mx)
    : minX(mn.x), minY(mn.y), minZ(mn.z), maxX(mx.x), maxY(mx.y), maxZ(mx.z) {}

void BoundingBox3::corners(float out[24]) const {
  const float c[24] = {minX, maxY, maxZ, minX, minY, maxZ, maxX, minY, maxZ, maxX, maxY, maxZ,
                       maxX, maxY, minZ, maxX, minY, minZ, minX, minY, minZ, minX, maxY, minZ};
  std::copy(c, c + 24, out);
}

BoundingBox3 BoundingBox3::transformed(const float* m) const {
  float c[24];
  corners(c);
  BoundingBox3 r;
  for (int i = 0; i < 8; ++i) {
    float x = c[3 * i], y = c[3 * i + 1], z = c[3 * i + 2];
    Vector3<float> p(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                     m[2] * x + m[6] * y + m[10] * z + m[14]);
    if (i == 0) {
      // The first corner seeds the box; extending the default box instead would pull the origin
      // into the result.
      r = BoundingBox3(p, p);
    } else {
      r.extend(p);
    }
  }
  return r;
}

void BoundingBox3::extend(const Vector3<float>& p) {
  minX = std::min(minX, p.x);
  minY = std::min(minY, p.y);
  minZ = std::min(minZ, p.z);
  maxX = std::max(maxX, p.x);
  maxY = std::max(maxY, p.y);
  maxZ = std::max(maxZ, p.z);
}

float BoundingBox3::intersectRay(const Ray& ray) const {
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float lo[3] = {minX, minY, minZ};
  const float hi[3] = {maxX, maxY, maxZ};
  float tmin = 0, tmax = 0;
  for (int axis = 0; axis < 3; ++axis) {
    float inv = 1.0f / d[axis];
    // A negative direction enters through the maximum plane, so the planes swap to keep t0 at or
    // below t1. For a slab 2..4, origin 10 and direction -1, t0 is 6 and t1 is 8.
    float nearP = inv >= 0 ? lo[axis] : hi[axis];
    float farP = inv >= 0 ? hi[axis] : lo[axis];
    float t0 = inv * (nearP - o[axis]);
    float t1 = inv * (farP - o[axis]);
    if (axis == 0) {
      tmin = t0;
      tmax = t1;
    } else {
      if (t0 > tmin) tmin = t0;
      if (t1 < tmax) tmax = t1;
    }
    // The ray misses once the slab intervals no longer overlap or the box lies wholly behind the
    // origin.
    if (tmin > tmax || tmax < 0) return -1.0f;
  }
  return tmin;
}

}  // namespace qel
