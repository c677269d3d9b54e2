// The map area a view may show: x, y, width, height in world metres.
#pragma once

namespace qel {

struct MapValidArea {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  bool operator==(const MapValidArea& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const MapValidArea& o) const { return !(*this == o); }
};

}  // namespace qel
