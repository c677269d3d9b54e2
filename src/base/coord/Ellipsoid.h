// An ellipsoid with the shift that takes its geocentric coordinates to WGS84.
#pragma once

#include <cstdint>

#include "base/coord/DatumShiftKind.h"

namespace qel {

struct Ellipsoid {
  double a = 0;            // semi-major axis (m)
  double e2 = 0;           // first eccentricity squared
  double b = 0;            // semi-minor axis (m)
  double a2 = 0;           // a squared
  double b2 = 0;           // b squared
  double e2Conv = 0;       // first eccentricity squared as the conversions use it
  double ep2 = 0;          // second eccentricity squared
  int32_t shiftKind = kShiftThreeParameters;
  double dX = 0, dY = 0, dZ = 0;  // metres
  double rX = 0, rY = 0, rZ = 0;  // radians
  double scale = 0;        // scale factor of the seven-parameter shift
};

}  // namespace qel
