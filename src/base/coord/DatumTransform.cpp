/*
 * Converts longitude and latitude between the Bessel and WGS84 ellipsoids, and turns mesh codes
 * and degree-minute-second values into degrees. The main route is datumShift: geodetic to
 * geocentric, across to the target's axes by way of WGS84, then back to geodetic. When it returns
 * 0, besselToWgs84 and wgs84ToBessel fall back to a single-step formula. These two take degrees,
 * while datumShift works in radians with parameters from one shared constant DatumTransform.
 */
#include "base/coord/DatumTransform.h"

#include <cmath>

#include "base/coord/DatumShiftKind.h"

namespace qel {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kHalfPi = 1.5707963267948966;

// Bessel 1841 geodetic degrees to WGS84 by a three-parameter shift and Bowring's formula.
void besselToWgs84ThreeParameter(double* outLon, double* outLat, double lon, double lat) {
  double phi = lat * kDegToRad;
  double lam = lon * kDegToRad;
  double sinPhi = std::sin(phi);
  double n = 6377397.155 / std::sqrt(1.0 - 0.00667437223180207 * sinPhi * sinPhi);
  double x = n * std::cos(phi) * std::cos(lam) - 147.0;
  double y = n * std::cos(phi) * std::sin(lam) + 506.0;
  double z = n * 0.9933256277681979 * sinPhi + 687.0;
  double p = std::sqrt(x * x + y * y);
  double theta = std::atan(z * 6378137.0 / (p * 6356752.314245179));
  double st = std::sin(theta), ct = std::cos(theta);
  // The two constants are ep2 * b and e2 * a of WGS84; one evaluation gives the latitude without a
  // loop.
  double phi2 = std::atan((z + 42841.31151331357 * st * st * st) / (p - 42697.672707180376 * ct * ct * ct));
  double lam2 = std::atan2(y, x);
  *outLon = lam2 * kRadToDeg;
  *outLat = phi2 * kRadToDeg;
}

// WGS84 geodetic degrees to Bessel 1841 by the standard Molodensky formula.
void wgs84ToBesselMolodensky(double* outLon, double* outLat, double lon, double lat) {
  const double a = 6378137.0;
  const double e2 = 0.0066943799901413165;
  const double b = 6356752.314245179;
  const double da = -739.845;
  const double df = -1.0037483e-5;
  // One arcsecond in radians. Dividing by it gives the shifts in arcseconds, hence the 3600 at the
  // end.
  const double s1 = 4.848136811076368e-6;
  double phi = lat * kDegToRad;
  double lam = lon * kDegToRad;
  double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  double sinLam = std::sin(lam), cosLam = std::cos(lam);
  double w = 1.0 - e2 * sinPhi * sinPhi;
  double n = a / std::sqrt(w);
  double m = 6335439.3272928195 / std::pow(w, 1.5);
  // The shift is 128, -481, -664 metres, as in CoordConverter from WGS84 to Bessel.
  double dLon = (-481.0 * cosLam - 128.0 * sinLam) / (n * cosPhi * s1);
  double dLat = (-128.0 * sinPhi * cosLam + 481.0 * sinPhi * sinLam - 664.0 * cosPhi +
                 da * n * e2 * sinPhi * cosPhi / a + df * (m * a / b + n * b / a) * sinPhi * cosPhi) /
                (m * s1);
  *outLon = lon + dLon / 3600.0;
  *outLat = lat + dLat / 3600.0;
}

}  // namespace

DatumTransform::DatumTransform() {
  bessel_.a = 6377397.155;
  bessel_.e2 = 0.006674372231802145;
  bessel_.b = 6356078.962818189;
  bessel_.a2 = bessel_.a * bessel_.a;
  bessel_.b2 = bessel_.b * bessel_.b;
  bessel_.e2Conv = 0.006674372231802045;
  bessel_.ep2 = 0.006719218799174659;
  bessel_.shiftKind = kShiftSevenParameters;
  bessel_.dX = -115.8;
  bessel_.dY = 474.99;
  bessel_.dZ = 674.11;
  // Rotations are in radians; this one is about 1.16 arcseconds. Angles this small let datumShift
  // use the angle for its sine and 1 for its cosine.
  bessel_.rX = 5.623838700870617e-6;
  bessel_.rY = -1.1199196033630281e-5;
  bessel_.rZ = -7.902463002085436e-6;
  bessel_.scale = 1.00000643;

  wgs84_.a = 6378137.0;
  wgs84_.e2 = 0.0066943799901413165;
  wgs84_.b = 6356752.314245179;
  wgs84_.a2 = wgs84_.a * wgs84_.a;
  wgs84_.b2 = wgs84_.b * wgs84_.b;
  wgs84_.e2Conv = 0.006694379990141316;
  wgs84_.ep2 = 0.006739496742276434;
  wgs84_.shiftKind = kShiftThreeParameters;
  // datumShift skips the scale for three parameters; under seven it would divide by this zero.
  wgs84_.scale = 0;
}

const DatumTransform& DatumTransform::instance() {
  static const DatumTransform transform;
  return transform;
}

int32_t datumShift(const Ellipsoid& from, const Ellipsoid& to, double* outLon, double* outLat,
                   double* outHeight, double lon, double lat, double height) {
  // A latitude less than 0.1 percent past a pole, up to about 90.09 degrees, is clamped to the
  // pole. Beyond that the call returns 0 and the outputs stay untouched.
  if (lat < -kHalfPi) {
    if (lat > -1.5723671231216914) {
      lat = -kHalfPi;
    } else {
      return 0;
    }
  } else if (lat > kHalfPi) {
    if (lat < 1.5723671231216914) {
      lat = kHalfPi;
    } else {
      return 0;
    }
  }
  // Takes off one turn, so 190 degrees becomes -170; values below -pi pass unchanged.
  if (lon > M_PI) lon -= 2.0 * M_PI;

  double sinPhi = std::sin(lat), cosPhi = std::cos(lat);
  double n = from.a / std::sqrt(1.0 - from.e2Conv * sinPhi * sinPhi);
  double x = (n + height) * cosPhi * std::cos(lon);
  double y = (n + height) * cosPhi * std::sin(lon);
  double z = ((1.0 - from.e2Conv) * n + height) * sinPhi;

  double wx, wy, wz;
  // The axes of WGS84 are the meeting point: rotate, scale, then translate into them.
  if (from.shiftKind == kShiftSevenParameters) {
    wx = from.dX + from.scale * (x - from.rZ * y + from.rY * z);
    wy = from.dY + from.scale * (from.rZ * x + y - from.rX * z);
    wz = from.dZ + from.scale * (-from.rY * x + from.rX * y + z);
  } else {
    wx = x + from.dX;
    wy = y + from.dY;
    wz = z + from.dZ;
  }

  double tx, ty, tz;
  if (to.shiftKind == kShiftSevenParameters) {
    // Undoes those steps in reverse. The transposed rotation stands in for the inverse; what
    // remains is of the order of the angles squared, about a millimetre at the earth's surface.
    double ux = (wx - to.dX) / to.scale;
    double uy = (wy - to.dY) / to.scale;
    double uz = (wz - to.dZ) / to.scale;
    tx = ux + to.rZ * uy - to.rY * uz;
    ty = -to.rZ * ux + uy + to.rX * uz;
    tz = to.rY * ux - to.rX * uy + uz;
  } else {
    tx = wx - to.dX;
    ty = wy - to.dY;
    tz = wz - to.dZ;
  }
  // The callee takes latitude before longitude, the reverse of the order used here.
  return geocentricToGeodetic(to, outLat, outLon, outHeight, tx, ty, tz);
}

int32_t geocentricToGeodetic(const Ellipsoid& e, double* outLat, double* outLon, double* outHeight,
                             double x, double y, double z) {
  const double e2 = e.e2Conv;
  double p = std::sqrt(x * x + y * y);
  double r = std::sqrt(p * p + z * z);
  // On the axis longitude is undefined and set to 0. At the centre itself the latitude is fixed at
  // 90 degrees and the height at -b, because the pole lies b above it.
  if (p / e.a < 1e-12) {
    *outLon = 0.0;
    if (r / e.a < 1e-12) {
      *outLat = kHalfPi;
      *outHeight = -e.b;
      return 1;
    }
  } else {
    *outLon = std::atan2(y, x);
  }
  double ct = z / r;
  double st = p / r;
  // The first guess is the latitude for height 0, where rk below equals e2.
  double rx = 1.0 / std::sqrt(1.0 - e2 * (2.0 - e2) * st * st);
  double cphi0 = st * (1.0 - e2) * rx;
  double sphi0 = ct * rx;
  double cphi = cphi0, sphi = sphi0, h = 0.0;
  for (int iter = 0; iter < 30; ++iter) {
    double n = e.a / std::sqrt(1.0 - e2 * sphi0 * sphi0);
    h = p * cphi0 + z * sphi0 - n * (1.0 - e2 * sphi0 * sphi0);
    double rk = e2 * n / (n + h);
    rx = 1.0 / std::sqrt(1.0 - rk * (2.0 - rk) * st * st);
    cphi = st * (1.0 - rk) * rx;
    sphi = ct * rx;
    // Sine of the latitude change since the last pass. The loop stops at about 1e-12 radian or,
    // after 30 passes, keeps the last value.
    double sdphi = sphi * cphi0 - cphi * sphi0;
    cphi0 = cphi;
    sphi0 = sphi;
    if (sdphi * sdphi <= 1e-24) break;
  }
  *outLat = std::atan(sphi / std::fabs(cphi));
  *outHeight = h;
  return 1;
}

void besselToWgs84(double* outLon, double* outLat, double lon, double lat) {
  const DatumTransform& t = DatumTransform::instance();
  double rLon = 0, rLat = 0, h = 0;
  // The height that comes back is dropped. The fallback runs just for latitudes that datumShift
  // refuses.
  if (datumShift(t.bessel(), t.wgs84(), &rLon, &rLat, &h, lon * kDegToRad, lat * kDegToRad, 0.0)) {
    *outLon = rLon * kRadToDeg;
    *outLat = rLat * kRadToDeg;
    return;
  }
  besselToWgs84ThreeParameter(outLon, outLat, lon, lat);
}

void wgs84ToBessel(double* outLon, double* outLat, double lon, double lat) {
  const DatumTransform& t = DatumTransform::instance();
  double rLon = 0, rLat = 0, h = 0;
  if (datumShift(t.wgs84(), t.bessel(), &rLon, &rLat, &h, lon * kDegToRad, lat * kDegToRad, 0.0)) {
    *outLon = rLon * kRadToDeg;
    *outLat = rLat * kRadToDeg;
    return;
  }
  wgs84ToBesselMolodensky(outLon, outLat, lon, lat);
}

// Works in hundredths of an arcsecond, 360000 per degree. Tens digits count along longitude and
// units along latitude: low 57, high 23 and zero offsets give (90000 + 1800000 + 43875000) /
// 360000 = 127.125 and 13380000 / 360000 = 37.1667 degrees.
void meshToBessel(uint16_t low, uint16_t high, uint16_t xOffset, uint16_t yOffset, double* outLon,
                  double* outLat) {
  *outLon = ((high / 10) * 45000.0 + (low / 10) * 360000.0 + xOffset + 43875000.0) / 360000.0;
  *outLat = ((high % 10) * 30000.0 + (low % 10) * 240000.0 + yOffset + 11610000.0) / 360000.0;
}

void meshToWgs84(uint16_t low, uint16_t high, uint16_t xOffset, uint16_t yOffset, double* outLon,
                 double* outLat) {
  double lon = 0, lat = 0;
  meshToBessel(low, high, xOffset, yOffset, &lon, &lat);
  // Skips datumShift, so the result can differ slightly from besselToWgs84 at the same point.
  besselToWgs84ThreeParameter(outLon, outLat, lon, lat);
}

double dmsToDegrees(int32_t d, int32_t m, int32_t s, int32_t hundredths) {
  return d + m / 60.0 + s / 3600.0 + hundredths / 360000.0;
}

// The top byte holds degrees, followed by minutes, seconds and hundredths: 0x251E0000 is 37
// degrees 30 minutes, or 37.5.
double packedDmsToDegrees(uint32_t packed) {
  return dmsToDegrees(static_cast<int32_t>(packed >> 24), static_cast<int32_t>((packed >> 16) & 0xFF),
                      static_cast<int32_t>((packed >> 8) & 0xFF), static_cast<int32_t>(packed & 0xFF));
}

// Each step truncates toward zero, so a negative angle gives negative parts: -1.5 becomes -1, -30,
// 0, 0.
void degreesToDms(double degrees, int32_t* d, int32_t* m, int32_t* s, int32_t* hundredths) {
  double deg = std::trunc(degrees);
  double rest = (degrees - deg) * 60.0;
  double min = std::trunc(rest);
  rest = (rest - min) * 60.0;
  double sec = std::trunc(rest);
  rest = (rest - sec) * 100.0;
  *d = static_cast<int32_t>(deg);
  *m = static_cast<int32_t>(min);
  *s = static_cast<int32_t>(sec);
  *hundredths = static_cast<int32_t>(std::trunc(rest));
}

uint32_t degreesToDmsPacked(double degrees) {
  int32_t d = 0, m = 0, s = 0, h = 0;
  degreesToDms(degrees, &d, &m, &s, &h);
  // Each part keeps its low 8 bits, so degrees fit from 0 to 255; 300 would be stored as 44.
  return (static_cast<uint32_t>(d & 0xFF) << 24) | (static_cast<uint32_t>(m & 0xFF) << 16) |
         (static_cast<uint32_t>(s & 0xFF) << 8) | static_cast<uint32_t>(h & 0xFF);
}

}  // namespace qel
