// The engine's internal coordinate kinds, as convertCoordinate numbers them
// (not the public Coordinate numbering).
#pragma once

namespace qel {

enum InternalCoordinateKind : int {
  kInternalWgs84 = 0,   // WGS84 degrees
  kInternalBessel = 1,  // Bessel 1841 degrees
  kInternalWorld = 2,   // converter world: Bessel degrees x 2^19
  kInternalHx = 3,      // Bessel degrees x 36000 (x 360000 on input when x >= 10^7)
};

}  // namespace qel
