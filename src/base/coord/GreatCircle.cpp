/*
 * Solves the direct and the inverse problem on a sphere of radius 6371008.8 m, with x as longitude
 * and y as latitude.
 */
#include "base/coord/GreatCircle.h"

#include <cmath>

namespace qel {
namespace {
constexpr double kDeg = M_PI / 180.0;
}

Point2d destinationPoint(const Point2d& start, double distance, double bearing) {
  double delta = distance / 6371008.8;
  double phi1 = start.y * kDeg;
  double lam1 = start.x * kDeg;
  double phi2 = std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(bearing));
  // Bearing 0 points north and pi / 2 east. The sum is not wrapped, so a path across the 180
  // degree meridian can return a longitude beyond it.
  double lam2 = lam1 + std::atan2(std::sin(bearing) * std::sin(delta) * std::cos(phi1),
                                  std::cos(delta) - std::sin(phi1) * std::sin(phi2));
  return Point2d{lam2 / kDeg, phi2 / kDeg};
}

double greatCircleDistance(const Point2d& a, const Point2d& b) {
  double phi1 = a.y * kDeg, phi2 = b.y * kDeg;
  double dPhi = phi2 - phi1;
  double dLam = (b.x - a.x) * kDeg;
  double s1 = std::sin(dPhi / 2), s2 = std::sin(dLam / 2);
  double h = s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2;
  if (h > 1.0) h = 1.0;  // rounding near antipodes
  // The factor is twice the sphere's radius.
  return 12742017.6 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h));
}

}  // namespace qel
