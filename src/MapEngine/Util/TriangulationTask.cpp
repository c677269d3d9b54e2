/*
 * Turns the stored polygon into fill and outline geometry. run() picks the ring, smoothed or as
 * given, and feeds that same ring to the triangulator and then to the strip builder, so fill and
 * outline follow the same points. The smoothing is a pure function of its arguments; results reach
 * the public members as each stage succeeds.
 */
#include "MapEngine/Util/TriangulationTask.h"

#include <cmath>
#include <utility>

#include "MapEngine/Util/ClosedLineStrip.h"
#include "MapEngine/Util/LineJoinKind.h"
#include "MapEngine/Util/PolygonTriangulator.h"

namespace qel {

TriangulationTask::TriangulationTask(std::vector<Vector2<float>> points) : points_(std::move(points)) {}

std::vector<Vector2<float>> TriangulationTask::catmullRomRing(const std::vector<Vector2<float>>& p, int s) {
  size_t n = p.size();
  std::vector<Vector2<float>> out;
  if (n < 3 || s <= 2) return p;
  // Control points p[n-2], p[0], ..., p[n-1], p[1].
  std::vector<Vector2<double>> c;
  // As the last point repeats the first, the neighbour before p[0] is p[n-2] and the one after
  // p[n-1] is p[1]. This shifts the indices by one: c[j + 1] is p[j].
  c.reserve(n + 2);
  c.emplace_back(p[n - 2].x, p[n - 2].y);
  for (const auto& q : p) c.emplace_back(q.x, q.y);
  c.emplace_back(p[1].x, p[1].y);
  std::vector<double> k(c.size(), 0.0);
  for (size_t i = 1; i < c.size(); ++i) {
    Vector2<double> d = c[i] - c[i - 1];
    // The fourth root of the squared distance is the square root of the distance, the centripetal
    // knot step: points 4 apart give 16^0.25 = 2.
    k[i] = std::pow(d.x * d.x + d.y * d.y, 0.25);
  }
  out.reserve((s - 1) * (n - 1) + 1);
  for (size_t j = 0; j + 1 < n; ++j) {
    const Vector2<double>& P0 = c[j];
    const Vector2<double>& P1 = c[j + 1];
    const Vector2<double>& P2 = c[j + 2];
    const Vector2<double>& P3 = c[j + 3];
    // Knots restart at 0 on P0 for each span, so t1 to t3 are sums of at most three steps.
    double t1 = k[j + 1];
    double t2 = t1 + k[j + 2];
    double t3 = t2 + k[j + 3];
    if (j == 0) out.emplace_back(static_cast<float>(P1.x), static_cast<float>(P1.y));
    // Just the inner points are computed; span ends are copied exactly. With s = 4, i = 1 and 2
    // fall at one and two thirds of the span, and a ring of 5 points yields 3 * 4 + 1 = 13.
    for (int i = 1; i <= s - 2; ++i) {
      double t = t1 + (t2 - t1) * i / (s - 1);
      // Weights rounded to float; divisors stay double.
      double w2t = static_cast<float>(t2 - t), w1t = static_cast<float>(t1 - t), wt = static_cast<float>(t);
      double wt1 = static_cast<float>(t - t1), w3t = static_cast<float>(t3 - t), wt2 = static_cast<float>(t - t2);
      // Repeated linear interpolation: three A points give two B points, and those give C.
      // Coincident neighbours make a knot difference 0, and the check below catches the resulting
      // infinity or NaN.
      Vector2<double> A1 = (P0 * w1t + P1 * wt) / t1;
      Vector2<double> A2 = (P1 * w2t + P2 * wt1) / (t2 - t1);
      Vector2<double> A3 = (P2 * w3t + P3 * wt2) / (t3 - t2);
      Vector2<double> B1 = (A1 * w2t + A2 * wt) / t2;
      Vector2<double> B2 = (A2 * w3t + A3 * wt1) / (t3 - t1);
      Vector2<double> C = (B1 * w2t + B2 * wt1) / (t2 - t1);
      if (!std::isfinite(C.x) || !std::isfinite(C.y)) C = P1;  // coincident control points
      out.emplace_back(static_cast<float>(C.x), static_cast<float>(C.y));
    }
    out.emplace_back(static_cast<float>(P2.x), static_cast<float>(P2.y));
  }
  return out;
}

bool TriangulationTask::run() {
  // Four points are a triangle plus its closing point.
  if (points_.size() < 4) return false;
  std::vector<Vector2<float>> ring = splineSegments_ > 2 ? catmullRomRing(points_, splineSegments_) : points_;
  std::vector<uint16_t> indices = triangulatePolygon({ring});
  if (indices.empty()) return false;
  fillIndices = std::move(indices);
  fillVertices = ring;
  // Built in locals so that a failed outline leaves the ring members as they were.
  std::vector<Vector2<float>> positions;
  std::vector<Vector3<float>> normals;
  if (!buildClosedLineStrip(kLineJoinRound, ring, positions, normals)) return false;
  ringPositions = std::move(positions);
  ringNormals = std::move(normals);
  return true;
}

}  // namespace qel
