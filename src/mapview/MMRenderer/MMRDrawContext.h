// What the overlay's drawers share while one pass draws.
#pragma once

#include "qel/Rect.h"
#include "qel/Vector2.h"

namespace qel {

class ViewContext;

struct MMRDrawContext {
  ViewContext* view = nullptr;
  float densityScale = 1.0f;
  float pixelWorldSize = 0.0f;
  // One screen pixel x density, in world units.
  float pixelScale = 0.0f;
  // Visible bounds: minimum x, maximum x, maximum y, minimum y.
  double bounds[4] = {0.0, 0.0, 0.0, 0.0};

  bool contains(const Vector2<double>& p) const {
    return p.x >= bounds[0] && p.x <= bounds[1] && p.y >= bounds[3] && p.y <= bounds[2];
  }
  bool meets(const Rect<double>& r) const {
    const double x0 = r.width < 0 ? r.x + r.width : r.x;
    const double x1 = r.width < 0 ? r.x : r.x + r.width;
    const double y0 = r.height < 0 ? r.y + r.height : r.y;
    const double y1 = r.height < 0 ? r.y : r.y + r.height;
    return x0 <= bounds[1] && x1 >= bounds[0] && y0 <= bounds[2] && y1 >= bounds[3];
  }
};

}  // namespace qel
