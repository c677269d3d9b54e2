/*
 * Tests points, segments and rectangles against a four-sided convex area. set() must run first: it
 * derives the edge normals and the bounding box that the other methods read. The rectangle tests
 * combine containsPoint() for rectangle corners, segmentCrosses() for rectangle sides and a check
 * for a quad lying inside the rectangle, because each of these misses cases that the others catch.
 */
#include "MapEngine/ServiceLayer/ViewQuad.h"

#include <algorithm>
#include <cmath>

namespace qel {

bool segmentIntersection(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float>& q0,
                         const Vector2<float>& q1, Vector2<float>* point) {
  const float den = (q1.y - q0.y) * (p1.x - p0.x) - (q1.x - q0.x) * (p1.y - p0.y);
  if (den == 0.0f) return false;
  // ua and ub are the positions of the crossing along p and q as fractions. For p (0,0)->(4,0) and
  // q (1,-1)->(1,1), den is 8, ua is 0.25 and ub is 0.5, which gives the point (1,0).
  const float ua = ((q1.x - q0.x) * (p0.y - q0.y) - (q1.y - q0.y) * (p0.x - q0.x)) / den;
  const float ub = ((p1.x - p0.x) * (p0.y - q0.y) - (p1.y - p0.y) * (p0.x - q0.x)) / den;
  // Written as a negated range test so that NaN is rejected too.
  if (!(ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f)) return false;
  if (point) *point = {p0.x + ua * (p1.x - p0.x), p0.y + ua * (p1.y - p0.y)};
  return true;
}

ViewQuad::ViewQuad() = default;

void ViewQuad::set(const Vector2<double> corners[4]) {
  for (int i = 0; i < 4; ++i) corners_[i] = corners[i];
  box_ = Box2<double>{corners_[0].x, corners_[0].x, corners_[0].y, corners_[0].y};
  for (int i = 0; i < 4; ++i) {
    // Edge i ends at corner i, so containsPoint() can measure from that corner with the same
    // index.
    const Vector2<double>& from = corners_[(i + 3) % 4];
    const Vector2<double>& to = corners_[i];
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // A zero-length edge gets a zero normal and therefore excludes no point in containsPoint().
    invLength_[i] = len > 0.0 ? double(static_cast<float>(1.0 / len)) : 0.0;
    normals_[i] = {-dy * invLength_[i], dx * invLength_[i]};
    box_.extend(to.x, to.y);
  }
}

// The normals point left, to the outside, so a positive dot product rules the point out; points on
// an edge count as inside. With the edge (0,0)->(0,2) the normal is (-1,0): the point (1,1) gives
// -0.5 and passes, (-1,1) gives 0.5 and fails.
bool ViewQuad::containsPoint(const Vector2<double>& p) const {
  for (int i = 0; i < 4; ++i) {
    const Vector2<double> d = (p - corners_[i]) * invLength_[i];
    if (normals_[i].dot(d) > 0.0) return false;
  }
  return true;
}

bool ViewQuad::intersectsRect(double x, double y, double width, double height) const {
  // Ordering the bounds here lets width and height be negative.
  return intersectsBox(std::min(x, x + width), std::max(x, x + width), std::max(y, y + height),
                       std::min(y, y + height));
}

bool ViewQuad::segmentCrosses(const Vector2<double>& p, const Vector2<double>& q) const {
  for (int i = 1; i <= 4; ++i) {
    const Vector2<double>& e0 = corners_[i - 1];
    const Vector2<double>& e1 = corners_[i % 4];
    if (std::max(p.x, q.x) < std::min(e0.x, e1.x) || std::max(e0.x, e1.x) < std::min(p.x, q.x)) continue;
    if (std::max(p.y, q.y) < std::min(e0.y, e1.y) || std::max(e0.y, e1.y) < std::min(p.y, q.y)) continue;
    // a/den and b/den are the crossing's fractions along the two segments. Comparing against den
    // avoids the division, but the comparisons must flip when den is negative.
    const double den = (e0.x - e1.x) * (q.y - p.y) - (q.x - p.x) * (e0.y - e1.y);
    const double a = (p.x - e0.x) * (e0.y - e1.y) - (e0.x - e1.x) * (p.y - e0.y);
    const double b = (q.x - p.x) * (p.y - e0.y) - (p.x - e0.x) * (q.y - p.y);
    if (den > 0.0) {
      if (a >= 0.0 && a <= den && b >= 0.0 && b <= den) return true;
    } else if (den <= a && a <= 0.0 && den <= b && b <= 0.0) {
      return true;
    }
  }
  return false;
}

bool ViewQuad::intersectsBox(double minX, double maxX, double maxY, double minY) const {
  // Cheap rejection by bounding box; boxes that merely touch go on to the exact tests.
  if (std::min(maxX, box_.maxX) - std::max(box_.minX, minX) < 0.0) return false;
  if (std::min(maxY, box_.maxY) - std::max(box_.minY, minY) < 0.0) return false;
  const Vector2<double> box[4] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
  for (const Vector2<double>& c : box) {
    if (containsPoint(c)) return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (segmentCrosses(box[i], box[(i + 1) % 4])) return true;
  }
  // No corner inside and no side crossed leaves the case where the box encloses the whole quad.
  return maxY >= box_.maxY && minX <= box_.minX && maxX >= box_.maxX && minY <= box_.minY;
}

bool ViewQuad::intersectsIntRect(int32_t minX, int32_t maxX, int32_t maxY, int32_t minY) const {
  auto trunc = [](double v) { return std::trunc(v); };
  // Truncation only lets near misses through to the exact tests: a maxX of 10 against a quad
  // starting at 10.6 compares as 10 against 10.
  if (trunc(std::min(double(maxX), box_.maxX)) - trunc(std::max(box_.minX, double(minX))) < 0.0) return false;
  if (trunc(std::min(double(maxY), box_.maxY)) - trunc(std::max(box_.minY, double(minY))) < 0.0) return false;
  const Vector2<double> box[4] = {{double(minX), double(minY)},
                                  {double(maxX), double(minY)},
                                  {double(maxX), double(maxY)},
                                  {double(minX), double(maxY)}};
  for (const Vector2<double>& c : box) {
    if (containsPoint(c)) return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (segmentCrosses(box[i], box[(i + 1) % 4])) return true;
  }
  return maxY >= box_.maxY && minX <= box_.minX && maxX >= box_.maxX && minY <= box_.minY;
}

bool ViewQuad::overlapsRect(int32_t x, int32_t y, int32_t width, int32_t height) const {
  // Widened to double before adding, so x + width cannot overflow an int.
  const double x0 = x, y0 = y, x1 = double(x) + width, y1 = double(y) + height;
  const Vector2<double> rect[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const Vector2<double>& c : rect) {
    if (containsPoint(c)) return true;
  }
  for (const Vector2<double>& c : corners_) {
    if (x0 < c.x && c.x < x1 && y0 < c.y && c.y < y1) return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (segmentCrosses(rect[i], rect[(i + 1) % 4])) return true;
  }
  return false;
}

bool ViewQuad::clipSegment(const Vector2<float>& p, const Vector2<float>& q, Vector2<float>* nearHit,
                           Vector2<float>* farHit) const {
  Vector2<float> hits[4];
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    const Vector2<float> c0(corners_[i]);
    const Vector2<float> c1(corners_[(i + 1) % 4]);
    Vector2<float> hit;
    if (segmentIntersection(p, q, c0, c1, &hit)) hits[count++] = hit;
  }
  if (count == 0) return false;
  // One hit fills nearHit only and leaves farHit untouched. No hit returns false, which includes a
  // segment lying wholly inside the quad.
  if (count == 1) {
    if (nearHit) *nearHit = hits[0];
    return true;
  }
  const bool firstNearer = (hits[0] - p).lengthSquared() <= (hits[1] - p).lengthSquared();
  if (nearHit) *nearHit = firstNearer ? hits[0] : hits[1];
  if (farHit) *farHit = firstNearer ? hits[1] : hits[0];
  return true;
}

}  // namespace qel
