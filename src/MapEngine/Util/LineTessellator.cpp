/*
 * Turns an open polyline into vertices for a triangle strip: a start cap, a join at each inner
 * point and an end cap, appended through one Writer. Vertices keep the line's own position and
 * carry an extrusion in half-width units, so width is applied later. The main loop drops repeated
 * points, passes the last normal and reference point forward, and sums the travelled length into
 * v, the second texture coordinate. Sharp turns get extra cross-sections near the corner.
 */
#include "MapEngine/Util/LineTessellator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MapEngine/Util/LineCapKind.h"
#include "MapEngine/Util/LineJoinKind.h"

namespace qel {
namespace {

using V2 = Vector2<float>;

constexpr float kSharpCosine = 0.7933533f;  // cos 37.5 degrees: turns of more than 75 degrees
constexpr float kSharpMinLength = 10.0f;
constexpr float kSharpInset = 5.0f;

V2 unit(const V2& v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y);
  return len > 0 ? V2(v.x / len, v.y / len) : V2(0, 0);
}

float length(const V2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Left normal of the leg; (n.y, -n.x) turns it back into the direction of travel.
V2 normalOf(const V2& from, const V2& to) {
  V2 d = unit(to - from);
  return V2(-d.y, d.x);
}

// Keeps positions and extrusions the same length by pushing both for every vertex. It holds
// references to the caller's vectors, and tex may be null when no texture coordinates are wanted.
class Writer {
 public:
  Writer(std::vector<V2>& pos, std::vector<V2>& ext, std::vector<Vector2<double>>* tex)
      : pos_(pos), ext_(ext), tex_(tex) {}

  void vertex(const V2& p, const V2& e, double u, double v) {
    pos_.push_back(p);
    ext_.push_back(e);
    if (tex_) tex_->push_back(Vector2<double>(u, v));
  }
  // Used for the arrow head, whose four vertices get no texture coordinate even when tex is set.
  void vertexNoTex(const V2& p, const V2& e) {
    pos_.push_back(p);
    ext_.push_back(e);
  }
  // P with n + a·d and -n + b·d, d = (n.y, -n.x).
  void pair(const V2& p, const V2& n, float a, float b, double v) {
    V2 d(n.y, -n.x);
    vertex(p, n + d * a, 0.0, v);
    vertex(p, -n + d * b, 1.0, v);
  }
  // Even entries are rim points with u 0; odd ones get 0.5, the middle of the line.
  void fan(const V2& p, const V2* ext, int count, double v) {
    for (int i = 0; i < count; ++i) vertex(p, ext[i], (i % 2) ? 0.5 : 0.0, v);
  }
  // Half disc from q over the tip a to -q. Returning to the centre z between rim points lets a
  // strip draw a fan, at the cost of zero-area triangles. For perpendicular unit vectors a + q has
  // length 1.414, so the division puts the diagonals back on the circle. The final q, -q restore a
  // full cross-section.
  void roundFan(const V2& p, const V2& a, const V2& q, double v) {
    const V2 z(0, 0);
    const V2 e[12] = {q, z, (a + q) / 1.414f, z, a, z, (a - q) / 1.414f, z, -q, z, q, -q};
    fan(p, e, 12, v);
  }
  // Like roundFan without the tip a, which leaves a flat front.
  void squareFan(const V2& p, const V2& a, const V2& q, double v) {
    const V2 z(0, 0);
    const V2 e[10] = {q, z, (a + q) / 1.414f, z, (a - q) / 1.414f, z, -q, z, q, -q};
    fan(p, e, 10, v);
  }

 private:
  std::vector<V2>& pos_;
  std::vector<V2>& ext_;
  std::vector<Vector2<double>>* tex_;
};

// The fan comes before the pair, so the strip leaves the cap on a plain cross-section. Passing -d
// and -n points the tip backwards, away from the line.
void startCap(Writer& w, int cap, const V2& p, const V2& n, double v) {
  V2 d(n.y, -n.x);
  switch (cap) {
    case kLineCapButt:
      w.vertex(p, n, 0.0, v);
      w.vertex(p, -n, 0.5, v);
      break;
    case kLineCapRound:
      w.roundFan(p, -d, -n, v);
      w.pair(p, n, 0, 0, v);
      break;
    case kLineCapSquare:
      w.squareFan(p, -d, -n, v);
      w.pair(p, n, 0, 0, v);
      break;
    default:
      break;
  }
}

// Mirrors startCap: the pair closes the last leg first, then the cap is drawn ahead of it.
void endCap(Writer& w, int cap, const V2& p, const V2& n, double v) {
  V2 d(n.y, -n.x);
  switch (cap) {
    case kLineCapButt:
      w.vertex(p, n, 0.0, v);
      w.vertex(p, -n, 0.5, v);
      break;
    case kLineCapRound:
      w.pair(p, n, 0, 0, v);
      w.roundFan(p, d, n, v);
      break;
    case kLineCapSquare:
      w.pair(p, n, 0, 0, v);
      w.squareFan(p, d, n, v);
      break;
    case kLineCapArrow:
      w.pair(p, n, 0, 0, v);
      w.vertexNoTex(p, n * 2.0f);
      w.vertexNoTex(p, n * -2.0f);
      w.vertexNoTex(p, d * 2.0f);
      // The tip is repeated to keep the vertex count even.
      w.vertexNoTex(p, d * 2.0f);
      break;
    default:
      break;
  }
}

// m is the unit bisector of the two normals and F the miter length, 1 / cosine of half the turn. F
// up to 2 covers turns up to 120 degrees, and 1.05 about 35 degrees.
void join(Writer& w, int kind, const V2& p, const V2& nPrev, const V2& nCur, const V2& m, float F, double v) {
  float cross = nPrev.x * nCur.y - nPrev.y * nCur.x;
  enum { kNone, kMiter, kInnerShift, kCrossed } construction = kNone;
  switch (kind) {
    case kLineJoinMiter:
      construction = F <= 2.0f ? kMiter : kCrossed;
      break;
    case kLineJoinRound:
      construction = F < 1.05f ? kMiter : (F <= 2.0f ? kInnerShift : kCrossed);
      break;
    case kLineJoinBevel:
      construction = kCrossed;
      break;
    default:
      break;
  }
  switch (construction) {
    case kMiter:
      w.pair(p, m * F, 0, 0, v);
      break;
    case kInnerShift: {
      // Tangent of half the turn: F = 1.25 gives 0.75. On a left turn from normal (0, 1) to
      // (-0.96, 0.28) both pairs then put their inner vertex at (-0.75, 1), so the legs do not
      // overlap inside while the outer corner is cut off.
      float t = std::sqrt(F * F - 1.0f);
      if (cross > 0) {
        w.pair(p, nPrev, -t, 0, v);
        w.pair(p, nCur, t, 0, v);
      } else {
        w.pair(p, nPrev, 0, -t, v);
        w.pair(p, nCur, 0, t, v);
      }
      break;
    }
    case kCrossed:
      // Close to a reversal m comes from a tiny or zero sum and F may be infinite, so the outgoing
      // normal is used instead.
      if (F > 100.0f) {
        w.pair(p, -nCur, 0, 0, v);
        w.pair(p, nCur, 0, 0, v);
      } else if (nPrev == nCur) {
        // A straight point has no crossing: plain cross-sections keep the strip whole.
        w.pair(p, nCur, 0, 0, v);
        w.pair(p, nCur, 0, 0, v);
      } else {
        // Equals 1 / sine of half the turn: for F = 1.25, 1.25 * 1.6 / 1.2 = 1.667. The two pairs
        // use the same two points with sides swapped, which carries the strip across itself.
        float g = F * length(nPrev + nCur) / length(nPrev - nCur);
        float s = cross > 0 ? -1.0f : 1.0f;
        V2 e = V2(-m.y, m.x) * (s * g);
        w.pair(p, e, 0, 0, v);
        w.pair(p, -e, 0, 0, v);
      }
      break;
    case kNone:
      break;
  }
}

// Room for `more` elements, growing geometrically so that repeated appends stay linear.
template <typename T>
void makeRoom(std::vector<T>& v, size_t more) {
  const size_t need = v.size() + more;
  // With 90 of 100 used and 40 more needed, this reserves 200 rather than 130.
  if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

}  // namespace

bool LineTessellator(ArrayView<Vector2<float>> points, int startCapKind, int endCapKind, int joinKind,
                     std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
                     std::vector<Vector2<double>>* texCoords) {
  if (points.size() < 2) return false;
  // Trimming both ends gives the caps a real direction: A A B C C runs from the second A to the
  // first C. A line of equal points fails before anything is appended.
  size_t last = points.size() - 1;
  while (last > 0 && points[last] == points[last - 1]) --last;
  size_t first = 0;
  while (first < last && points[first] == points[first + 1]) ++first;
  if (first >= last) return false;

  // A cap takes up to 14 vertices, a join 2 to 8: room for the common case at once.
  const size_t estimate = 4 * (last - first + 1) + 28;
  makeRoom(positions, estimate);
  makeRoom(extrusions, estimate);
  if (texCoords) makeRoom(*texCoords, estimate);
  Writer w(positions, extrusions, texCoords);
  V2 nPrev(0, 0);
  V2 prev(0, 0);
  bool hasPrev = false;
  double v = 0.0;
  for (size_t k = first; k <= last; ++k) {
    bool hasNext = k != last;
    // The last of a run of equal points is the one used, since a zero-length leg has no normal.
    // The trimmed first and last points are not skipped, so both caps are reached.
    if (hasNext && points[k] == points[k + 1]) continue;
    const V2& p = points[k];
    // The last point has no outgoing leg and reuses the incoming normal.
    V2 nCur = hasNext ? normalOf(p, points[k + 1]) : nPrev;
    if (k == first) nPrev = nCur;
    V2 m = nPrev + nCur;
    if (m.x != 0 || m.y != 0) m = unit(m);
    float c = nCur.x * m.x + nCur.y * m.y;
    // A line that turns back onto itself has c = 0 in exact arithmetic; rounding
    // can make it slightly negative, which must not read as a short miter.
    float F = c > 0 ? 1.0f / c : std::numeric_limits<float>::infinity();
    bool sharp = hasPrev && hasNext && c < kSharpCosine;

    // prev may already be the inset point after the previous corner. On a leg of 20 between two
    // sharp corners the insets lie at 5 and 15; on a leg of 12 only 7 remain after the first, so
    // the second is left out.
    if (sharp && length(p - prev) > kSharpMinLength) {
      V2 a = p - unit(p - prev) * kSharpInset;
      v += length(a - prev);
      w.pair(a, nPrev, 0, 0, v);
      // Moving prev to the inset makes the next step add just the rest of the leg to v.
      prev = a;
    }
    if (hasPrev) v += length(p - prev);

    V2 nextPrev = p;
    if (k == first) {
      startCap(w, startCapKind, p, nCur, v);
    } else if (k == last) {
      endCap(w, endCapKind, p, nCur, v);
    } else {
      join(w, joinKind, p, nPrev, nCur, m, F, v);
      const V2& next = points[k + 1];
      if (sharp && length(next - p) > kSharpMinLength) {
        V2 b = p + unit(next - p) * kSharpInset;
        v += kSharpInset;
        w.pair(b, nCur, 0, 0, v);
        // The inset's 5 units are already in v, so the next leg must be measured from b.
        nextPrev = b;
      }
    }
    prev = nextPrev;
    hasPrev = true;
    nPrev = nCur;
  }
  return true;
}

}  // namespace qel
