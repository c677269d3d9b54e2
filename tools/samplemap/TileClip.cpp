/*
 * Turns one polygon in map metres into the pieces of it that fall in one tile, in whole tile
 * units. clipArea takes each ring through clipRingToTile, which cuts it in metres, and then
 * ringUnits, which rounds it and drops slivers. Holes with an edge on the tile border go through
 * mergeBorderHoles; the others are attached to the outline that contains them. The functions share
 * no state, but the merge depends on the rounding before it, because it matches vertices by exact
 * integer equality.
 */
#include "samplemap/TileClip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace qel::tools {

using test::TileWriter;

TileFrame frameOf(int level, uint32_t x, uint32_t y) {
  const double size = 2.0 * kHalfExtent / std::ldexp(1.0, level);
  // Rows count down from the north while the origin is the south edge, hence y + 1. At level 1,
  // tile (0, 0) has size kHalfExtent and origin (-kHalfExtent, 0), the north-west quarter.
  return {size * x - kHalfExtent, kHalfExtent - size * (y + 1.0), size / 16383.0};
}

namespace {

// Clamping before the cast keeps far-off values within int. It also puts a cut point that
// floating-point error left just outside on exactly 0 or 16383, which borderLine compares for
// equality.
int toUnits(double v) { return static_cast<int>(std::lround(std::min(std::max(v, 0.0), 16383.0))); }

}  // namespace

TileWriter::Point unitsOf(const TileFrame& f, Pt p) {
  return {toUnits((p.x - f.originX) / f.unit), toUnits((p.y - f.originY) / f.unit)};
}


Ring clipRingToTile(const TileFrame& f, const Ring& ring) {
  Ring out = ring;
  const double edges[4] = {f.originX, f.maxX(), f.originY, f.maxY()};
  for (int e = 0; e < 4 && !out.empty(); ++e) {
    Ring in;
    in.swap(out);
    auto inside = [&](Pt p) {
      const double v = e < 2 ? p.x : p.y;
      // Even entries are lower bounds and odd ones upper. A point on the bound counts as inside,
      // so a ring that runs along it is not cut there.
      return e % 2 == 0 ? v >= edges[e] : v <= edges[e];
    };
    for (size_t i = 0; i < in.size(); ++i) {
      const Pt p = in[i], q = in[(i + 1) % in.size()];
      const bool ip = inside(p), iq = inside(q);
      if (ip) out.push_back(p);
      if (ip != iq) {
        const double pv = e < 2 ? p.x : p.y, qv = e < 2 ? q.x : q.y;
        // One end is inside and the other is not, so qv - pv can't be zero. With the bound at 10,
        // pv = 4 and qv = 16 give t = 0.5.
        const double t = (edges[e] - pv) / (qv - pv);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
  }
  return out;
}

// A triangle is kept: a tile corner cut off by a slanted edge is one.
TileWriter::Part ringUnits(const TileFrame& f, const Ring& ring, double* area) {
  TileWriter::Part part;
  for (const Pt& p : ring) {
    const TileWriter::Point u = unitsOf(f, p);
    if (part.empty() || part.back() != u) part.push_back(u);
  }
  while (part.size() > 1 && part.front() == part.back()) part.pop_back();
  // This return leaves *area unwritten, so callers set it beforehand.
  if (part.size() < 3) return {};
  double s = 0;
  for (size_t i = 0, j = part.size() - 1; i < part.size(); j = i++) {
    s += double(part[j].first + part[i].first) * double(part[j].second - part[i].second);
  }
  *area = std::fabs(s) * 0.5;
  return *area >= 1.0 ? part : TileWriter::Part{};
}

double signedArea(const TileWriter::Part& r) {
  double s = 0;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    s += double(r[j].first) * r[i].second - double(r[i].first) * r[j].second;
  }
  return s * 0.5;
}

namespace {

bool insidePart(const TileWriter::Part& r, TileWriter::Point p) {
  bool in = false;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    const auto a = r[i], b = r[j];
    // Even-odd test with a ray towards larger x. The half-open comparison counts a vertex shared
    // by two edges once and skips horizontal edges, which would divide by zero below.
    if ((a.second > p.second) != (b.second > p.second) &&
        p.first < double(b.first - a.first) * (p.second - a.second) / double(b.second - a.second) + a.first) {
      in = !in;
    }
  }
  return in;
}

}  // namespace

namespace {

// The tile edge line a point lies on: 0..3 for x = 0, x = max, y = 0, y = max; -1 for none.
int borderLine(TileWriter::Point a, TileWriter::Point b) {
  // Both ends must lie on the same line: an edge from (0, 5) to (5, 0) joins two borders but
  // crosses the tile's inside, so it gives -1.
  if (a.first == 0 && b.first == 0) return 0;
  if (a.first == kTileEdge && b.first == kTileEdge) return 1;
  if (a.second == 0 && b.second == 0) return 2;
  if (a.second == kTileEdge && b.second == kTileEdge) return 3;
  return -1;
}

}  // namespace

namespace {

bool touchesBorder(const TileWriter::Part& r) {
  for (size_t i = 0; i < r.size(); ++i) {
    // A hole that meets the border at a single vertex has no edge along it and stays an ordinary
    // hole.
    if (borderLine(r[i], r[(i + 1) % r.size()]) >= 0) return true;
  }
  return false;
}

}  // namespace

// The outline minus the holes that reach the tile edge, as rings: a hole cut by
// the tile edge becomes a bay of the outline, since a hole may not share edges
// with its outline. Edges along the tile edge that the outline and a hole
// both run (in opposite directions) cancel; the rest are chained into rings.
std::vector<TileWriter::Part> mergeBorderHoles(TileWriter::Part outer, std::vector<TileWriter::Part> holes) {
  using P = TileWriter::Point;
  // With the outline counter-clockwise and the holes clockwise, border stretches they share run in
  // opposite directions, which the cancelling below requires.
  if (signedArea(outer) < 0) std::reverse(outer.begin(), outer.end());
  for (auto& h : holes) {
    if (signedArea(h) > 0) std::reverse(h.begin(), h.end());
  }
  std::vector<std::pair<P, P>> edges;
  std::vector<const TileWriter::Part*> rings{&outer};
  for (const auto& h : holes) rings.push_back(&h);
  // Split every edge along a tile edge at the vertices of all rings on that line.
  std::vector<int> stops[4];
  for (const auto* r : rings) {
    for (const P& p : *r) {
      // A tile corner goes into two lists, one for each line it lies on.
      if (p.first == 0) stops[0].push_back(p.second);
      if (p.first == kTileEdge) stops[1].push_back(p.second);
      if (p.second == 0) stops[2].push_back(p.first);
      if (p.second == kTileEdge) stops[3].push_back(p.first);
    }
  }
  for (auto& s : stops) {
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
  }
  for (const auto* r : rings) {
    for (size_t i = 0; i < r->size(); ++i) {
      const P a = (*r)[i], b = (*r)[(i + 1) % r->size()];
      if (a == b) continue;
      const int line = borderLine(a, b);
      if (line < 0) {
        edges.push_back({a, b});
        continue;
      }
      const bool alongY = line < 2;
      const int from = alongY ? a.second : a.first, to = alongY ? b.second : b.first;
      auto at = [&](int v) { return alongY ? P{a.first, v} : P{v, a.second}; };
      std::vector<int> cuts;
      for (int v : stops[line]) {
        if (v > std::min(from, to) && v < std::max(from, to)) cuts.push_back(v);
      }
      // The stops are ascending, so an edge that runs down needs them reversed. The outline's edge
      // (0, 16383) to (0, 0) with a hole between 100 and 200 becomes 16383-200, 200-100 and 100-0,
      // and the middle piece cancels the hole's 100-200.
      if (from > to) std::reverse(cuts.begin(), cuts.end());
      P prev = a;
      for (int v : cuts) {
        edges.push_back({prev, at(v)});
        prev = at(v);
      }
      edges.push_back({prev, b});
    }
  }
  // Cancel pairs of opposite edges.
  std::multimap<std::pair<P, P>, size_t> index;
  for (size_t i = 0; i < edges.size(); ++i) index.insert({edges[i], i});
  std::vector<bool> dead(edges.size(), false);
  for (size_t i = 0; i < edges.size(); ++i) {
    if (dead[i]) continue;
    auto range = index.equal_range({edges[i].second, edges[i].first});
    for (auto it = range.first; it != range.second; ++it) {
      // Each edge cancels at most one opposite edge, so duplicates are paired off one by one.
      if (!dead[it->second] && it->second != i) {
        dead[i] = dead[it->second] = true;
        break;
      }
    }
  }
  // Chain what is left.
  std::multimap<P, size_t> from;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (!dead[i]) from.insert({edges[i].first, i});
  }
  std::vector<TileWriter::Part> out;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (dead[i]) continue;
    TileWriter::Part ring;
    size_t e = i;
    // The edges came from closed rings, and cancelling a pair takes one arrival and one departure
    // from both its vertices. A chain can therefore run out of live edges only at the vertex where
    // it began.
    while (!dead[e]) {
      dead[e] = true;
      ring.push_back(edges[e].first);
      auto range = from.equal_range(edges[e].second);
      size_t next = e;
      for (auto it = range.first; it != range.second; ++it) {
        if (!dead[it->second]) {
          next = it->second;
          break;
        }
      }
      if (next == e) break;
      e = next;
    }
    if (ring.size() >= 3) out.push_back(std::move(ring));
  }
  return out;
}

std::vector<TileWriter::Feature> clipArea(const TileFrame& f, const Area& a) {
  std::vector<TileWriter::Feature> features;
  double outerArea = 0;
  // The first ring is the outline and the rest are holes; the area must have at least one ring.
  TileWriter::Part outer = ringUnits(f, clipRingToTile(f, a.rings[0]), &outerArea);
  if (outer.empty()) return features;
  std::vector<TileWriter::Part> inner, border;
  for (size_t i = 1; i < a.rings.size(); ++i) {
    double area = 0;
    TileWriter::Part hole = ringUnits(f, clipRingToTile(f, a.rings[i]), &area);
    if (hole.empty()) continue;
    (touchesBorder(hole) ? border : inner).push_back(std::move(hole));
  }
  std::vector<TileWriter::Part> outlines;
  if (border.empty()) {
    outlines.push_back(std::move(outer));
  } else {
    for (auto& r : mergeBorderHoles(std::move(outer), std::move(border))) {
      // Rings running clockwise are holes left by the merge.
      if (signedArea(r) < 0) inner.push_back(std::move(r));
      else outlines.push_back(std::move(r));
    }
  }
  for (auto& outline : outlines) {
    // Measured before the move below empties the outline. The absolute value is needed because an
    // outline that skipped the merge keeps its original direction.
    double area = std::fabs(signedArea(outline));
    TileWriter::Feature feature;
    feature.parts.push_back(std::move(outline));
    for (const auto& h : inner) {
      // Only the hole's first vertex is tested, to choose among the outlines a merge may have
      // split off.
      if (!insidePart(feature.parts[0], h[0])) continue;
      area -= std::fabs(signedArea(h));
      feature.parts.push_back(h);
    }
    // A ring needs four points; a triangle gets the midpoint of its first edge.
    for (auto& part : feature.parts) {
      if (part.size() == 3) part.insert(part.begin() + 1, {(part[0].first + part[1].first) / 2, (part[0].second + part[1].second) / 2});
    }
    // The area is net of holes, so an outline that its holes fill to within one square unit is
    // dropped.
    if (area >= 1.0 && feature.parts[0].size() >= 4) features.push_back(std::move(feature));
  }
  return features;
}

}  // namespace qel::tools
