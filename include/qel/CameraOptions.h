// A camera position or move: optional centre, level, rotation and tilt, with the
// easing curve and duration of an animated move.
#pragma once

#include <cstdint>

#include "qel/Vector2.h"

namespace qel {

// 0 applies at once; 1..22 select an easing curve.
using CameraUpdateAnimation = uint32_t;

struct CameraOptions {
  bool hasCenter = false;
  Vector2<double> center;
  bool hasLevel = false;
  // The integer part is the level, the fraction x 1000 the sub-level.
  double level = 0.0;
  bool hasRotation = false;
  float rotation = 0.0f;
  bool hasTilt = false;
  float tilt = 0.0f;
  CameraUpdateAnimation animation = 0;
  uint32_t duration = 0;
};

}  // namespace qel
