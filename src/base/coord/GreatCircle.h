// Great-circle destination point and distance on the mean Earth sphere.
#pragma once

#include "qel/Point2d.h"

namespace qel {

// start {longitude, latitude} in degrees, distance in metres, bearing in radians.
Point2d destinationPoint(const Point2d& start, double distance, double bearing);
// Haversine distance in metres between two {longitude, latitude} points in degrees.
double greatCircleDistance(const Point2d& a, const Point2d& b);

}  // namespace qel
