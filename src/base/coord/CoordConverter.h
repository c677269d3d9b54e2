// Converts points between two coordinate systems, each an ellipsoid (0 Bessel 1841,
// 1 WGS84) and a projection type (0 geographic degrees, 1-6 transverse Mercator grids,
// 7-9 Mercator variants), through geographic coordinates and a Molodensky shift.
#pragma once

#include <cstdint>

namespace qel {

class CoordConverter {
 public:
  CoordConverter() = default;

  void setSystems(uint32_t sourceEllipsoid, uint32_t sourceType, uint32_t targetEllipsoid,
                  uint32_t targetType);
  // Units of each side's system; nothing is written when the inverse transverse
  // Mercator does not converge or a system is unknown.
  void convert(double* outX, double* outY, double x, double y) const;

  // The datum shift alone (radians, no height) from the source to the target ellipsoid.
  void molodenskyShift(double* lambda, double* phi) const;
  // Recomputes the shift parameters from the stored ellipsoids.
  void recomputeShiftParameters();

 private:
  struct Side {
    double e0 = 0, e1 = 0, e2 = 0, e3 = 0;
    double e = 0, es = 0, eps = 0;  // e, e², e'²
    double m0 = 0;
    double sphere = 0;
  };

  void computeSide(uint32_t ellipsoid, uint32_t type, Side& side) const;
  bool toGeographic(double x, double y, double* lam, double* phi) const;
  void fromGeographic(double lam, double phi, double* outX, double* outY) const;

  uint32_t sourceEllipsoid_ = 1, sourceType_ = 0, targetEllipsoid_ = 1, targetType_ = 0;
  Side source_, target_;
  double sourceBa_ = 1, sourceEs_ = 0;
  int32_t dX_ = 0, dY_ = 0, dZ_ = 0;
  double da_ = 0, df_ = 0;
  bool valid_ = false;
};

}  // namespace qel
