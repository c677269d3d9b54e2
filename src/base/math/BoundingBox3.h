// An axis-aligned 3D box of floats, used to pick 3D models with a ray.
#pragma once

#include "base/math/Vector3.h"

namespace qel {

class Ray;

class BoundingBox3 {
 public:
  BoundingBox3() = default;
  BoundingBox3(const Vector3<float>& minCorner, const Vector3<float>& maxCorner);

  // The 8 corners (24 floats): (x0,y1,z1) (x0,y0,z1) (x1,y0,z1) (x1,y1,z1)
  // (x1,y1,z0) (x1,y0,z0) (x0,y0,z0) (x0,y1,z0), 0 the minimum and 1 the maximum.
  void corners(float out[24]) const;
  // The box of the corners moved by the affine part of the column-major matrix m.
  BoundingBox3 transformed(const float* m) const;
  void extend(const Vector3<float>& p);
  // Ray parameter of the entry point (negative when the origin is inside), or -1 on a miss.
  float intersectRay(const Ray& ray) const;

  float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
};

}  // namespace qel
