/*
 * Holds one rectangle in file-level variables and tests points against it; the built-in limits
 * apply until setWorldBounds replaces them.
 */
#include "base/coord/MapBounds.h"

namespace qel {
namespace {

// Written once before readers start.
int32_t gMinX = 13691844;
int32_t gMinY = 3838361;
int32_t gMaxX = 14921864;
int32_t gMaxY = 5376274;

}  // namespace

// The order of the corners is not checked: a minimum above its maximum makes the range checks
// reject every point.
void setWorldBounds(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  gMinX = minX;
  gMinY = minY;
  gMaxX = maxX;
  gMaxY = maxY;
}

void getWorldBounds(int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) {
  if (minX) *minX = gMinX;
  if (minY) *minY = gMinY;
  if (maxX) *maxX = gMaxX;
  if (maxY) *maxY = gMaxY;
}

bool isInsideMapBounds(int32_t x, int32_t y) { return gMinX <= x && x <= gMaxX && gMinY <= y && y <= gMaxY; }

bool isInsideMapBounds(const Vector2<int32_t>& p) { return isInsideMapBounds(p.x, p.y); }

// Compares without rounding, so x = gMaxX + 0.5 is outside.
bool isInsideMapBounds(const Point2d& p) {
  return gMinX <= p.x && p.x <= gMaxX && gMinY <= p.y && p.y <= gMaxY;
}

}  // namespace qel
