// Bounds of tile geometry in tile units, stored as minX, maxX, maxY, minY.
#pragma once

#include "MapEngine/Util/Box2.h"

namespace qel {

// The default bounds are empty: extending them by any point gives that point.
using TileBounds = Box2<float>;

}  // namespace qel
