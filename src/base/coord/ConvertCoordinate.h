// Conversion between the engine's internal coordinate kinds (InternalCoordinateKind).
#pragma once

namespace qel {

// False for a point with a negative world coordinate or an unknown target kind.
bool convertCoordinate(int fromKind, int toKind, double* outX, double* outY, double x, double y);

}  // namespace qel
