/*
 * Evaluates the meridian-arc series and small angle conversions as free functions without state.
 * The four coefficients are meant for meridianDistance, in order, and use the same expressions as
 * CoordConverter::computeSide.
 */
#include "base/coord/CoordHelpers.h"

#include <cmath>

namespace qel {

double meridianCoefficientE0(double es) { return 1.0 - es / 4.0 * (1.0 + es / 16.0 * (3.0 + 1.25 * es)); }
double meridianCoefficientE1(double es) { return 0.375 * es * (1.0 + 0.25 * es * (1.0 + 0.46875 * es)); }
double meridianCoefficientE2(double es) { return 0.05859375 * es * es * (1.0 + 0.75 * es); }
double meridianCoefficientE3(double es) { return es * es * es * 35.0 / 3072.0; }

double meridianDistance(double a, double e0, double e1, double e2, double e3, double phi) {
  return a * (e0 * phi - e1 * std::sin(2 * phi) + e2 * std::sin(4 * phi) - e3 * std::sin(6 * phi));
}

// Rounding can push an argument just past 1, where std::asin would return NaN.
double asinClamped(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::asin(x);
}

// x must lie in [-1, 1]; at either end pow(0, 0) counts as 1 and the result is 2.
double eccentricityPowerRoot(double x) { return std::sqrt(std::pow(1 + x, 1 + x) * std::pow(1 - x, 1 - x)); }

double degreesToRadians(double deg) { return deg * M_PI / 180.0; }
double radiansToDegrees(double rad) { return rad * 180.0 / M_PI; }

void splitDegrees(double deg, int32_t* d, int32_t* m, double* s) {
  double whole = std::trunc(deg);
  double minutes = (deg - whole) * 60.0;
  double wholeMinutes = std::trunc(minutes);
  double seconds = (minutes - wholeMinutes) * 60.0;
  // 36.9999999999 splits into 36, 59 and about 59.9999996, which carries to 37, 0, 0.
  if (std::fabs(seconds - 60.0) < 1e-5) {
    seconds = 0.0;
    wholeMinutes += 1.0;
    if (wholeMinutes >= 60.0) {
      wholeMinutes = 0.0;
      whole += 1.0;
    }
  }
  *d = static_cast<int32_t>(whole);
  *m = static_cast<int32_t>(wholeMinutes);
  *s = seconds;
}

}  // namespace qel
