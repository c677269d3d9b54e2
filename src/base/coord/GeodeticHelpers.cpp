/*
 * Closed-form conversions between geodetic degrees and geocentric metres, belt and band helpers,
 * meridian arc series and a transverse Mercator built on one of them. The cartesian pair works on
 * the axes it is given, while the arcs and the projection have their ellipsoid constants written
 * in. The arcs take radians, so tmForwardUnitScale converts both latitudes before calling
 * meridianArcRefinedLong.
 */
#include "base/coord/GeodeticHelpers.h"

#include <cmath>

namespace qel {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Sums a series that is odd in phi, so the arc is 0 at the equator and negative south of it.
double arc(double k, double a, double b, double c, double d, double phi) {
  return k * (a * phi - b * std::sin(2 * phi) + c * std::sin(4 * phi) - d * std::sin(6 * phi));
}

}  // namespace

void geodeticToCartesian(double latDeg, double lonDeg, double h, double a, double b, double* x, double* y,
                         double* z) {
  double f = (a - b) / a;
  double e2 = 2 * f - f * f;
  double phi = latDeg * kDegToRad, lam = lonDeg * kDegToRad;
  double s = std::sin(phi);
  // Radius of curvature in the prime vertical; z uses it times 1 - e2 because the ellipsoid's
  // normal misses the centre.
  double n = a / std::sqrt(1 - e2 * s * s);
  *x = (n + h) * std::cos(phi) * std::cos(lam);
  *y = (n + h) * std::cos(phi) * std::sin(lam);
  *z = ((1 - e2) * n + h) * s;
}

void cartesianToGeodetic(double x, double y, double z, double a, double b, double* latDeg, double* lonDeg,
                         double* h) {
  double f = (a - b) / a;
  double e2 = 2 * f - f * f;
  double ep2 = (a * a - b * b) / (b * b);
  double p = std::sqrt(x * x + y * y);
  // The reduced latitude is estimated once and corrected in the phi step, with no iteration.
  double theta = std::atan(z * a / (p * b));
  double st = std::sin(theta), ct = std::cos(theta);
  double phi = std::atan((z + ep2 * b * st * st * st) / (p - e2 * a * ct * ct * ct));
  double s = std::sin(phi);
  double n = a / std::sqrt(1 - e2 * s * s);
  *latDeg = phi * kRadToDeg;
  *lonDeg = std::atan2(y, x) * kRadToDeg;
  *h = p / std::cos(phi) - n;
}

void degreesToRadians2(double* a, double* b) {
  *a *= kDegToRad;
  *b *= kDegToRad;
}

void radiansToDegrees2(double* a, double* b) {
  *a *= kRadToDeg;
  *b *= kRadToDeg;
}

double bandCentralMeridian(int n) { return 6.0 * n + 3.0; }

double beltOrigin(double* lonDeg) {
  double l = *lonDeg;
  // Stays in use outside 124 to 130, where only this small offset is subtracted. A lower edge
  // belongs to its belt: 126 gives 126 - 127.00289 = -1.00289.
  double origin = 0.0028902777777777776;
  if (l >= 124 && l < 126) {
    origin = 125.00289027777778;
  } else if (l >= 126 && l < 128) {
    origin = 127.00289027777778;
  } else if (l >= 128 && l < 130) {
    origin = 129.00289027777777;
  }
  *lonDeg = l - origin;
  return origin;
}

double meridianArcBessel(double phi) {
  return arc(6334832.0325206015, 1.005037306048555, 0.00252392462015, 2.64094670775e-6, 3.438887e-9, phi);
}

double meridianArcRefined(double phi) {
  return arc(6335439.3272928195, 1.0050373060489604, 0.0025239246206488846, 2.6409467241183327e-6,
             3.4388916267366665e-9, phi);
}

// The scale is a * (1 - e2) with the constants of tmForwardUnitScale, about 6335567 m, so the
// three must change together.
double meridianArcRefinedLong(double phi) {
  return arc(6335566.93951657, 1.0050373060489604, 0.0025239246206488846, 2.6409467241183327e-6,
             3.4388916267366665e-9, phi);
}

void tmForwardUnitScale(double lonDeg, double latDeg, double lon0Deg, double lat0Deg, double* x, double* y) {
  const double a = 6378137.0;
  const double e2 = 0.006674372231802145;
  const double ep2 = 0.006719218799174759;
  double phi = latDeg * kDegToRad;
  double dl = (lonDeg - lon0Deg) * kDegToRad;
  double s = std::sin(phi), c = std::cos(phi);
  double n = a / std::sqrt(1 - e2 * s * s);
  double t = std::tan(phi) * std::tan(phi);
  double cc = ep2 * c * c;
  double c3 = c * c * c, c5 = c3 * c * c;
  // On the central meridian dl is 0, which leaves x = 0 and y as the plain arc difference. The
  // truncated series lose accuracy away from it.
  double dl2 = dl * dl, dl3 = dl2 * dl, dl4 = dl2 * dl2, dl5 = dl4 * dl;
  *x = n * dl * c + n * c3 * dl3 / 6 * (1 - t + cc) + n * c5 * dl5 / 120 * (5 - 18 * t + t * t);
  *y = meridianArcRefinedLong(phi) - meridianArcRefinedLong(lat0Deg * kDegToRad) + n * s * c * dl2 / 2 +
       n * s * c3 * dl4 / 24 * (5 - t + 9 * cc);
}

}  // namespace qel
