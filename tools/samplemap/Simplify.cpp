#include "samplemap/Simplify.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace qel::tools {

namespace {

using Key = std::pair<double, double>;

Key keyOf(Pt p) { return {p.x, p.y}; }

// Distance from p to the segment a-b (to a itself when the segment is a point).
double segmentDistance(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// A stretch of a ring in the direction that starts at its smaller end, so
// two rings that run it in opposite directions simplify it alike.
std::vector<Pt> simplifyStretch(std::vector<Pt> stretch, double tolerance) {
  const bool reverse = keyOf(stretch.back()) < keyOf(stretch.front());
  if (reverse) std::reverse(stretch.begin(), stretch.end());
  std::vector<Pt> out = simplifyLine(stretch, tolerance);
  if (reverse) std::reverse(out.begin(), out.end());
  return out;
}

// The rings (by number) that use each vertex.
using Uses = std::map<Key, std::vector<int>>;

Ring simplifyRing(const Ring& ring, double tolerance, const Uses& uses) {
  const size_t n = ring.size();
  if (n < 5) return ring;
  // Kept vertices: where the set of rings that share the outline changes.
  std::vector<size_t> anchors;
  for (size_t i = 0; i < n; ++i) {
    const auto& here = uses.at(keyOf(ring[i]));
    if (here != uses.at(keyOf(ring[(i + n - 1) % n])) || here != uses.at(keyOf(ring[(i + 1) % n]))) {
      anchors.push_back(i);
    }
  }
  if (anchors.size() < 2) {
    // One set of rings all round: cut at the smallest point and the point
    // farthest from it, which every ring of the set finds alike.
    size_t start = anchors.empty() ? 0 : anchors[0];
    if (anchors.empty()) {
      for (size_t i = 1; i < n; ++i) {
        if (keyOf(ring[i]) < keyOf(ring[start])) start = i;
      }
    }
    size_t far = start;
    double best = -1;
    for (size_t i = 0; i < n; ++i) {
      const double d = std::hypot(ring[i].x - ring[start].x, ring[i].y - ring[start].y);
      if (d > best || (d == best && keyOf(ring[i]) < keyOf(ring[far]))) best = d, far = i;
    }
    anchors = {std::min(start, far), std::max(start, far)};
    if (anchors[0] == anchors[1]) return ring;
  }
  Ring out;
  for (size_t k = 0; k < anchors.size(); ++k) {
    const size_t from = anchors[k], to = anchors[(k + 1) % anchors.size()];
    std::vector<Pt> stretch;
    for (size_t i = from;; i = (i + 1) % n) {
      stretch.push_back(ring[i]);
      if (i == to && stretch.size() > 1) break;
    }
    const std::vector<Pt> kept = simplifyStretch(std::move(stretch), tolerance);
    out.insert(out.end(), kept.begin(), kept.end() - 1);
  }
  return out.size() >= 4 ? out : ring;
}

}  // namespace

std::vector<Pt> simplifyLine(const std::vector<Pt>& line, double tolerance) {
  if (line.size() < 3) return line;
  std::vector<bool> keep(line.size(), false);
  keep.front() = keep.back() = true;
  // Iterative: a long line must not recurse once per point.
  std::vector<std::pair<size_t, size_t>> todo{{0, line.size() - 1}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    size_t worst = a;
    double worstDistance = tolerance;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = segmentDistance(line[i], line[a], line[b]);
      if (d > worstDistance) worstDistance = d, worst = i;
    }
    if (worst == a) continue;
    keep[worst] = true;
    todo.push_back({a, worst});
    todo.push_back({worst, b});
  }
  std::vector<Pt> out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (keep[i]) out.push_back(line[i]);
  }
  return out;
}

SampleCity simplifyCity(const SampleCity& city, double tolerance) {
  SampleCity out = city;
  Uses uses;
  int ringNumber = 0;
  for (const Area& a : city.areas) {
    for (const Ring& r : a.rings) {
      for (const Pt& p : r) uses[keyOf(p)].push_back(ringNumber);
      ++ringNumber;
    }
  }
  for (Area& a : out.areas) {
    for (Ring& r : a.rings) r = simplifyRing(r, tolerance, uses);
  }
  for (Road& r : out.roads) r.points = simplifyLine(r.points, tolerance);
  for (Road& r : out.ferries) r.points = simplifyLine(r.points, tolerance);
  out.riverLine = simplifyLine(out.riverLine, tolerance);
  return out;
}

}  // namespace qel::tools
