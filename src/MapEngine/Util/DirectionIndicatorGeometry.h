// Quads of the direction-indicator icons of a route line: one square every interval
// of route distance, counted from the route's start, turned along its segment.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

class DirectionIndicatorGeometry {
 public:
  struct Icon {
    int32_t segment;  // index of the segment's first point
    double distance;  // route distance where the icon begins
  };

  // At most this many icons are laid out: an interval that is tiny against the route
  // (it comes from the application's style) would otherwise fill memory.
  static constexpr size_t kMaxIcons = 65536;

  // Clears, then lays out the icons of segments first .. end - 1 (segment i runs from
  // point i to point i + 1). distances[i] is the route distance of point i.
  void build(const std::vector<Vector2<float>>& points, const std::vector<double>& distances, int first, int end,
             float iconSize, float interval);
  void clear();
  void release();

  std::vector<Vector2<float>> positions;  // four per icon
  std::vector<Vector2<float>> texCoords;  // four per icon
  std::vector<Icon> icons;
};

}  // namespace qel
