// Conversion of geographic coordinates between the Bessel 1841 and WGS84 datums
// through geocentric cartesian coordinates, with the geodetic helpers around it.
#pragma once

#include <cstdint>

#include "base/coord/Ellipsoid.h"

namespace qel {

// Process-wide holder of the Bessel 1841 and WGS84 records, made on first use.
class DatumTransform {
 public:
  static const DatumTransform& instance();

  const Ellipsoid& bessel() const { return bessel_; }
  const Ellipsoid& wgs84() const { return wgs84_; }

 private:
  DatumTransform();
  Ellipsoid bessel_;
  Ellipsoid wgs84_;
};

// Degrees, longitude first.
void besselToWgs84(double* outLon, double* outLat, double lon, double lat);
void wgs84ToBessel(double* outLon, double* outLat, double lon, double lat);

// Radians and metres. 1 on success, 0 when the latitude is out of range.
int32_t datumShift(const Ellipsoid& from, const Ellipsoid& to, double* outLon, double* outLat,
                   double* outHeight, double lon, double lat, double height);
// Always 1.
int32_t geocentricToGeodetic(const Ellipsoid& e, double* outLat, double* outLon, double* outHeight,
                             double x, double y, double z);

// Map-sheet mesh code (low and high halves, offsets in 1/100 arc second) to degrees.
void meshToBessel(uint16_t low, uint16_t high, uint16_t xOffset, uint16_t yOffset, double* outLon,
                  double* outLat);
void meshToWgs84(uint16_t low, uint16_t high, uint16_t xOffset, uint16_t yOffset, double* outLon,
                 double* outLat);

double dmsToDegrees(int32_t d, int32_t m, int32_t s, int32_t hundredths);
// Degrees in bits 24-31, minutes 16-23, seconds 8-15, hundredths of a second 0-7.
double packedDmsToDegrees(uint32_t packed);
void degreesToDms(double degrees, int32_t* d, int32_t* m, int32_t* s, int32_t* hundredths);
uint32_t degreesToDmsPacked(double degrees);

}  // namespace qel
