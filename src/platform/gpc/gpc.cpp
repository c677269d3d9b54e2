// Trapezoidal decomposition under the even-odd rule: between consecutive vertex (and
// edge-crossing) heights the crossing edges are sorted and paired, each pair bounding
// one trapezoid; trapezoids between the same two edges in consecutive bands join into
// one strip.
#include "gpc/gpc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace {

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  // At and beyond an end the stored x is returned, not an interpolated one, so two edges that
  // share a vertex give bit-equal x there. The equality tests on xa and xb below depend on that.
  double xAt(double y) const {
    if (y <= y0) return x0;
    if (y >= y1) return x1;
    return x0 + (x1 - x0) * (y - y0) / (y1 - y0);
  }
};

// Vertices come in left, right pairs from the bottom up. topY is the height of the last pair and
// is set only for strips that may still grow.
struct Strip {
  std::vector<gpc_vertex> v;
  double topY;
};

struct Crossing {
  int edge;
  double xa, xb;
};

}  // namespace

// The record is emptied before the input is checked, so an early return leaves a valid empty
// result. Arrays it held before are not freed here; the caller must release them first.
extern "C" void gpc_polygon_to_tristrip(gpc_polygon* polygon, gpc_tristrip* tristrip) {
  if (!tristrip) return;
  tristrip->num_strips = 0;
  tristrip->strip = nullptr;
  if (!polygon || polygon->num_contours <= 0 || !polygon->contour) return;

  std::vector<Edge> edges;
  std::vector<double> ys;
  for (int c = 0; c < polygon->num_contours; ++c) {
    const gpc_vertex_list& list = polygon->contour[c];
    if (list.num_vertices < 3 || !list.vertex) continue;
    bool finite = true;
    for (int i = 0; i < list.num_vertices && finite; ++i) {
      finite = std::isfinite(list.vertex[i].x) && std::isfinite(list.vertex[i].y);
    }
    // A NaN has no place in an ordering and would break the sorts below, so the whole contour is
    // dropped.
    if (!finite) continue;
    for (int i = 0; i < list.num_vertices; ++i) {
      const gpc_vertex& a = list.vertex[i];
      const gpc_vertex& b = list.vertex[(i + 1) % list.num_vertices];
      ys.push_back(a.y);
      if (a.y == b.y) continue;  // horizontal edges cross no band
      if (a.y < b.y) {
        edges.push_back(Edge{a.x, a.y, b.x, b.y});
      } else {
        edges.push_back(Edge{b.x, b.y, a.x, a.y});
      }
    }
  }
  if (edges.empty()) return;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<int> order(edges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return edges[a].y0 < edges[b].y0; });

  std::vector<Strip> done;
  std::map<std::pair<int, int>, Strip> open;
  std::vector<int> active;
  size_t nextEdge = 0;
  std::vector<Crossing> cross;

  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    double bandTop = ys[k + 1];
    while (nextEdge < order.size() && edges[order[nextEdge]].y0 <= ys[k]) active.push_back(order[nextEdge++]);
    // What remains satisfies y0 <= ys[k] < y1. As each y1 is itself in ys, such an edge spans the
    // whole band, and closed contours cross it an even number of times.
    active.erase(std::remove_if(active.begin(), active.end(), [&](int e) { return edges[e].y1 <= ys[k]; }),
                 active.end());
    double ya = ys[k];
    while (ya < bandTop) {
      // Shrink the band to a crossing of two edges until no two edges cross inside it;
      // then the order at the band's middle holds over the whole band.
      double yb = bandTop;
      for (;;) {
        cross.clear();
        for (int e : active) cross.push_back(Crossing{e, edges[e].xAt(ya), edges[e].xAt(yb)});
        // xa + xb is twice the x at mid-height, so this is the order at the middle of the band.
        std::sort(cross.begin(), cross.end(), [](const Crossing& a, const Crossing& b) {
          double ma = a.xa + a.xb, mb = b.xa + b.xb;
          return ma < mb || (ma == mb && a.xa < b.xa);
        });
        double split = yb;
        for (size_t i = 0; i + 1 < cross.size(); ++i) {
          const Crossing& l = cross[i];
          const Crossing& r = cross[i + 1];
          if (l.xa <= r.xa && l.xb <= r.xb) continue;
          double denom = (l.xb - l.xa) - (r.xb - r.xa);
          if (denom == 0) continue;
          // The gap between the edges changes linearly. With l going from 0 to 4 and r from 3 to
          // 1, denom is 6 and t is 3/6, so both are at x = 2 halfway up.
          double t = (r.xa - l.xa) / denom;
          if (t > 1e-9 && t < 1 - 1e-9) {
            split = ya + (yb - ya) * t;
            break;
          }
        }
        // Also ends the loop when split rounds to ya or yb, which would leave an empty band or no
        // progress.
        if (!(split < yb) || !(split > ya)) break;
        yb = split;
      }
      std::map<std::pair<int, int>, Strip> next;
      // Even-odd: the space between edges 0 and 1 is filled, between 1 and 2 empty, between 2 and
      // 3 filled.
      for (size_t i = 0; i + 1 < cross.size(); i += 2) {
        const Crossing& l = cross[i];
        const Crossing& r = cross[i + 1];
        if (l.xa == r.xa && l.xb == r.xb) continue;
        std::pair<int, int> key(l.edge, r.edge);
        auto it = open.find(key);
        Strip s;
        // topY was copied from the yb that is now ya, so the exact comparison holds.
        if (it != open.end() && it->second.topY == ya) {
          s = std::move(it->second);
          open.erase(it);
        } else {
          s.v.push_back(gpc_vertex{l.xa, ya});
          s.v.push_back(gpc_vertex{r.xa, ya});
          if (l.xb == r.xb) {  // a lone triangle
            s.v.push_back(gpc_vertex{l.xb, yb});
            done.push_back(std::move(s));
            continue;
          }
        }
        s.v.push_back(gpc_vertex{l.xb, yb});
        s.v.push_back(gpc_vertex{r.xb, yb});
        s.topY = yb;
        next.emplace(key, std::move(s));
      }
      // No pair in this band continued these strips, so they are finished.
      for (auto& kv : open) done.push_back(std::move(kv.second));
      open = std::move(next);
      ya = yb;
    }
  }
  for (auto& kv : open) done.push_back(std::move(kv.second));

  if (done.empty()) return;
  tristrip->strip = static_cast<gpc_vertex_list*>(std::calloc(done.size(), sizeof(gpc_vertex_list)));
  if (!tristrip->strip) return;
  int count = 0;
  for (const Strip& s : done) {
    gpc_vertex* block = static_cast<gpc_vertex*>(std::malloc(s.v.size() * sizeof(gpc_vertex)));
    if (!block) continue;
    std::copy(s.v.begin(), s.v.end(), block);
    tristrip->strip[count].num_vertices = static_cast<int>(s.v.size());
    tristrip->strip[count].vertex = block;
    ++count;
  }
  tristrip->num_strips = count;
}

// The arrays must come from malloc or its relatives. Zeroing the record makes a second call do
// nothing.
extern "C" void gpc_free_polygon(gpc_polygon* polygon) {
  if (!polygon) return;
  if (polygon->contour) {
    for (int c = 0; c < polygon->num_contours; ++c) std::free(polygon->contour[c].vertex);
    std::free(polygon->contour);
  }
  std::free(polygon->hole);
  polygon->contour = nullptr;
  polygon->hole = nullptr;
  polygon->num_contours = 0;
}

extern "C" void gpc_free_tristrip(gpc_tristrip* tristrip) {
  if (!tristrip) return;
  if (tristrip->strip) {
    for (int s = 0; s < tristrip->num_strips; ++s) std::free(tristrip->strip[s].vertex);
    std::free(tristrip->strip);
  }
  tristrip->strip = nullptr;
  tristrip->num_strips = 0;
}
