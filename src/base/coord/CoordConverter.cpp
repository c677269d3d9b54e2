/*
 * Turns a point into longitude and latitude in radians, shifts the datum when the ellipsoids
 * differ, and projects the result into the target system. setSystems has to run first: it checks
 * the four indices and fills the series constants of both sides, and until it accepts them convert
 * returns without writing. The inverse transverse Mercator reads source_, the forward one target_.
 */
#include "base/coord/CoordConverter.h"

#include <cmath>

#include "base/coord/EllipsoidIndex.h"
#include "base/coord/ProjectionType.h"

namespace qel {
namespace {

constexpr double kDeg = M_PI / 180.0;

struct EllipsoidAxes { double a, b; };
const EllipsoidAxes kEllipsoids[kEllipsoidCount] = {{6377397.155, 6356078.96325}, {6378137.0, 6356752.3142}};

// fn is added to y and fe to x, so type 1 has its origin at x 200000, y 500000. The code for type
// 8 takes its offsets from literals, so changing them in this table has no effect there.
struct Projection { double k0, lam0, phi0, fn, fe; };
// Degrees; index by type. Types 0, 7 and 9 use only their origin of 0.
const Projection kProjections[kProjectionTypeCount] = {
    {1.0, 0, 0, 0, 0},
    {1.0, 125.00289027777778, 38, 500000, 200000},
    {1.0, 127.00289027777778, 38, 500000, 200000},
    {1.0, 129.00289027777777, 38, 500000, 200000},
    {0.9999, 128, 38, 600000, 400000},
    {0.9996, 129, 0, 0, 500000},
    {0.9996, 123, 0, 0, 500000},
    {1.0, 0, 0, 0, 0},
    {1.0, 128, 36, 277000, 290000},
    {1.0, 0, 0, 0, 0},
};

// Keeps tan(pi/4 + phi/2) bounded, which grows without limit toward the north pole.
constexpr double kMercatorLatLimit = 1.5009831567151233;  // 86 degrees

}  // namespace

void CoordConverter::computeSide(uint32_t ellipsoid, uint32_t type, Side& s) const {
  const EllipsoidAxes& ax = kEllipsoids[ellipsoid];
  double ba = ax.b / ax.a;
  s.es = 1.0 - ba * ba;
  s.e = std::sqrt(s.es);
  s.eps = s.es / (1.0 - s.es);
  s.e0 = 1.0 - s.es / 4.0 * (1.0 + s.es / 16.0 * (3.0 + 1.25 * s.es));
  s.e1 = 0.375 * s.es * (1.0 + 0.25 * s.es * (1.0 + 0.46875 * s.es));
  s.e2 = 0.05859375 * s.es * s.es * (1.0 + 0.75 * s.es);
  s.e3 = s.es * s.es * s.es * 35.0 / 3072.0;
  s.sphere = s.es < 1e-5 ? 1.0 : 0.0;
  // m0 is the meridian arc from the equator to the origin latitude; at an origin of 0 each term is
  // 0, and so is m0.
  double phi0 = kProjections[type].phi0 * kDeg;
  s.m0 = ax.a * (s.e0 * phi0 - s.e1 * std::sin(2 * phi0) + s.e2 * std::sin(4 * phi0) -
                 s.e3 * std::sin(6 * phi0));
}

void CoordConverter::setSystems(uint32_t sourceEllipsoid, uint32_t sourceType, uint32_t targetEllipsoid,
                                uint32_t targetType) {
  sourceEllipsoid_ = sourceEllipsoid;
  sourceType_ = sourceType;
  targetEllipsoid_ = targetEllipsoid;
  targetType_ = targetType;
  // Tested before any table access. The indices are unsigned, so a negative argument arrives as a
  // huge value and fails too.
  valid_ = sourceEllipsoid < kEllipsoidCount && targetEllipsoid < kEllipsoidCount &&
           sourceType < kProjectionTypeCount && targetType < kProjectionTypeCount;
  if (!valid_) return;
  computeSide(sourceEllipsoid, sourceType, source_);
  computeSide(targetEllipsoid, targetType, target_);
  recomputeShiftParameters();
}

void CoordConverter::recomputeShiftParameters() {
  if (!valid_) return;
  const EllipsoidAxes& sa = kEllipsoids[sourceEllipsoid_];
  const EllipsoidAxes& ta = kEllipsoids[targetEllipsoid_];
  sourceBa_ = sa.b / sa.a;
  sourceEs_ = 1.0 - sourceBa_ * sourceBa_;
  // k is -1, 0 or 1 for the two ellipsoids and sets the direction: from Bessel (0) to WGS84 (1) it
  // is -1, which gives -128, 481 and 664 metres, with da_ at 739.845.
  int32_t k = static_cast<int32_t>(sourceEllipsoid_) - static_cast<int32_t>(targetEllipsoid_);
  dX_ = k * 128;
  dY_ = k * -481;
  dZ_ = k * -664;
  da_ = ta.a - sa.a;
  df_ = sourceBa_ - ta.b / ta.a;
}

void CoordConverter::molodenskyShift(double* lambda, double* phiInOut) const {
  if (!valid_) return;
  const double a = kEllipsoids[sourceEllipsoid_].a;
  const double b = a * sourceBa_;
  const double es = sourceEs_;
  double phi = *phiInOut, lam = *lambda;
  double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  double sinLam = std::sin(lam), cosLam = std::cos(lam);
  // Both radii come from w: n across the meridian, m along it. At the equator w is 1, so n is a
  // and m is a * (1 - es).
  double w = 1.0 - es * sinPhi * sinPhi;
  double n = a / std::sqrt(w);
  double m = a * (1.0 - es) / std::pow(w, 1.5);
  double dPhi = (-dX_ * sinPhi * cosLam - dY_ * sinPhi * sinLam + dZ_ * cosPhi +
                 da_ * n * es * sinPhi * cosPhi / a + df_ * (m * a / b + n * b / a) * sinPhi * cosPhi) / m;
  double dLam = (-dX_ * sinLam + dY_ * cosLam) / (n * cosPhi);
  *phiInOut = phi + dPhi;
  *lambda = lam + dLam;
}

// Relies on convert having tested valid_. Four types invert in closed form; the transverse
// Mercator ones need an iteration and can return false.
bool CoordConverter::toGeographic(double x, double y, double* lamOut, double* phiOut) const {
  const double a = kEllipsoids[sourceEllipsoid_].a;
  const Projection& p = kProjections[sourceType_];
  double phi0 = p.phi0 * kDeg;
  double lam0 = p.lam0 * kDeg;
  switch (sourceType_) {
    case kProjectionGeographic:
      *lamOut = x * kDeg;
      *phiOut = y * kDeg;
      return true;
    case kProjectionSphericalMercator:
      *lamOut = x / a;
      *phiOut = 2.0 * std::atan(std::exp(y / a)) - M_PI / 2;
      return true;
    // Adding the Mercator ordinate of the origin back makes y = 277000 come out at latitude 36.
    case kProjectionMercatorWithOrigin:
      *lamOut = (x - 290000.0) / std::cos(phi0) / a + lam0;
      *phiOut = 2.0 * std::atan(std::exp(((y - 277000.0) / std::cos(phi0) +
                                          a * std::log(std::tan(M_PI / 4 + phi0 / 2))) / a)) - M_PI / 2;
      return true;
    case kProjectionMercatorDegrees:
      *lamOut = x * kDeg;
      *phiOut = 2.0 * std::atan(std::exp(y * kDeg)) - M_PI / 2;
      return true;
    default:
      break;
  }
  // Inverse transverse Mercator.
  const Side& s = source_;
  // Adding m0 measures the arc from the equator instead of the origin latitude; mu is that arc
  // divided by a.
  double mu = (s.m0 + (y - p.fn) / p.k0) / a;
  double phi = mu;
  bool converged = false;
  // Solves the meridian series for phi by substitution until it moves by 1e-10 radian or less,
  // under a millimetre on the ground. NaN does not meet that test, so it ends as not converged.
  for (int i = 0; i < 6; ++i) {
    double next = (mu + s.e1 * std::sin(2 * phi) - s.e2 * std::sin(4 * phi) + s.e3 * std::sin(6 * phi)) / s.e0;
    double step = std::fabs(next - phi);
    phi = next;
    if (step <= 1e-10) {
      converged = true;
      break;
    }
  }
  if (!converged) return false;
  double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = std::tan(phi);
  double t = tanPhi * tanPhi;
  double c = s.eps * cosPhi * cosPhi;
  double w = 1.0 - s.es * sinPhi * sinPhi;
  double n = a / std::sqrt(w);
  double r = a * (1.0 - s.es) / std::pow(w, 1.5);
  // phi is now the latitude on the central meridian at the same northing, and d the scaled
  // distance from that meridian. At x equal to fe it is 0 and the corrections vanish.
  double d = (x - p.fe) / (n * p.k0);
  double d2 = d * d, d3 = d2 * d, d4 = d2 * d2, d5 = d4 * d, d6 = d4 * d2;
  *phiOut = phi - (n * tanPhi / r) *
                      (d2 / 2 - d4 / 24 * (5 + 3 * t + 10 * c - 4 * c * c - 9 * s.eps) +
                       d6 / 720 * (61 + 90 * t + 298 * c + 45 * t * t - 252 * s.eps - 3 * c * c));
  *lamOut = lam0 + (d - d3 / 6 * (1 + 2 * t + c) +
                    d5 / 120 * (5 - 2 * c + 28 * t - 3 * c * c + 8 * s.eps + 24 * t * t)) / cosPhi;
  return true;
}

void CoordConverter::fromGeographic(double lam, double phi, double* outX, double* outY) const {
  const double aSource = kEllipsoids[sourceEllipsoid_].a;
  const Projection& p = kProjections[targetType_];
  double phi0 = p.phi0 * kDeg;
  double lam0 = p.lam0 * kDeg;
  if (targetType_ == kProjectionGeographic) {
    *outX = lam / kDeg;
    *outY = phi / kDeg;
    return;
  }
  // Relies on the enum order: each type from here up counts as Mercator, and one that is neither
  // of the two named below takes the degrees branch.
  if (targetType_ >= kProjectionSphericalMercator) {
    if (phi > kMercatorLatLimit) phi = kMercatorLatLimit;
    if (phi < -kMercatorLatLimit) phi = -kMercatorLatLimit;
    double merc = std::log(std::tan(M_PI / 4 + phi / 2));
    if (targetType_ == kProjectionSphericalMercator) {
      *outX = lam * aSource;
      *outY = aSource * merc;
    } else if (targetType_ == kProjectionMercatorWithOrigin) {
      *outX = 290000.0 + aSource * (lam - lam0) * std::cos(phi0);
      *outY = 277000.0 + std::cos(phi0) * aSource * (merc - std::log(std::tan(M_PI / 4 + phi0 / 2)));
    } else {
      *outX = lam / kDeg;
      *outY = merc * 180.0 / M_PI;
    }
    return;
  }
  // Forward transverse Mercator on the target ellipsoid.
  const double a = kEllipsoids[targetEllipsoid_].a;
  const Side& s = target_;
  double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = std::tan(phi);
  double dl = lam - lam0;
  double aa = cosPhi * dl;
  double t = tanPhi * tanPhi;
  double c = s.eps * cosPhi * cosPhi;
  double n = a / std::sqrt(1.0 - s.es * sinPhi * sinPhi);
  double m = a * (s.e0 * phi - s.e1 * std::sin(2 * phi) + s.e2 * std::sin(4 * phi) - s.e3 * std::sin(6 * phi));
  double a2 = aa * aa;
  *outX = p.fe + p.k0 * n * aa * (1 + a2 / 6 * (1 - t + c + a2 / 20 * (5 - 18 * t + t * t + 72 * c - 58 * s.eps)));
  *outY = p.fn + p.k0 * (m - s.m0 + n * tanPhi * (a2 * (0.5 + a2 / 24 * (5 - t + 9 * c + 4 * c * c +
                                                                           a2 / 30 * (61 - 58 * t + t * t + 600 * c - 330 * s.eps)))));
}

// x and y are copies and the outputs are written last, so outX may point to the caller's own x.
void CoordConverter::convert(double* outX, double* outY, double x, double y) const {
  if (!valid_) return;
  double lam = 0, phi = 0;
  if (!toGeographic(x, y, &lam, &phi)) return;
  if (sourceEllipsoid_ != targetEllipsoid_) molodenskyShift(&lam, &phi);
  fromGeographic(lam, phi, outX, outY);
}

}  // namespace qel
