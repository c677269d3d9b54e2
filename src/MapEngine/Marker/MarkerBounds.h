// A marker's world rectangle as min x, max x, max y, min y.
#pragma once

#include "MapEngine/Util/Box2.h"

namespace qel {

using MarkerBounds = Box2<double>;

}  // namespace qel
