/*
 * Builds index meshes on the CPU and thins polylines. Fills go through gpc, whose triangle strips
 * are rewritten as one triangle list. Both polyline builders share walkOutline, which picks the
 * points to use, computes each join and hands the vertices of every step to a callback; the
 * callback turns them into indices. Step numbers and vertex order are therefore a contract between
 * the walk and both callbacks. Finished buffers go to the caller only after the whole walk
 * succeeds, so a failed polyline build leaves its outputs unwritten. Thinning stands apart and
 * only collects point indices.
 */
#include "MapEngine/Util/MeshBuilder.h"

#include <cmath>
#include <cstdlib>

#include "MapEngine/Util/SimpleBuffer.h"
#include "base/Log.h"
#include "gpc/gpc.h"

namespace qel {
namespace {

const char* kTag = "MeshBuilder";
constexpr int64_t kMaxU16 = 65535;

using V2 = Vector2<float>;

// A zero vector stays zero, so equal points give no direction instead of a division by zero.
V2 unit(const V2& v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y);
  return len > 0 ? V2(v.x / len, v.y / len) : V2(0, 0);
}

V2 leftNormal(const V2& d) { return V2(-d.y, d.x); }

// Next point after c at more than the minimum distance, or the farthest of the later
// ones; -1 when there is none.
int nextPoint(const V2* p, int count, int c, float minSq) {
  // Without a minimum the direct neighbour is taken, even when it repeats c.
  if (minSq == 0) return c + 1 < count ? c + 1 : -1;
  int best = -1;
  float bestSq = 0;
  for (int j = c + 1; j < count; ++j) {
    V2 d = p[j] - p[c];
    float sq = d.x * d.x + d.y * d.y;
    if (sq > minSq) return j;
    if (sq > bestSq) {
      bestSq = sq;
      best = j;
    }
  }
  // Reached when no later point is far enough: the farthest one keeps the tail of the line from
  // being cut off. Later points that all equal c leave -1.
  return best;
}

// Intersection of segments a0-a1 and b0-b1 (ends included); X on segment a.
bool intersect(const V2& a0, const V2& a1, const V2& b0, const V2& b1, V2* x) {
  V2 r = a1 - a0, s = b1 - b0;
  float det = r.x * s.y - r.y * s.x;
  // Parallel segments, and segments without length, have no single crossing and count as not
  // meeting.
  if (det == 0) return false;
  V2 q = b0 - a0;
  float t = (q.x * s.y - q.y * s.x) / det;
  float u = (q.x * r.y - q.y * r.x) / det;
  if (t < 0 || t > 1 || u < 0 || u > 1) return false;
  *x = a0 + r * t;
  return true;
}

enum JoinKind { kJoinA, kJoinB, kJoinC, kJoinD };

// Corner points around one polyline point: l1 and r1 are the left and right edge where the first
// segment ends, l2 and r2 where the second begins, lb and rb lie on the normal of the averaged
// direction, b lies half a width behind the second segment's start. The crossing x is set only for
// kinds a and b.
struct Join {
  JoinKind kind;
  V2 l1, r1, l2, r2, lb, rb, b, x;
};

// Kind a is a right turn and kind b a left turn (y up) whose inner edges cross. With half 1,
// (0,0), (10,0), (10,-10) turns right: the inner edges y = -1 and x = 9 cross at x = (9,-1), and
// the outer side runs (10,1), about (10.7,0.7), (11,0).
Join computeJoin(const V2& prev, const V2& cur, const V2& next, float half) {
  Join j{};
  V2 v1 = cur - prev, v2 = next - cur;
  V2 d1 = unit(v1), d2 = unit(v2);
  float cross = v1.x * v2.y - v1.y * v2.x;
  V2 n1 = leftNormal(d1) * half, n2 = leftNormal(d2) * half;
  j.l1 = cur + n1;
  j.r1 = cur - n1;
  j.l2 = cur + n2;
  j.r2 = cur - n2;
  // For an exact reversal the sum is zero and lb and rb fall on cur; such a point becomes kind c,
  // which uses neither.
  V2 s = unit(d1 + d2);
  j.lb = cur + leftNormal(s) * half;
  j.rb = cur - leftNormal(s) * half;
  j.b = cur - d2 * half;
  if (cross < 0 && intersect(prev - n1, j.r1, j.r2, next - n2, &j.x)) {
    j.kind = kJoinA;
  } else if (cross > 0 && intersect(prev + n1, j.l1, j.l2, next + n2, &j.x)) {
    j.kind = kJoinB;
  } else if (d2.x != d1.x || d2.y != d1.y) {
    // The direction changes but the inner edges do not cross, as with segments short for the width
    // or a line doubling back. The first ribbon then ends here and a new one starts.
    j.kind = kJoinC;
  } else {
    j.kind = kJoinD;
  }
  return j;
}

template <typename T>
bool handOver(SimpleBuffer<T>& buf, T** out, uint16_t* outCount) {
  // The count is read before release gives the array away.
  if (outCount) *outCount = static_cast<uint16_t>(buf.count);
  if (out) {
    *out = buf.release();
  }
  return true;
}

// Walks the outline, calling emit(vertices, n, step kind) with step kinds:
// 0 start, 1..4 joins a..d, 5 end. Returns false when the first point has no next point.
template <typename Emit>
bool walkOutline(const V2* p, int count, float width, float minDistance, bool triangleOrder, Emit emit) {
  float half = width / 2;
  float minSq = minDistance * minDistance;
  int n = nextPoint(p, count, 0, minSq);
  if (n < 0) return false;
  V2 d = unit(p[n] - p[0]);
  // Moved back by half a width, which makes the square end; the last pair is moved forward
  // likewise.
  V2 start[2] = {p[0] - d * half + leftNormal(d) * half, p[0] - d * half - leftNormal(d) * half};
  if (!emit(start, 2, 0)) return false;
  int prev = 0, cur = n;
  while (cur != count - 1) {
    int next = nextPoint(p, count, cur, minSq);
    // The remaining points all repeat cur, so the line ends at cur.
    if (next < 0) break;
    Join j = computeJoin(p[prev], p[cur], p[next], half);
    bool ok = true;
    switch (j.kind) {
      case kJoinA: {
        V2 v[4] = {j.l1, j.x, j.lb, j.l2};
        ok = emit(v, 4, 1);
        break;
      }
      case kJoinB: {
        V2 v[4] = {j.x, j.r1, j.rb, j.r2};
        ok = emit(v, 4, 2);
        break;
      }
      case kJoinC: {
        // Same five points, but the last two are swapped: each callback addresses them by
        // position, so these orders must match its index tables.
        V2 strip[5] = {j.l1, j.r1, j.b, j.r2, j.l2};
        V2 tri[5] = {j.l1, j.r1, j.b, j.l2, j.r2};
        ok = emit(triangleOrder ? tri : strip, 5, 3);
        break;
      }
      case kJoinD: {
        V2 v[2] = {j.l1, j.r1};
        ok = emit(v, 2, 4);
        break;
      }
    }
    if (!ok) return false;
    prev = cur;
    cur = next;
  }
  d = unit(p[cur] - p[prev]);
  V2 end[2] = {p[cur] + d * half + leftNormal(d) * half, p[cur] + d * half - leftNormal(d) * half};
  return emit(end, 2, 5);
}

}  // namespace

bool buildPolygonFillMesh(const Vector2<float>* points, int ringCount, const uint16_t* ringSizes,
                          Vector2<float>** outVertices, uint16_t* outVertexCount, uint16_t** outIndices,
                          uint16_t* outIndexCount) {
  *outVertices = nullptr;
  *outIndices = nullptr;
  *outVertexCount = 0;
  *outIndexCount = 0;
  // No input is an empty mesh, not a failure.
  if (ringCount <= 0 || !points || !ringSizes) return true;

  gpc_polygon polygon{};
  polygon.num_contours = ringCount;
  polygon.hole = static_cast<int*>(std::calloc(static_cast<size_t>(ringCount), sizeof(int)));
  polygon.contour = static_cast<gpc_vertex_list*>(std::calloc(static_cast<size_t>(ringCount), sizeof(gpc_vertex_list)));
  if (!polygon.hole || !polygon.contour) {
    gpc_free_polygon(&polygon);
    return false;
  }
  size_t offset = 0;
  for (int i = 0; i < ringCount; ++i) {
    gpc_vertex_list& c = polygon.contour[i];
    c.num_vertices = ringSizes[i];
    // An empty ring still asks for one vertex, since malloc of zero bytes may return null and look
    // like a failure.
    c.vertex = static_cast<gpc_vertex*>(std::malloc(sizeof(gpc_vertex) * (ringSizes[i] ? ringSizes[i] : 1)));
    if (!c.vertex) {
      c.num_vertices = 0;
      continue;
    }
    for (int k = 0; k < ringSizes[i]; ++k) {
      c.vertex[k].x = points[offset + k].x;
      c.vertex[k].y = points[offset + k].y;
    }
    offset += ringSizes[i];
  }

  gpc_tristrip strips{};
  gpc_polygon_to_tristrip(&polygon, &strips);

  // Totals in 64 bits: the 16-bit outputs must not wrap.
  int64_t total = 0, indexTotal = 0;
  for (int s = 0; s < strips.num_strips; ++s) {
    total += strips.strip[s].num_vertices;
    // A strip of n vertices holds n - 2 triangles: 5 vertices give 9 indices. Shorter strips add
    // vertices but no indices.
    if (strips.strip[s].num_vertices >= 3) indexTotal += 3 * (strips.strip[s].num_vertices - 2);
  }
  bool ok = total <= kMaxU16 && indexTotal <= kMaxU16;
  if (!ok) {
    logError(kTag, "polygon fill needs %lld vertices and %lld indices, more than 16-bit indices allow",
             static_cast<long long>(total), static_cast<long long>(indexTotal));
  } else if (total > 0) {
    // The count for one single strip, which is an upper bound for several: two strips of 4
    // vertices get room for 18 indices and write 12.
    int64_t indexRoom = 3 * total - 6;
    if (indexRoom < indexTotal) indexRoom = indexTotal;
    Vector2<float>* vertices = static_cast<Vector2<float>*>(std::malloc(sizeof(Vector2<float>) * total));
    uint16_t* indices = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * (indexRoom > 0 ? indexRoom : 1)));
    if (!vertices || !indices) {
      std::free(vertices);
      std::free(indices);
      ok = false;
    } else {
      int v = 0, written = 0;
      for (int s = 0; s < strips.num_strips; ++s) {
        const gpc_vertex_list& strip = strips.strip[s];
        for (int k = 0; k < strip.num_vertices; ++k, ++v) {
          vertices[v] = Vector2<float>(static_cast<float>(strip.vertex[k].x), static_cast<float>(strip.vertex[k].y));
          if (k < strip.num_vertices - 2) {
            uint16_t a = static_cast<uint16_t>(v);
            indices[written++] = a;
            // Triangles in a strip alternate in winding, so every odd one swaps its last two
            // corners. The parity follows k, which restarts with each strip, while v runs on: a
            // strip of 4 starting at vertex 10 gives (10,11,12) and (11,13,12).
            indices[written++] = static_cast<uint16_t>(k % 2 == 0 ? v + 1 : v + 2);
            indices[written++] = static_cast<uint16_t>(k % 2 == 0 ? v + 2 : v + 1);
          }
        }
      }
      *outVertices = vertices;
      *outIndices = indices;
      *outVertexCount = static_cast<uint16_t>(total);
      *outIndexCount = static_cast<uint16_t>(written);
    }
  }

  // Each contour array is freed here and cleared, so the polygon release skips it.
  for (int i = 0; i < ringCount; ++i) {
    std::free(polygon.contour[i].vertex);
    polygon.contour[i].vertex = nullptr;
  }
  gpc_free_polygon(&polygon);
  gpc_free_tristrip(&strips);
  return ok;
}

bool buildPolylineStripMesh(const Vector2<float>* points, uint16_t count, Vector2<float>** outVertices,
                            uint16_t* outVertexCount, uint16_t** outIndices, uint16_t* outIndexCount, float width,
                            float minDistance) {
  if (count < 2 || !points) return false;
  // Sized for joins of kind a or b: three points take 2 + 4 + 2 = 8 vertices and 2 + 6 + 2 = 10
  // indices. Kind c needs 5 and 8 per join.
  SimpleBuffer<V2> vertices(4 * (count - 1), 128);
  SimpleBuffer<uint16_t> indices(6 * count - 8, 128);
  auto emit = [&](const V2* v, int n, int step) {
    int64_t w = vertices.count;
    // Strip indices per step, relative to its first vertex. Each row has an even length and ends
    // with a left and a right vertex, from which the next segment continues. Rows a and b return
    // to the inner crossing after each outer point, fanning around it; row c repeats vertices so
    // that flat triangles separate the old ribbon from the new one.
    static const int kPattern[6][8] = {
        {0, 1}, {0, 1, 2, 1, 3, 1}, {0, 1, 0, 2, 0, 3}, {0, 1, 1, 2, 2, 3, 4, 3}, {0, 1}, {0, 1}};
    static const int kPatternSize[6] = {2, 6, 6, 8, 2, 2};
    if (w + n > kMaxU16 + 1 || indices.count + kPatternSize[step] > kMaxU16) return false;
    if (vertices.append(v, n) < 0) return false;
    for (int i = 0; i < kPatternSize[step]; ++i) {
      uint16_t idx = static_cast<uint16_t>(w + kPattern[step][i]);
      if (indices.append(idx) < 0) return false;
    }
    return true;
  };
  if (!walkOutline(points, count, width, minDistance, false, emit)) return false;
  handOver(vertices, outVertices, outVertexCount);
  handOver(indices, outIndices, outIndexCount);
  return true;
}

bool buildPolylineTriangleMesh(const Vector3<float>* points, uint16_t count, Vector3<float>** outVertices,
                               uint16_t* outVertexCount, uint16_t** outIndices, uint16_t* outIndexCount,
                               float width, float minDistance) {
  if (count < 2 || !points) return false;
  std::vector<V2> flat(count);
  for (int i = 0; i < count; ++i) flat[i] = V2(points[i].x, points[i].y);
  SimpleBuffer<Vector3<float>> vertices(4 * (count - 1), 128);
  SimpleBuffer<uint16_t> indices(12 * count - 18, 128);
  // Left and right vertex of the last cross-section, carried from step to step; the start step
  // only sets them.
  int pL = 0, pR = 0;
  auto emit = [&](const V2* v, int n, int step) {
    int64_t w = vertices.count;
    // A step adds at most 12 indices, so 12 is tested whatever the step.
    if (w + n > kMaxU16 + 1 || indices.count + 12 > kMaxU16) return false;
    for (int i = 0; i < n; ++i) {
      if (vertices.append(Vector3<float>(v[i].x, v[i].y, 0.0f)) < 0) return false;
    }
    int W = static_cast<int>(w);
    int tri[12];
    int t = 0;
    auto add = [&](int a, int b, int c) {
      tri[t++] = a;
      tri[t++] = b;
      tri[t++] = c;
    };
    switch (step) {
      case 0:  // start: left, right
        pL = W;
        pR = W + 1;
        break;
      case 1:  // a: L1, X, LB, L2
        // Two triangles fill the segment up to the join, two more the outer corner. With pL 0, pR
        // 1 and W 2 these are (0,1,2), (2,1,3), (2,3,4), (4,3,5), and the next segment starts from
        // 5 and 3. All steps keep this winding.
        add(pL, pR, W);
        add(W, pR, W + 1);
        add(W, W + 1, W + 2);
        add(W + 2, W + 1, W + 3);
        pL = W + 3;
        pR = W + 1;
        break;
      case 2:  // b: X, R1, RB, R2
        add(pL, pR, W);
        add(W, pR, W + 1);
        add(W, W + 1, W + 2);
        add(W, W + 2, W + 3);
        pL = W;
        pR = W + 3;
        break;
      case 3:  // c: L1, R1, B, L2, R2
        add(W, pL, W + 1);
        add(W + 1, pL, pR);
        // The piece between the ribbons, reaching back to B; the next segment starts from L2 and
        // R2.
        add(W + 3, W + 2, W + 4);
        pL = W + 3;
        pR = W + 4;
        break;
      default:  // d and end: left, right
        add(pL, pR, W);
        add(W, pR, W + 1);
        pL = W;
        pR = W + 1;
        break;
    }
    for (int i = 0; i < t; ++i) {
      if (indices.append(static_cast<uint16_t>(tri[i])) < 0) return false;
    }
    return true;
  };
  if (!walkOutline(flat.data(), count, width, minDistance, true, emit)) return false;
  handOver(vertices, outVertices, outVertexCount);
  handOver(indices, outIndices, outIndexCount);
  return true;
}

// Handles the left part by recursion and the right part by looping. The end points themselves are
// not added to kept; that is up to the caller.
bool subdividePolyline(const std::vector<Vector2<float>>& points, short first, short last, std::set<short>& kept,
                       float tolerance) {
  if (first < 0 || last < 0 || first >= last || static_cast<size_t>(last) >= points.size()) return true;
  while (true) {
    const V2& a = points[first];
    const V2& b = points[last];
    if (a == b) return true;
    V2 d = unit(a - b);
    float best = -1;
    short m = -1;
    for (short i = static_cast<short>(first + 1); i < last; ++i) {
      V2 w = points[i] - a;
      float along = w.x * d.x + w.y * d.y;
      // Distance to the endless line through a and b, not to the segment. For (0,0), (5,3),
      // (10,0), along is -5 and off is (0,3), so the middle point is kept at any tolerance below
      // 3.
      V2 off = w - d * along;
      float dist = std::sqrt(off.x * off.x + off.y * off.y);
      if (dist > best) {
        best = dist;
        m = i;
      }
    }
    // Stops when no point lies between the ends or the farthest is within tolerance; a distance
    // equal to the tolerance is dropped.
    if (m < 0 || !(best > tolerance)) return true;
    kept.insert(m);
    if (m != first) subdividePolyline(points, first, m, kept, tolerance);
    if (m == last) return true;
    first = m;
  }
}

}  // namespace qel
