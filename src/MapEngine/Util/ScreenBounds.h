// A screen rectangle as min x, max x, max y, min y; empty when min > max.
#pragma once

#include "MapEngine/Util/Box2.h"

namespace qel {

using ScreenBounds = Box2<float>;

}  // namespace qel
