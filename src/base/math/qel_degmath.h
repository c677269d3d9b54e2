// Trigonometry by whole degrees for integer map geometry, the metres-per-unit scale
// tables of the converter world, and small integer geometry helpers.
#pragma once

#include <cstdint>

#include "base/math/BoundingBox3.h"
#include "base/math/Ray.h"
#include "qel/Vector2.h"

namespace qel {

using IntPoint = Vector2<int32_t>;

// Fills the degree tables once; later calls do nothing.
void initDegreeTables();

double sinDeg(int32_t degrees);
double cosDeg(int32_t degrees);
// r · sin / 10 and r · cos / 10 (lengths in tenths), exact for r = 10, 20, ..., 190.
int32_t scaledSinDeg(int32_t r, int32_t degrees);
int32_t scaledCosDeg(int32_t r, int32_t degrees);
float sinDegTimes(int32_t degrees, float factor);
float cosDegTimes(int32_t degrees, float factor);

// Whole degrees 0..359 of the vector (dx, dy), counter-clockwise from +x.
int32_t angleOfVector(int32_t dy, int32_t dx);
// The smaller angle between a and b, 0..180.
int32_t degreeDifference(int32_t a, int32_t b);
// One correction: a value >= 360 loses 360, then a negative value gains 360.
int32_t wrapDegreesOnce(int32_t degrees);
float wrapDegreesOnce(float degrees);
int32_t modDegrees(int32_t degrees);

// Metres per converter-world unit x 10000 at the mean latitude of y1 and y2.
int32_t getLongitudeScale(int32_t y1, int32_t y2);
int32_t getLatitudeScale(int32_t y1, int32_t y2);

// Squared distance from P to the segment AB; code 0 nearest to A, 1 nearest to B,
// 2 nearest to an inner point.
double GetSqrDistance(int32_t* code, double px, double py, double ax, double ay, double bx, double by);

int32_t intDistance(const IntPoint& a, const IntPoint& b);
double powInt(int32_t n, double x);
// P1 and P2 moved by r/10 perpendicular to the segment; returns 2.
int32_t offsetSegment(const IntPoint& p1, const IntPoint& p2, int32_t r, int32_t side, int32_t outX[2],
                      int32_t outY[2]);
// The 11-point outline of an arrow shaft from P1 to P2 with half width r/10 and
// direction f; returns 11.
int32_t arrowOutline(const IntPoint& p1, const IntPoint& p2, int32_t r, int32_t f, int32_t outX[11],
                     int32_t outY[11]);

uint16_t swap16(uint16_t v);
uint32_t swap32(uint32_t v);
uint64_t swap64(uint64_t v);

}  // namespace qel
