// The process-wide world-bounds rectangle set at engine start-up and its range checks.
#pragma once

#include <cstdint>

#include "qel/Point2d.h"
#include "qel/Vector2.h"

namespace qel {

void setWorldBounds(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
void getWorldBounds(int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY);

// Edges included.
bool isInsideMapBounds(const Vector2<int32_t>& p);
bool isInsideMapBounds(int32_t x, int32_t y);
bool isInsideMapBounds(const Point2d& p);

}  // namespace qel
