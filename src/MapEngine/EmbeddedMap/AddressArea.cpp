/*
 * Tests whether a point lies in a polygon by counting the edges crossed by a ray toward larger x.
 */
#include "MapEngine/EmbeddedMap/AddressArea.h"

#include <algorithm>

namespace qel {

bool AddressArea::contains(float px, float py) const {
  if (px < bounds.minX || px > bounds.maxX || py < bounds.minY || py > bounds.maxY) return false;
  if (ring.empty()) return false;
  bool inside = false;
  const size_t n = ring.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = ring[i].x, yi = ring[i].y, xj = ring[j].x, yj = ring[j].y;
    // Half-open ranges count a shared vertex once: for edges spanning y 0 to 5 and 5 to 9, py = 5
    // matches only the second.
    if ((yi <= py && py < yj) || (yj <= py && py < yi)) {
      const float xc = xi + (py - yi) * (xj - xi) / (yj - yi);
      if (px == xc) return true;
      if (px < xc) inside = !inside;
    } else if (yi == py && py == yj && std::min(xi, xj) <= px && px <= std::max(xi, xj)) {
      return true;
    }
  }
  return inside;
}

}  // namespace qel
