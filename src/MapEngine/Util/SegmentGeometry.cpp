/*
 * Decides intersections from the signs of cross products and divides just when a meeting point is
 * wanted. Clipping first tests the quad as two triangles split along its q[0]-q[2] diagonal, then
 * gathers the crossings with its edges through segmentsMeet.
 */
#include "MapEngine/Util/SegmentGeometry.h"

#include <algorithm>
#include <cmath>

namespace qel {

float orientation(const Vector2<float>& a, const Vector2<float>& b, const Vector2<float>& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool insideTriangle(const Vector2<float>& p, const Vector2<float>& a, const Vector2<float>& b,
                    const Vector2<float>& c) {
  const float d0 = orientation(a, b, p), d1 = orientation(b, c, p), d2 = orientation(c, a, p);
  // A zero counts for neither sign, which is why edge points pass and both windings work.
  const bool negative = d0 < 0 || d1 < 0 || d2 < 0;
  const bool positive = d0 > 0 || d1 > 0 || d2 > 0;
  return !(negative && positive);
}

bool segmentsMeet(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float>& e0,
                  const Vector2<float>& e1, Vector2<float>* point) {
  if (std::max(p0.x, p1.x) < std::min(e0.x, e1.x) || std::max(e0.x, e1.x) < std::min(p0.x, p1.x)) return false;
  if (std::max(p0.y, p1.y) < std::min(e0.y, e1.y) || std::max(e0.y, e1.y) < std::min(p0.y, p1.y)) return false;
  // u / D is the position along p0-p1 and v / D the one along e0-e1. For (0,0)-(4,0) against
  // (1,-1)-(1,1), D is 8, u is 2 and v is 4, so they meet a quarter of the way along, at (1,0).
  const float D = (e0.x - e1.x) * (p1.y - p0.y) - (p1.x - p0.x) * (e0.y - e1.y);
  const float u = (p0.x - e0.x) * (e0.y - e1.y) - (e0.x - e1.x) * (p0.y - e0.y);
  const float v = (p1.x - p0.x) * (p0.y - e0.y) - (p0.x - e0.x) * (p1.y - p0.y);
  if (D > 0) {
    if (u < 0 || u > D || v < 0 || v > D) return false;
  } else {
    // Parallel segments have D = 0 and pass just when u and v are 0 too, which means collinear;
    // the box tests above have then already shown the overlap.
    if (u < D || u > 0 || v < D || v > 0) return false;
  }
  if (point) {
    if (std::fabs(D) > 1e-10f) {
      *point = p0 + (p1 - p0) * (u / D);
    } else {
      *point = std::fabs(v) <= 1e-10f ? e0 : e1;
    }
  }
  return true;
}

bool segmentMeetsTriangle(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float>& a,
                          const Vector2<float>& b, const Vector2<float>& c) {
  if (segmentsMeet(p0, p1, a, b, nullptr) || segmentsMeet(p0, p1, b, c, nullptr) || segmentsMeet(p0, p1, c, a, nullptr))
    return true;
  return insideTriangle(p0, a, b, c) || insideTriangle(p1, a, b, c);
}

bool clipSegmentToQuad(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float> q[4],
                       Vector2<float> out[2]) {
  if (!segmentMeetsTriangle(p0, p1, q[0], q[1], q[2]) && !segmentMeetsTriangle(p0, p1, q[0], q[2], q[3])) return false;
  // These stand when no edge is crossed, since both ends then lie inside.
  out[0] = p0;
  out[1] = p1;
  int found = 0;
  for (int e = 0; e < 4 && found < 2; ++e) {
    Vector2<float> hit;
    if (segmentsMeet(p0, p1, q[e], q[(e + 1) % 4], &hit)) out[found++] = hit;
  }
  if (found == 1) {
    int positive = 0, negative = 0;
    for (int e = 0; e < 4; ++e) {
      const float o = orientation(q[e], q[(e + 1) % 4], p0);
      if (o > 0) ++positive;
      if (o < 0) ++negative;
    }
    // p0 is inside when no two edges see it on opposite sides. In the square (0,0) to (4,4), the
    // segment (2,2)-(6,2) gives (4,2) then (2,2), so the output need not run from p0 towards p1.
    out[1] = (positive == 0 || negative == 0) ? p0 : p1;
  }
  return true;
}

}  // namespace qel
