// Coordinate utilities for hosts: conversions between WGS84, Bessel, HX and
// the converter's world units, distance and bearing, spherical Mercator, tile
// addressing and reverse geocoding. Only QELMap_Util_TileId needs the engine.
#pragma once

#include <array>

#include "qel/QELExport.h"
#include "qel/QELTypes.h"

namespace qel {

// Only points east of Greenwich and north of the equator convert; false
// leaves out untouched.
QEL_API bool QELMap_Util_ConvertToWorld(const Point2d& in, Coordinate from, Point2d& out);
QEL_API bool QELMap_Util_ConvertWorldTo(const Point2d& in, Coordinate to, Point2d& out);
// Metres between two points given in the same system.
QEL_API bool QELMap_Util_Distance(const Point2d& a, const Point2d& b, Coordinate kind, double& metres);
// Degrees clockwise from north, -90 to 270 (north-west is -45); false for two
// identical points (no direction) or a failed conversion.
QEL_API bool QELMap_Util_Angle(const Point2d& a, const Point2d& b, Coordinate kind, double& degrees);
QEL_API bool QELMap_Util_MetersToLonLat(double x, double y, double& lon, double& lat);
QEL_API bool QELMap_Util_LonLatToMeters(double lon, double lat, double& x, double& y);
// {south-west, north-east} corners in map metres.
QEL_API std::array<Vector2<double>, 2> QELMap_Util_LonLatBoundsToMeterBounds(double west, double south,
                                                                           double east, double north);
// The tile holding the point at the tile level of the engine's level table for
// viewLevel; false (tileLevel 255) without a level table or outside it.
QEL_API bool QELMap_Util_TileId(unsigned char viewLevel, double lon, double lat, unsigned char& tileLevel,
                                unsigned int& x, unsigned int& y);
// False for a tile level of 24 or more.
QEL_API bool QELMap_Util_TileCenter(unsigned char tileLevel, unsigned int x, unsigned int y, double& lon,
                                    double& lat);
// Blocking reverse geocoding into a NUL-terminated UTF-8 buffer.
QEL_API bool QELMap_Util_ConvertGpsToAddressAt(double lon, double lat, bool detailed, char* buffer,
                                               unsigned int size);

}  // namespace qel
