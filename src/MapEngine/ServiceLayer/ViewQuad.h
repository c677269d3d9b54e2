// A convex quadrilateral on the map plane (world metres) with containment and
// overlap tests; the corners are ordered so that the inside lies right of each edge.
#pragma once

#include <cstdint>

#include "MapEngine/Util/Box2.h"
#include "qel/Vector2.h"

namespace qel {

// Intersection of segment p0->p1 with q0->q1 in single precision; parallel or
// collinear segments never intersect.
bool segmentIntersection(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float>& q0,
                         const Vector2<float>& q1, Vector2<float>* point);

class ViewQuad {
 public:
  ViewQuad();

  void set(const Vector2<double> corners[4]);

  bool containsPoint(const Vector2<double>& p) const;
  bool containsPoint(const Vector2<float>& p) const { return containsPoint(Vector2<double>(p)); }
  bool containsPoint(float x, float y) const { return containsPoint(Vector2<double>(x, y)); }

  bool intersectsRect(double x, double y, double width, double height) const;
  bool intersectsBox(double minX, double maxX, double maxY, double minY) const;
  bool intersectsIntRect(int32_t minX, int32_t maxX, int32_t maxY, int32_t minY) const;
  bool overlapsRect(int32_t x, int32_t y, int32_t width, int32_t height) const;
  bool segmentCrosses(const Vector2<double>& p, const Vector2<double>& q) const;
  // Where p->q crosses the quad's edges: the hit nearer to p in near, the other in far.
  bool clipSegment(const Vector2<float>& p, const Vector2<float>& q, Vector2<float>* nearHit,
                   Vector2<float>* farHit) const;

  const Vector2<double>* getCorners() const { return corners_; }
  const Vector2<double>* getNormals() const { return normals_; }
  double getMinX() const { return box_.minX; }
  double getMaxX() const { return box_.maxX; }
  double getMaxY() const { return box_.maxY; }
  double getMinY() const { return box_.minY; }

 private:
  Vector2<double> corners_[4];
  Vector2<double> normals_[4];
  double invLength_[4] = {0, 0, 0, 0};
  Box2<double> box_;
};

}  // namespace qel
