// Conversion between the engine's internal coordinate kinds: 0 WGS84 degrees,
// 1 Bessel 1841 degrees, 2 converter world (Bessel degrees x 2^19), 3 HX (Bessel degrees
// x 36000; on input x 360000 when x >= 10^7).
#pragma once

namespace qel {

// False for a point with a negative world coordinate or an unknown target kind.
bool convertCoordinate(int fromKind, int toKind, double* outX, double* outY, double x, double y);

}  // namespace qel
