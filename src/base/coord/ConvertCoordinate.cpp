/*
 * Brings the source point to world units first and derives the target from those, so each kind
 * needs one case per direction instead of one per pair. The WGS84 cases change the datum; the
 * others just rescale.
 */
#include "base/coord/ConvertCoordinate.h"

#include "base/coord/DatumTransform.h"
#include "base/coord/InternalCoordinateKind.h"

namespace qel {
namespace {
constexpr double kWorldUnit = 524288.0;  // 2^19 per degree
}

bool convertCoordinate(int fromKind, int toKind, double* outX, double* outY, double x, double y) {
  // Equal kinds copy the point before the sign test, so negative values pass here.
  if (fromKind == toKind) {
    *outX = x;
    *outY = y;
    return true;
  }
  double wx = 0, wy = 0;
  bool check = true;
  switch (fromKind) {
    case kInternalWgs84: {
      double lon = 0, lat = 0;
      wgs84ToBessel(&lon, &lat, x, y);
      wx = lon * kWorldUnit;
      wy = lat * kWorldUnit;
      break;
    }
    case kInternalBessel:
      wx = x * kWorldUnit;
      wy = y * kWorldUnit;
      break;
    case kInternalWorld:
      wx = x;
      wy = y;
      break;
    case kInternalHx: {
      // x alone picks the divisor for both axes: 127 degrees is 45720000 at 360000 per degree and
      // 4572000 at 36000. Output uses 36000.
      double div = x >= 1e7 ? 360000.0 : 36000.0;
      wx = x / div * kWorldUnit;
      wy = y / div * kWorldUnit;
      break;
    }
    default:
      check = false;
      break;
  }
  // NaN fails this test as well.
  if (check && !(wx >= 0 && wy >= 0)) return false;
  switch (toKind) {
    case kInternalWgs84:
      besselToWgs84(outX, outY, wx / kWorldUnit, wy / kWorldUnit);
      return true;
    case kInternalBessel:
      *outX = wx / kWorldUnit;
      *outY = wy / kWorldUnit;
      return true;
    case kInternalWorld:
      *outX = wx;
      *outY = wy;
      return true;
    case kInternalHx:
      *outX = wx / kWorldUnit * 36000.0;
      *outY = wy / kWorldUnit * 36000.0;
      return true;
    default:
      return false;
  }
}

}  // namespace qel
