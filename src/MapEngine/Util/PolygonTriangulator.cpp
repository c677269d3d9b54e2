#include "MapEngine/Util/PolygonTriangulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Log.h"
#include "earcut/earcut.hpp"

namespace qel {
namespace earcut_util {

template <>
struct nth<0, Vector2<float>> {
  static float get(const Vector2<float>& p) { return p.x; }
};
template <>
struct nth<1, Vector2<float>> {
  static float get(const Vector2<float>& p) { return p.y; }
};

}  // namespace earcut_util

namespace {

using Point = Vector2<float>;

// Scratch lists grown past this by one large polygon are given back afterwards.
constexpr std::size_t kKeepScratchPoints = 4096;

// Rings of up to this many points (an outline alone, or an outline with one hole)
// are first tried on the direct paths below, which work on the float points in place.
constexpr uint32_t kDirectRingPoints = 64;

// Twice the signed area of p, q, r, computed as the ear clipper does (doubles from
// the float coordinates), so that both agree on every turn.
inline double orient(const Point& p, const Point& q, const Point& r) {
  return (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x);
}
inline bool samePos(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// A ring reduced to its corners: repeated points, points where it runs straight on and
// tips of zero-width spikes are dropped (none of them changes the area the ring
// encloses). Indices into the polygon's points.
struct Corners {
  uint16_t idx[kDirectRingPoints];
  uint32_t n = 0;
};

// False when the ring is too long, has a non-finite point or keeps fewer than three
// corners; the general triangulator then decides.
bool reduceRing(const Point* pts, uint32_t begin, uint32_t end, Corners& c) {
  if (end - begin > kDirectRingPoints) return false;
  uint16_t* idx = c.idx;
  uint32_t n = 0;
  for (uint32_t i = begin; i < end; ++i) {
    const Point& p = pts[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    for (;;) {
      if (n > 0 && samePos(pts[idx[n - 1]], p)) break;
      if (n >= 2 && orient(pts[idx[n - 2]], pts[idx[n - 1]], p) == 0) {
        --n;
        continue;
      }
      idx[n++] = static_cast<uint16_t>(i);
      break;
    }
  }
  // The same checks across the ring's end (usually its closing point).
  uint32_t s = 0;
  while (n - s >= 3) {
    if (samePos(pts[idx[n - 1]], pts[idx[s]]) || orient(pts[idx[n - 2]], pts[idx[n - 1]], pts[idx[s]]) == 0) {
      --n;
    } else if (orient(pts[idx[n - 1]], pts[idx[s]], pts[idx[s + 1]]) == 0) {
      ++s;
    } else {
      break;
    }
  }
  if (n - s < 3) return false;
  if (s > 0) std::copy(idx + s, idx + n, idx);
  c.n = n - s;
  return true;
}

// True when the corners turn the same way at every point and wind once around (their
// edges change x-direction exactly twice): a strictly convex, simple ring. Reorders
// them counter-clockwise.
bool makeConvexCounterClockwise(const Point* pts, Corners& c) {
  const uint32_t n = c.n;
  const uint16_t* idx = c.idx;
  const bool clockwise = orient(pts[idx[n - 1]], pts[idx[0]], pts[idx[1]]) < 0;
  int xTurns = 0;
  double firstDx = 0, lastDx = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Point& p = pts[idx[i == 0 ? n - 1 : i - 1]];
    const Point& q = pts[idx[i]];
    const Point& r = pts[idx[i + 1 == n ? 0 : i + 1]];
    const double o = orient(p, q, r);
    if (clockwise ? !(o < 0) : !(o > 0)) return false;
    const double dx = double(r.x) - q.x;
    if (dx != 0) {
      if (lastDx == 0) {
        firstDx = dx;
      } else if ((dx > 0) != (lastDx > 0)) {
        ++xTurns;
      }
      lastDx = dx;
    }
  }
  if (firstDx != 0 && (firstDx > 0) != (lastDx > 0)) ++xTurns;
  if (xTurns != 2) return false;
  if (clockwise) std::reverse(c.idx, c.idx + n);
  return true;
}

// The common case in one pass: the ring as stored (with or without its closing point)
// is already strictly convex and simple, with no repeated or straight-on points. Fills
// the corners counter-clockwise.
bool convexAsStored(const Point* pts, uint32_t begin, uint32_t end, Corners& c) {
  uint32_t n = end - begin;
  if (n >= 2 && samePos(pts[begin], pts[end - 1])) --n;
  if (n < 3 || n > kDirectRingPoints) return false;
  const Point* r = pts + begin;
  // Each corner's turn, from the edge coming in to the edge going out. The x-direction
  // of the ring's last edge that has one seeds the count of direction changes.
  double inX = double(r[0].x) - r[n - 1].x;
  bool lastRight = inX > 0;
  for (uint32_t i = n - 1; inX == 0 && i > 0; --i) {
    const double dx = double(r[i].x) - r[i - 1].x;
    if (dx != 0) {
      lastRight = dx > 0;
      break;
    }
  }
  bool allLeft = true, allRight = true;
  int xTurns = 0;
#if defined(__SSE2__)
  // A point as a pair of doubles, converted in one step; the turn is the same product
  // difference as in orient, lane by lane.
  auto load = [](const Point& p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p))));
  };
  __m128d q = load(r[0]);
  __m128d in = _mm_sub_pd(q, load(r[n - 1]));
  __m128d sums = _mm_setzero_pd();  // not finite when any coordinate is not
  auto corner = [&](const Point& next) {
    const __m128d nq = load(next);
    sums = _mm_add_pd(sums, nq);
    const __m128d out = _mm_sub_pd(nq, q);
    const __m128d products = _mm_mul_pd(in, _mm_shuffle_pd(out, out, 1));  // inX * outY, inY * outX
    const double turn = _mm_cvtsd_f64(_mm_sub_sd(products, _mm_unpackhi_pd(products, products)));
    const double outX = _mm_cvtsd_f64(out);
    in = out, q = nq;
#else
  double qx = r[0].x, qy = r[0].y;
  double inY = qy - r[n - 1].y;
  double sum = 0;  // not finite when any coordinate is not
  auto corner = [&](const Point& next) {
    const double nx = next.x, ny = next.y;
    sum += nx + ny;
    const double outX = nx - qx, outY = ny - qy;
    const double turn = inX * outY - inY * outX;
    inX = outX, inY = outY, qx = nx, qy = ny;
#endif
    allLeft &= turn > 0;
    allRight &= turn < 0;
    if (outX != 0) {
      const bool right = outX > 0;
      xTurns += right != lastRight;
      lastRight = right;
    }
  };
  for (uint32_t i = 1; i < n; ++i) corner(r[i]);
  corner(r[0]);
#if defined(__SSE2__)
  const double sum = _mm_cvtsd_f64(_mm_add_sd(sums, _mm_unpackhi_pd(sums, sums)));
#endif
  if (!(allLeft || allRight) || xTurns != 2 || !std::isfinite(sum)) return false;
  c.n = n;
  if (allLeft) {
    for (uint32_t i = 0; i < n; ++i) c.idx[i] = static_cast<uint16_t>(begin + i);
  } else {
    for (uint32_t i = 0; i < n; ++i) c.idx[i] = static_cast<uint16_t>(begin + n - 1 - i);
  }
  return true;
}

// A strictly convex ring as corners counter-clockwise, or false.
bool convexRing(const Point* pts, uint32_t begin, uint32_t end, Corners& c) {
  return convexAsStored(pts, begin, end, c) ||
         (reduceRing(pts, begin, end, c) && makeConvexCounterClockwise(pts, c));
}

// A strictly convex counter-clockwise ring, fanned from its first corner: every
// triangle is counter-clockwise and together they cover the ring exactly. False (and
// nothing appended) when a triangle rounds to no area, as it can where coordinates of
// very different sizes meet although every corner turns left.
bool fan(const Point* pts, const Corners& c, std::vector<uint16_t>& out) {
  const std::size_t base = out.size();
  out.resize(base + 3 * std::size_t(c.n - 2));
  uint16_t* o = out.data() + base;
  // The turn at the apex from each corner to the next, as orient computes it.
  const double ax = pts[c.idx[0]].x, ay = pts[c.idx[0]].y;
  double inX = pts[c.idx[1]].x - ax, inY = pts[c.idx[1]].y - ay;
  bool allLeft = true;
  for (uint32_t i = 1; i + 1 < c.n; ++i, o += 3) {
    o[0] = c.idx[0];
    o[1] = c.idx[i];
    o[2] = c.idx[i + 1];
    const double outX = pts[c.idx[i + 1]].x - ax, outY = pts[c.idx[i + 1]].y - ay;
    allLeft &= inX * outY - inY * outX > 0;
    inX = outX, inY = outY;
  }
  if (!allLeft) out.resize(base);
  return allLeft;
}

// A strictly convex outline around a strictly convex hole (both counter-clockwise),
// triangulated as one strip around the hole: each triangle takes the next outline edge
// or the next hole edge, in the order of their corners' directions from the hole's
// centre, and the strip closes where it started. False (and nothing appended) when a
// triangle would not turn counter-clockwise.
//
// Why that check suffices: the triangles' edges add up to the outline plus the hole
// walked backwards (each joining side is walked once each way), so the number of
// triangles over any point is the outline's winding number there minus the hole's.
// Both rings are convex, so that is 1 in the outline outside the hole, 0 outside the
// outline and -1 on any part of the hole outside the outline. Counter-clockwise
// triangles count only positively, so none can be -1 anywhere: the hole lies in the
// outline and the triangles cover the ring between them exactly once.
bool strip(const Point* pts, const Corners& outer, const Corners& hole, std::vector<uint16_t>& out) {
  const uint32_t m = outer.n, k = hole.n;
  double cx = 0, cy = 0;
  for (uint32_t j = 0; j < k; ++j) {
    cx += pts[hole.idx[j]].x;
    cy += pts[hole.idx[j]].y;
  }
  cx /= k;
  cy /= k;
  auto cross = [&](const Point& a, const Point& b) {
    return (double(a.x) - cx) * (double(b.y) - cy) - (double(a.y) - cy) * (double(b.x) - cx);
  };
  // The hole corner whose direction is last at or before the outline's first corner's.
  const Point& o0 = pts[outer.idx[0]];
  uint32_t s = k;
  for (uint32_t j = 0; j < k; ++j) {
    const Point& a = pts[hole.idx[j]];
    const Point& b = pts[hole.idx[j + 1 == k ? 0 : j + 1]];
    if (cross(a, o0) >= 0 && cross(o0, b) > 0) {
      s = j;
      break;
    }
  }
  if (s == k) return false;

  const std::size_t base = out.size();
  out.resize(base + 3 * std::size_t(m + k));
  uint16_t* o = out.data() + base;
  uint32_t i = 0, j = 0;  // outline edges and hole edges taken
  uint16_t io = outer.idx[0], ih = hole.idx[s];
  while (i < m || j < k) {
    const uint32_t oi = i + 1 >= m ? i + 1 - m : i + 1;
    // s + j + 1 reaches 2k once the hole is done (j == k) when s == k - 1.
    uint32_t hj = s + j + 1;
    if (hj >= k) hj -= k;
    if (hj >= k) hj -= k;
    const uint16_t nextO = outer.idx[oi];
    const uint16_t nextH = hole.idx[hj];
    // The edge whose next corner comes first around the hole's centre, unless its
    // triangle does not turn counter-clockwise and the other one does.
    bool takeHole = i == m || (j < k && cross(pts[nextO], pts[nextH]) < 0);
    if (!(orient(pts[io], takeHole ? pts[nextH] : pts[nextO], pts[ih]) > 0)) {
      takeHole = !takeHole;
      if ((takeHole ? j == k : i == m) || !(orient(pts[io], takeHole ? pts[nextH] : pts[nextO], pts[ih]) > 0)) {
        out.resize(base);
        return false;
      }
    }
    o[0] = io;
    if (takeHole) {
      o[1] = nextH;
      o[2] = ih;
      ih = nextH;
      ++j;
    } else {
      o[1] = nextO;
      o[2] = ih;
      io = nextO;
      ++i;
    }
    o += 3;
  }
  return true;
}

// The direct paths; false when the polygon needs the general triangulator.
bool triangulateDirect(const Point* pts, const std::vector<uint32_t>& ringEnds, std::vector<uint16_t>& out) {
  if (ringEnds.size() > 2) return false;
  Corners outer;
  if (!convexRing(pts, 0, ringEnds[0], outer)) return false;
  if (ringEnds.size() == 1) return fan(pts, outer, out);
  Corners hole;
  if (!convexRing(pts, ringEnds[0], ringEnds[1], hole)) return false;
  return strip(pts, outer, hole, out);
}

}  // namespace

std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings) {
  if (rings.empty()) return {};
  std::vector<Point> points;
  std::vector<uint32_t> ends;
  ends.reserve(rings.size());
  std::size_t total = 0;
  for (const auto& ring : rings) total += ring.size();
  points.reserve(total);
  for (const auto& ring : rings) {
    points.insert(points.end(), ring.begin(), ring.end());
    ends.push_back(static_cast<uint32_t>(points.size()));
  }
  std::vector<uint16_t> out;
  appendPolygonTriangles(points.data(), ends, out);
  return out;
}

std::vector<uint16_t> triangulatePolygonBySweep(const std::vector<std::vector<Vector2<float>>>& rings) {
  std::vector<double> xy;
  std::vector<uint32_t> ends;
  for (const auto& ring : rings) {
    for (const auto& p : ring) {
      xy.push_back(p.x);
      xy.push_back(p.y);
    }
    ends.push_back(static_cast<uint32_t>(xy.size() / 2));
  }
  const std::vector<uint32_t> tri = earcut_detail::triangulateRingsBySweep(xy, ends);
  return std::vector<uint16_t>(tri.begin(), tri.end());
}

std::size_t appendPolygonTriangles(const Vector2<float>* points, const std::vector<uint32_t>& ringEnds,
                                   std::vector<uint16_t>& out, TriangulationBudget* budget) {
  if (ringEnds.empty()) return 0;
  const std::size_t total = ringEnds.back();
  if (total == 0 || total - 1 > std::numeric_limits<uint16_t>::max()) return 0;
  const std::size_t base = out.size();
  if (ringEnds.back() <= 2 * kDirectRingPoints && triangulateDirect(points, ringEnds, out)) return out.size() - base;

  thread_local std::vector<double> xy;
  thread_local std::vector<uint32_t> triangles;
  triangles.clear();
  xy.resize(total * 2);
  double* d = xy.data();
  for (std::size_t i = 0; i < total; ++i) {
    const float x = points[i].x, y = points[i].y;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    d[2 * i] = x;
    d[2 * i + 1] = y;
  }
  if (!earcut_detail::triangulateRingsAppend(xy, ringEnds, triangles, budget ? &budget->steps : nullptr)) {
    logError("PolygonTriangulator", "polygon of %zu points in %zu rings %s: triangulation stopped, part of it left out",
             total, ringEnds.size(),
             earcut_detail::lastTriangulationStats().crossing
                 ? "crosses itself"
                 : "touches itself or its holes too often for its work budget");
  }
  const std::size_t added = triangles.size();
  out.resize(base + added);
  for (std::size_t i = 0; i < added; ++i) out[base + i] = static_cast<uint16_t>(triangles[i]);
  if (xy.capacity() > kKeepScratchPoints * 2) {
    std::vector<double>().swap(xy);
    std::vector<uint32_t>().swap(triangles);
  }
  return added;
}

}  // namespace qel
