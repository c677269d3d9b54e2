// Small helpers of the projection converter's formulas.
#pragma once

#include <cstdint>

namespace qel {

// Snyder's meridian-distance coefficients for eccentricity squared e2.
double meridianCoefficientE0(double e2);
double meridianCoefficientE1(double e2);
double meridianCoefficientE2(double e2);
double meridianCoefficientE3(double e2);
// a (e0 phi - e1 sin 2phi + e2 sin 4phi - e3 sin 6phi), phi in radians.
double meridianDistance(double a, double e0, double e1, double e2, double e3, double phi);

// asin with its argument clamped to [-1, 1].
double asinClamped(double x);
// sqrt((1 + x)^(1 + x) (1 - x)^(1 - x)).
double eccentricityPowerRoot(double x);
double degreesToRadians(double deg);
double radiansToDegrees(double rad);

// Whole degrees, whole minutes and seconds; seconds within 1e-5 of 60 become 0 and
// carry into the minutes, and 60 minutes into the degrees.
void splitDegrees(double deg, int32_t* d, int32_t* m, double* s);

}  // namespace qel
