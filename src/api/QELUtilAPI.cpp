/*
 * Converts points between coordinate systems, measures distance and bearing between two points,
 * and maps longitude and latitude to Web Mercator metres and tile indices. Distance and angle
 * share two paths: WGS84 points are projected to UTM zone 52 and measured in doubles, while other
 * kinds become integer world units, are scaled to metres and measured from whole-number offsets.
 * The tile functions share one table of tile sizes, filled on first use.
 */
#include "qel/QELUtilAPI.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "MapEngine/ZarnAPI/ZarnAPI.h"
#include "api/CoordMath.h"
#include "api/EngineAccess.h"
#include "base/coord/ConvertCoordinate.h"
#include "base/coord/CoordConverter.h"
#include "base/coord/EllipsoidIndex.h"
#include "base/coord/InternalCoordinateKind.h"
#include "base/coord/ProjectionType.h"
#include "base/math/qel_degmath.h"

namespace qel {
namespace {

// Pi times kEarthRadius: the distance in metres from the centre of the square Mercator map to its
// edge.
constexpr double kHalfExtent = 20037508.342789244;
constexpr double kEarthRadius = 6378137.0;
constexpr int kTileLevels = 24;

// The internal kind of a public coordinate system as a source, then as a target.
int internalKindFrom(Coordinate from) {
  switch (from) {
    case COORDINATE_WGS84: return kInternalWgs84;
    case COORDINATE_BESSEL: return kInternalBessel;
    case COORDINATE_HX: return kInternalHx;
    // Any other value is taken to be in world units already.
    default: return kInternalWorld;
  }
}

int internalKindTo(Coordinate to) {
  switch (to) {
    case COORDINATE_BESSEL: return kInternalBessel;
    case COORDINATE_HX: return kInternalHx;
    default: return kInternalWgs84;
  }
}

// Side of a tile in metres per level, halved at each step: about 40075017 at level 0 and 20037508
// at level 1. call_once lets several threads ask first at the same time.
const double* tileSizes() {
  static double sizes[kTileLevels];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = 0; level < kTileLevels; ++level) sizes[level] = 2.0 * kHalfExtent / std::ldexp(1.0, level);
  });
  return sizes;
}

// Clamps to the square map, whose edge lies near 85.05 degrees. Latitude -90 gives log(0), minus
// infinity, and so becomes -kHalfExtent. Beyond the poles the logarithm can be NaN, which is
// passed on.
double mercatorY(double lat) {
  double y = std::log(std::tan((lat + 90.0) * M_PI / 360.0)) * kEarthRadius;
  if (std::isnan(y)) return y;
  if (y > kHalfExtent) return kHalfExtent;
  if (y < -kHalfExtent) return -kHalfExtent;
  return y;
}

unsigned int saturatedIndex(double quotient) {
  double f = std::floor(quotient);
  if (!(f > 0.0)) return 0;  // negative and NaN
  // Tested before the cast, because converting an out-of-range double to an integer is undefined.
  // In range, 3.7 gives 3.
  if (f >= static_cast<double>(std::numeric_limits<unsigned int>::max())) {
    return std::numeric_limits<unsigned int>::max();
  }
  return static_cast<unsigned int>(f);
}

// GRS80 degrees to UTM zone 52 metres.
void projectUtm52(const Point2d& p, double* x, double* y) {
  CoordConverter converter;
  converter.setSystems(kEllipsoidWgs84, kProjectionGeographic, kEllipsoidWgs84, kProjectionUtm52);
  *x = 0.0;
  *y = 0.0;
  converter.convert(x, y, p.x, p.y);
}

// Points brought to whole world units for the integer algorithms.
bool toIntegerWorld(const Point2d& a, const Point2d& b, Coordinate kind, int32_t* out) {
  Point2d wa = a, wb = b;
  // Kinds other than these two are read as world units, so callers must handle WGS84 before coming
  // here.
  if (kind == COORDINATE_BESSEL || kind == COORDINATE_HX) {
    if (!QELMap_Util_ConvertToWorld(a, kind, wa) || !QELMap_Util_ConvertToWorld(b, kind, wb)) return false;
  }
  const double values[4] = {wa.x, wa.y, wb.x, wb.y};
  for (int i = 0; i < 4; ++i) {
    // Out-of-range values cannot be truncated to 32 bits.
    if (!(values[i] > -2147483648.0 && values[i] < 2147483648.0)) return false;
    out[i] = static_cast<int32_t>(values[i]);
  }
  return true;
}

// Scaled whole-metre offsets of two world points, in single precision as the
// scale tables are kept.
void scaledOffsets(const int32_t* w, int64_t* dx, int64_t* dy) {
  // w holds ax, ay, bx, by; the two y values select the scales, which are stored in
  // ten-thousandths. Each product is truncated before the subtraction: with a scale of 0.5, x
  // values 1 and 4 give 2 - 0 = 2, whereas scaling their difference would give 1.
  float sx = static_cast<float>(getLongitudeScale(w[1], w[3])) / 10000.0f;
  float sy = static_cast<float>(getLatitudeScale(w[1], w[3])) / 10000.0f;
  *dx = static_cast<int64_t>(sx * static_cast<float>(w[2])) - static_cast<int64_t>(sx * static_cast<float>(w[0]));
  *dy = static_cast<int64_t>(sy * static_cast<float>(w[3])) - static_cast<int64_t>(sy * static_cast<float>(w[1]));
}

// Angle of (dx, dy) counter-clockwise from east, in degrees, exact on the axes.
double mathAngleDegrees(double dx, double dy, double axisTolerance) {
  // Both offsets must not be zero, or this test would answer -90; the callers return earlier for
  // equal points.
  if (std::fabs(dx) <= axisTolerance) return dy > 0 ? 90.0 : -90.0;
  if (std::fabs(dy) <= axisTolerance) return dx > 0 ? 0.0 : 180.0;
  double theta = std::atan(dy / dx) * 180.0 / M_PI;
  // atan covers only the right half-plane, so the left half is shifted by half a turn: (-1, 1)
  // gives -45 + 180 = 135, and (-1, -1) gives 45 - 180 = -135.
  if (dx < 0 && dy > 0) theta += 180.0;
  if (dx < 0 && dy < 0) theta -= 180.0;
  return theta;
}

// Clockwise from north, -90 to 270.
double bearingFromMathAngle(double thetaDegrees) {
  // Due west (180) becomes -90, while south-west (-135) becomes 225, so the jump in value lies at
  // west, not at north.
  double b = 90.0 - thetaDegrees;
  b -= 360.0 * std::trunc(std::trunc(b) / 360.0);
  return b;
}

}  // namespace

namespace api {

int64_t roughDistance(int64_t dx, int64_t dy) {
  int64_t hi = std::max(std::llabs(dx), std::llabs(dy));
  int64_t lo = std::min(std::llabs(dx), std::llabs(dy));
  if (lo == 0) return hi;
  // Larger offsets use a floating-point root, truncated to whole metres.
  if (hi > 32767 || lo > 32767) {
    return static_cast<int64_t>(std::sqrt(static_cast<float>(hi) * static_cast<float>(hi) +
                                          static_cast<float>(lo) * static_cast<float>(lo)));
  }
  // Starts from hi + lo / 2 and refines it with two integer Newton steps. For 100 and 100: 150,
  // then (150 + 133) / 2 = 141, then 141 again; the true length is 141.42. hi is at least 1 here,
  // so the divisions are defined.
  int64_t r = hi + lo / 2;
  const int64_t sq = lo * lo + hi * hi;
  r = (r + sq / r) / 2;
  r = (r + sq / r) / 2;
  return r;
}

}  // namespace api

bool QELMap_Util_ConvertToWorld(const Point2d& in, Coordinate from, Point2d& out) {
  double x = 0, y = 0;
  // Converts into locals so that out changes only on success.
  if (!convertCoordinate(internalKindFrom(from), kInternalWorld, &x, &y, in.x, in.y)) return false;
  out.x = x;
  out.y = y;
  return true;
}

bool QELMap_Util_ConvertWorldTo(const Point2d& in, Coordinate to, Point2d& out) {
  double x = 0, y = 0;
  if (!convertCoordinate(kInternalWorld, internalKindTo(to), &x, &y, in.x, in.y)) return false;
  out.x = x;
  out.y = y;
  return true;
}

bool QELMap_Util_Distance(const Point2d& a, const Point2d& b, Coordinate kind, double& metres) {
  if (kind == COORDINATE_WGS84) {
    double ax, ay, bx, by;
    projectUtm52(a, &ax, &ay);
    projectUtm52(b, &bx, &by);
    metres = std::hypot(bx - ax, by - ay);
    return true;
  }
  int32_t w[4];
  if (!toIntegerWorld(a, b, kind, w)) return false;
  int64_t dx, dy;
  scaledOffsets(w, &dx, &dy);
  // Whole metres on this path, unlike the fractional result for WGS84.
  metres = static_cast<double>(api::roughDistance(dx, dy));
  return true;
}

bool QELMap_Util_Angle(const Point2d& a, const Point2d& b, Coordinate kind, double& degrees) {
  if (kind == COORDINATE_WGS84) {
    double ax, ay, bx, by;
    projectUtm52(a, &ax, &ay);
    projectUtm52(b, &bx, &by);
    double dX = bx - ax, dY = by - ay;
    // Equal points have no direction: the result is 0 with false. A failed conversion further down
    // also returns false but leaves degrees untouched.
    if (dX == 0.0 && dY == 0.0) {
      degrees = 0.0;
      return false;
    }
    // Offsets within 0.00001 metres of an axis count as lying on it, which absorbs projection
    // noise; the integer path needs no tolerance.
    degrees = bearingFromMathAngle(mathAngleDegrees(dX, dY, 0.00001));
    return true;
  }
  int32_t w[4];
  if (!toIntegerWorld(a, b, kind, w)) return false;
  int64_t dx, dy;
  scaledOffsets(w, &dx, &dy);
  if (dx == 0 && dy == 0) {
    degrees = 0.0;
    return false;
  }
  double bearing = bearingFromMathAngle(mathAngleDegrees(static_cast<double>(dx), static_cast<double>(dy), 0.0));
  // Whole degrees; a value a rounding error below a whole degree is that degree.
  double nearest = std::round(bearing);
  // Without this, 44.9999999999 would be cut to 44 instead of 45.
  if (std::fabs(bearing - nearest) < 1e-9) bearing = nearest;
  degrees = std::trunc(bearing);
  return true;
}

bool QELMap_Util_MetersToLonLat(double x, double y, double& lon, double& lat) {
  lon = x * 180.0 / kHalfExtent;
  // Inverse of the Mercator formula: y = 0 gives atan(1), 45 degrees, and 2 * 45 - 90 = 0.
  lat = std::atan(std::exp(y / kEarthRadius)) * 360.0 / M_PI - 90.0;
  return true;
}

bool QELMap_Util_LonLatToMeters(double lon, double lat, double& x, double& y) {
  // Longitude is neither wrapped nor clamped; only y is limited to the map.
  x = lon * kHalfExtent / 180.0;
  y = mercatorY(lat);
  return true;
}

std::array<Vector2<double>, 2> QELMap_Util_LonLatBoundsToMeterBounds(double west, double south, double east,
                                                                     double north) {
  // South-west corner first, then north-east, in the order given; the bounds are not sorted.
  std::array<Vector2<double>, 2> corners;
  QELMap_Util_LonLatToMeters(west, south, corners[0].x, corners[0].y);
  QELMap_Util_LonLatToMeters(east, north, corners[1].x, corners[1].y);
  return corners;
}

bool QELMap_Util_TileId(unsigned char viewLevel, double lon, double lat, unsigned char& tileLevel, unsigned int& x,
                        unsigned int& y) {
  int level = api::engineTileLevel(viewLevel);
  if (level < 0 || level >= kTileLevels) {
    // 255 marks a view level without a tile level; x and y stay unchanged.
    tileLevel = 255;
    return false;
  }
  const double size = tileSizes()[level];
  tileLevel = static_cast<unsigned char>(level);
  // Columns count from the west edge and rows from the north edge. At level 1, longitude 90 and
  // latitude 45 give quotients of about 1.5 and 0.72, hence tile (1, 0).
  x = saturatedIndex((lon * kHalfExtent / 180.0 + kHalfExtent) / size);
  y = saturatedIndex((kHalfExtent - mercatorY(lat)) / size);
  return true;
}

bool QELMap_Util_TileCenter(unsigned char tileLevel, unsigned int x, unsigned int y, double& lon, double& lat) {
  if (tileLevel >= kTileLevels) return false;
  const double size = tileSizes()[tileLevel];
  // Takes the tile's west and south edges and adds half a tile. Tile (1, 0) at level 1 has its
  // centre at longitude 90, latitude about 66.5: the middle in metres, not in degrees.
  double cx = static_cast<double>(x) * size - kHalfExtent + size / 2.0;
  double cy = kHalfExtent - size * (static_cast<double>(y) + 1.0) + size / 2.0;
  return QELMap_Util_MetersToLonLat(cx, cy, lon, lat);
}

bool QELMap_Util_ConvertGpsToAddressAt(double lon, double lat, bool detailed, char* buffer, unsigned int size) {
  if (buffer == nullptr || size == 0) return false;
  try {
    return convertGpsToAddress(detailed, buffer, size, lon, lat);
  } catch (...) {
    // An exception gives the same false as a refused conversion, without a log entry.
    return false;
  }
}

}  // namespace qel
