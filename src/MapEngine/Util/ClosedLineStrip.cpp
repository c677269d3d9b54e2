/*
 * Walks a closed ring corner by corner and appends vertex pairs whose extrusions are scaled so
 * that the edges of neighbouring legs meet. The ring must repeat its first point at the end: the
 * leg into the first corner is taken from the second-last point, and the closing point is treated
 * as that corner again, which joins the strip's end to its start. Each pass leaves its outgoing
 * normal and last reference point for the next.
 */
#include "MapEngine/Util/ClosedLineStrip.h"

#include <cmath>
#include <limits>

#include "MapEngine/Util/LineJoinKind.h"

namespace qel {
namespace {

using V2 = Vector2<float>;

V2 unit(const V2& v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y);
  return len > 0 ? V2(v.x / len, v.y / len) : V2(0, 0);
}
V2 perp(const V2& v) { return V2(-v.y, v.x); }
float length(const V2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// When m is a leg's left normal, (m.y, -m.x) is its direction of travel, so a slides the side 0
// vertex and b the side 1 vertex along the line.
void addLineStripVertexPair(const Vector2<float>& p, const Vector2<float>& m, std::vector<Vector2<float>>& positions,
                            std::vector<Vector3<float>>& extrusions, float a, float b) {
  positions.push_back(p);
  positions.push_back(p);
  extrusions.push_back(Vector3<float>(m.x + a * m.y, m.y - a * m.x, 0.0f));
  extrusions.push_back(Vector3<float>(-m.x + b * m.y, -m.y - b * m.x, 1.0f));
}

bool buildClosedLineStrip(int joinKind, const std::vector<Vector2<float>>& points,
                          std::vector<Vector2<float>>& positions, std::vector<Vector3<float>>& extrusions) {
  size_t n = points.size();
  while (n >= 2 && points[n - 1] == points[n - 2]) --n;
  size_t f = 0;
  while (f + 1 < n && points[f] == points[f + 1]) ++f;
  // A triangle, A B C A, is the smallest ring that passes. A failure leaves both outputs
  // untouched.
  if (f + 4 > n) return false;

  positions.reserve(positions.size() + 2 * (n - f));
  extrusions.reserve(extrusions.size() + 2 * (n - f));
  const float miterLimit = joinKind == kLineJoinRound ? 1.05f : 2.0f;

  V2 nextNormal = perp(unit(points[f] - points[n - 2]));
  V2 prevPoint = points[n - 2];
  bool first = true;
  for (size_t i = f; i < n; ++i) {
    const V2& p = points[i];
    const V2& next = i == n - 1 ? points[f + 1] : points[i + 1];
    // Skipping before nextNormal is replaced keeps the incoming direction for the last of the
    // repeated points.
    if (p == next) continue;
    V2 prevNormal = nextNormal;
    nextNormal = perp(unit(next - p));
    V2 joinNormal = prevNormal + nextNormal;
    if (joinNormal.x != 0 || joinNormal.y != 0) joinNormal = unit(joinNormal);
    // Cosine of half the turn; a right angle gives 0.7071 and a miter length of 1.414.
    float cosHalf = joinNormal.x * nextNormal.x + joinNormal.y * nextNormal.y;
    // The cosine of half a turn is never below 0; rounding near a reversal can make it
    // so (down to a negative subnormal whose inverse is minus infinity): that is a reversal.
    float miterLength = cosHalf > 0 ? 1.0f / cosHalf : std::numeric_limits<float>::infinity();
    bool sharp = cosHalf < 0.7933533f;

    float back = length(p - prevPoint);
    // The strip starts at the first corner, so no pair goes before it; likewise none follows the
    // closing corner.
    if (sharp && i > f && back > 10.0f) {
      addLineStripVertexPair(p - (p - prevPoint) * (5.0f / back), prevNormal, positions, extrusions, 0, 0);
    }

    enum { kNone, kMiter, kBevel, kFlipped } construction = kNone;
    auto bevelRule = [&]() {
      if (miterLength < miterLimit) return kMiter;
      if (miterLength > 2.0f) return kFlipped;
      return kBevel;
    };
    switch (joinKind) {
      case kLineJoinMiter:
        // Above 2 bevelRule gives kFlipped, so this kind does not reach kBevel.
        construction = miterLength <= miterLimit ? kMiter : bevelRule();
        break;
      case kLineJoinRound:
        construction = bevelRule();
        break;
      case kLineJoinBevel:
        construction = kFlipped;
        break;
      default:
        break;
    }
    bool turnsLeft = prevNormal.x * nextNormal.y - prevNormal.y * nextNormal.x > 0;
    switch (construction) {
      case kMiter:
        addLineStripVertexPair(p, joinNormal * miterLength, positions, extrusions, 0, 0);
        break;
      case kBevel: {
        // Tangent of half the turn. For a right-angle left turn it is -1: normals (0, 1) and (-1,
        // 0) both shift to (-1, 1), one shared inner point, while the outer points stay apart.
        float offset = -std::sqrt(miterLength * miterLength - 1.0f);
        float a = turnsLeft ? offset : 0.0f;
        float b = turnsLeft ? 0.0f : offset;
        if (!first) addLineStripVertexPair(p, prevNormal, positions, extrusions, a, b);
        addLineStripVertexPair(p, nextNormal, positions, extrusions, -a, -b);
        break;
      }
      case kFlipped: {
        V2 e;
        // At a full reversal the formula below would multiply infinity by zero.
        if (miterLength > 100.0f) {
          e = -nextNormal;
        } else {
          // Equals 1 / sine of half the turn, the distance to where one leg's left edge crosses
          // the other's right edge.
          float scale = miterLength * length(prevNormal + nextNormal) / length(prevNormal - nextNormal);
          e = perp(joinNormal) * (scale * (turnsLeft ? -1.0f : 1.0f));
        }
        addLineStripVertexPair(p, e, positions, extrusions, 0, 0);
        addLineStripVertexPair(p, -e, positions, extrusions, 0, 0);
        break;
      }
      case kNone:
        break;
    }

    float ahead = length(next - p);
    if (sharp && i + 1 < n && ahead > 10.0f) {
      V2 q = p + (next - p) * (5.0f / ahead);
      addLineStripVertexPair(q, nextNormal, positions, extrusions, 0, 0);
      prevPoint = q;
    } else {
      prevPoint = p;
    }
    first = false;
  }
  return true;
}

}  // namespace qel
