// Plain geodetic formulas beside the datum conversion: geodetic and cartesian
// coordinates, belt origins of the national grid, meridian arcs and a unit-scale
// transverse Mercator.
#pragma once

namespace qel {

// Degrees and metres in, geocentric metres out.
void geodeticToCartesian(double latDeg, double lonDeg, double h, double a, double b, double* x, double* y,
                         double* z);
// Bowring's formula; degrees and metres out.
void cartesianToGeodetic(double x, double y, double z, double a, double b, double* latDeg, double* lonDeg,
                         double* h);

void degreesToRadians2(double* a, double* b);
void radiansToDegrees2(double* a, double* b);

// Central meridian of 6-degree band n: 6n + 3.
double bandCentralMeridian(int n);
// The belt origin of a longitude (belt centre plus 10.405 arc seconds); lon becomes
// lon minus that origin.
double beltOrigin(double* lonDeg);

// Meridian arcs in metres for a latitude in radians: Bessel a(1 - e^2) scale and two
// scales of the refined coefficients.
double meridianArcBessel(double phi);
double meridianArcRefined(double phi);
double meridianArcRefinedLong(double phi);

// Transverse Mercator at scale 1 without false origin; degrees in, metres out.
void tmForwardUnitScale(double lonDeg, double latDeg, double lon0Deg, double lat0Deg, double* x, double* y);

}  // namespace qel
