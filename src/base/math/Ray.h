// A ray {origin, direction} of floats.
#pragma once

#include <cmath>

#include "base/math/Vector3.h"

namespace qel {

class Ray {
 public:
  Ray() = default;
  Ray(const Vector3<float>& o, const Vector3<float>& d) : origin(o), direction(d) {}

  // Scales the direction to unit length; a zero direction stays.
  void normalize() {
    float len2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (len2 == 0.0f) return;
    float inv = 1.0f / std::sqrt(len2);
    if (inv != 1.0f) direction *= inv;
  }

  Vector3<float> origin{0, 0, 0};
  Vector3<float> direction{0, 0, 1};
};

}  // namespace qel
