/*
 * Walks the route segment by segment and places a square icon wherever the route distance reaches
 * a multiple of the interval. The distance since the last multiple is carried over corners, so
 * spacing does not restart at each segment.
 */
#include "MapEngine/Util/DirectionIndicatorGeometry.h"

#include <algorithm>
#include <cmath>

namespace qel {

void DirectionIndicatorGeometry::clear() {
  positions.clear();
  texCoords.clear();
  icons.clear();
}

// Swapping with empty vectors gives the memory back, which clear() need not do.
void DirectionIndicatorGeometry::release() {
  std::vector<Vector2<float>>().swap(positions);
  std::vector<Vector2<float>>().swap(texCoords);
  std::vector<Icon>().swap(icons);
}

void DirectionIndicatorGeometry::build(const std::vector<Vector2<float>>& points, const std::vector<double>& distances,
                                       int first, int end, float iconSize, float interval) {
  clear();
  // A size or interval that is not a finite number gives no icons (their corners
  // would not be finite).
  if (first < 0 || first >= end || !(interval > 0) || !std::isfinite(interval) || !std::isfinite(iconSize)) return;
  // Segment i needs points i and i + 1.
  int limit = static_cast<int>(std::min(points.size(), distances.size())) - 1;
  if (end > limit) end = limit;
  if (first >= end) return;
  const double b = interval;
  const float h = iconSize / 2;
  // Distance already covered since the last multiple: at 250 with interval 100 it is 50.
  double carry = distances[first] - static_cast<double>(static_cast<float>(std::trunc(distances[first] / b)) * interval);
  for (int i = first; i < end; ++i) {
    const Vector2<float>& p0 = points[i];
    const Vector2<float>& p1 = points[i + 1];
    if (p0 == p1) continue;
    double L = distances[i + 1] - distances[i];
    if (carry + L < b) {
      carry += L;
      continue;
    }
    // From the segment's start to its first icon centre. With carry 50, interval 100 and length
    // 230, m is 50 and count 1: centres at 50 and 150, and 80 is carried on.
    double m = std::max(b - carry, 0.0);
    double count = std::trunc((L - m) / b);
    if (!(count >= 0)) count = 0;
    Vector2<float> e = (p1 - p0).normalized();
    Vector2<float> l(-e.y, e.x);
    // The loop lays out count + 1 icons, hence the - 1. The return after the loop keeps the
    // remaining room above zero here.
    if (count >= static_cast<double>(kMaxIcons - icons.size())) count = static_cast<double>(kMaxIcons - icons.size() - 1);
    for (int64_t j = 0; j <= static_cast<int64_t>(count); ++j) {
      double along = m + j * b;
      Vector2<float> c = p0 + e * static_cast<float>(along);
      // Back edge first, then front; the texture coordinates below follow this order.
      const Vector2<float> corners[4] = {c - e * h - l * h, c - e * h + l * h, c + e * h - l * h, c + e * h + l * h};
      for (const Vector2<float>& corner : corners) {
        // A finite size near the float limit can still overflow at a corner.
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) {
          // One bad corner drops the icons of earlier segments too.
          clear();
          return;
        }
      }
      positions.insert(positions.end(), corners, corners + 4);
      texCoords.push_back({0, 1});
      texCoords.push_back({1, 1});
      texCoords.push_back({0, 0});
      texCoords.push_back({1, 0});
      icons.push_back(Icon{i, m + distances[i] + j * b - h});
    }
    carry = L - m - count * b;
    if (icons.size() >= kMaxIcons) return;
  }
}

}  // namespace qel
