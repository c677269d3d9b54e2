// Geometry of one polygon mask, built on a worker thread: the ring (optionally smoothed
// by a closed centripetal Catmull-Rom spline), its fill triangles and its stroked
// outline strip.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/Vector2.h"
#include "base/math/Vector3.h"

namespace qel {

class TriangulationTask {
 public:
  // points: the mask polygon as a closed ring whose last point repeats the first.
  explicit TriangulationTask(std::vector<Vector2<float>> points);

  // Points per ring span when smoothing; 2 or less keeps the ring as given.
  void setSplineSegments(int segments) { splineSegments_ = segments; }
  int splineSegments() const { return splineSegments_; }

  // False for fewer than 4 points, no fill triangles (outputs unchanged) or a failed
  // outline (the fill stays stored).
  bool run();

  std::vector<Vector2<float>> fillVertices;
  std::vector<uint16_t> fillIndices;
  std::vector<Vector2<float>> ringPositions;
  std::vector<Vector3<float>> ringNormals;
  const std::vector<Vector2<float>>& points() const { return points_; }

  // The closed centripetal Catmull-Rom spline of a closed ring with s points per span:
  // (s - 1)(n - 1) + 1 points.
  static std::vector<Vector2<float>> catmullRomRing(const std::vector<Vector2<float>>& ring, int s);

 private:
  std::vector<Vector2<float>> points_;
  int splineSegments_ = 2;
};

}  // namespace qel
