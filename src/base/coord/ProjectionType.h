// The projection types of a coordinate converter's systems.
#pragma once

#include <cstdint>

namespace qel {

enum ProjectionType : uint32_t {
  kProjectionGeographic = 0,  // degrees
  // Transverse Mercator grids 1 to 6, in the order of the projection table.
  kProjectionTmWest = 1,
  kProjectionTmCentral = 2,
  kProjectionTmEast = 3,
  kProjectionTmUnified = 4,
  kProjectionUtm52 = 5,
  kProjectionUtm51 = 6,
  kProjectionSphericalMercator = 7,  // metres on a sphere of the ellipsoid's radius
  kProjectionMercatorWithOrigin = 8,
  kProjectionMercatorDegrees = 9,
  kProjectionTypeCount = 10,
};

}  // namespace qel
