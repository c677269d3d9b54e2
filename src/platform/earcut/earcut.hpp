// Our own polygon triangulator: ear clipping of one outline with holes, returning
// triangle indices into the concatenated ring points (no new vertices); what the ear
// search does not finish within a small budget is finished by a sweep that cuts it into
// monotone pieces, in time O(n log n). Holes are
// bridged into the outline (also where they touch it or each other), repeated and
// collinear points are dropped unless a triangle ends there, and rings that touch
// themselves are split where they touch. Rings of either winding are accepted;
// non-finite coordinates, or more points than the index type can address, give an
// empty result. Triangles are counter-clockwise (y up), never degenerate, and meet
// edge to edge: no corner of one lies inside an edge of another.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {
namespace earcut_util {

// Coordinate access; specialise for other point types.
template <std::size_t I, typename T>
struct nth;

template <std::size_t I, typename T>
struct nth<I, std::array<T, 2>> {
  static T get(const std::array<T, 2>& p) { return std::get<I>(p); }
};

template <typename T>
struct nth<0, std::pair<T, T>> {
  static T get(const std::pair<T, T>& p) { return p.first; }
};
template <typename T>
struct nth<1, std::pair<T, T>> {
  static T get(const std::pair<T, T>& p) { return p.second; }
};

}  // namespace earcut_util

namespace earcut_detail {

// xy holds 2 doubles per point; ringEnds the end (exclusive, in points) of each ring,
// the first ring being the outline.
std::vector<uint32_t> triangulateRings(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds);
// The same, appending the indices to out. Working memory is kept per thread between
// calls, so small polygons triangulate without allocating. The ear search has a budget
// of work that grows as n log n in the point count (no more than *sharedSteps, the steps
// left to the whole input, when given; the steps spent are taken from it); what it has
// not finished then is finished by a sweep of bounded time. False when part of the
// polygon was left out: a ring that crosses itself (or another) so much that neither
// finished it, or holes left unbridged when the search for their bridges spent the
// budget. The triangles found are appended.
bool triangulateRingsAppend(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds,
                            std::vector<uint32_t>& out, long long* sharedSteps = nullptr);
// Triangulates by the sweep alone (no ear search after bridging the holes): time
// O(n log n) on any input; rings that cross themselves are left out.
std::vector<uint32_t> triangulateRingsBySweep(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds);
// Triangulates by the ear search alone, without a budget (a reference for comparisons:
// its time is quadratic or worse on some rings).
std::vector<uint32_t> triangulateRingsByEars(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds);

// What the last triangulateRings call on this thread cost: its steps (node visits and
// edge tests), whether part of it was left out, and whether that was because a ring
// crosses itself (or another); otherwise holes could not be bridged or a ring touches
// itself too often within the budget.
struct Stats {
  long long steps = 0;
  bool stopped = false;
  bool crossing = false;
};
Stats lastTriangulationStats();
// The steps of every triangulation on this thread so far.
long long stepsOnThisThread();

}  // namespace earcut_detail

template <typename N = uint32_t, typename Polygon>
std::vector<N> earcut(const Polygon& polygon) {
  std::vector<double> xy;
  std::vector<uint32_t> ends;
  std::size_t total = 0;
  for (const auto& ring : polygon) total += ring.size();
  if (total == 0 || total - 1 > static_cast<std::size_t>(std::numeric_limits<N>::max()) ||
      total > std::numeric_limits<uint32_t>::max() / 4) {
    return {};
  }
  xy.reserve(total * 2);
  ends.reserve(polygon.size());
  for (const auto& ring : polygon) {
    for (const auto& p : ring) {
      using Point = typename std::decay<decltype(p)>::type;
      double x = static_cast<double>(earcut_util::nth<0, Point>::get(p));
      double y = static_cast<double>(earcut_util::nth<1, Point>::get(p));
      if (!std::isfinite(x) || !std::isfinite(y)) return {};
      xy.push_back(x);
      xy.push_back(y);
    }
    ends.push_back(static_cast<uint32_t>(xy.size() / 2));
  }
  std::vector<uint32_t> tri = earcut_detail::triangulateRings(xy, ends);
  std::vector<N> out;
  out.reserve(tri.size());
  for (uint32_t i : tri) out.push_back(static_cast<N>(i));
  return out;
}

}  // namespace qel
