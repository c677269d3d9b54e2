#include "earcut/earcut.hpp"

#include <algorithm>

namespace mapbox {
namespace detail {
namespace {

struct Node {
  uint32_t index;
  double x, y;
  int prev, next;
  bool removed;
};

class Triangulator {
 public:
  explicit Triangulator(const std::vector<double>& xy) : xy_(xy) {}

  std::vector<uint32_t> run(const std::vector<uint32_t>& ends) {
    int outer = buildRing(0, ends[0], true);
    if (outer < 0) return {};
    outer = filterDegenerate(outer);
    if (outer < 0 || ringSize(outer) < 3) return {};

    std::vector<int> holes;
    for (std::size_t r = 1; r < ends.size(); ++r) {
      int h = buildRing(ends[r - 1], ends[r], false);
      if (h < 0) continue;
      h = filterDegenerate(h);
      if (h < 0 || ringSize(h) < 3) continue;
      holes.push_back(rightmost(h));
    }
    std::sort(holes.begin(), holes.end(), [&](int a, int b) { return nodes_[a].x > nodes_[b].x; });
    for (std::size_t k = 0; k < holes.size(); ++k) {
      outer = mergeHole(outer, holes[k], holes, k + 1);
    }
    clip(outer);
    return std::move(triangles_);
  }

 private:
  static double orient(const Node& p, const Node& q, const Node& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  }
  static bool samePos(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

  int newNode(uint32_t index, double x, double y, int after) {
    nodes_.push_back(Node{index, x, y, -1, -1, false});
    int id = static_cast<int>(nodes_.size()) - 1;
    if (after < 0) {
      nodes_[id].prev = nodes_[id].next = id;
    } else {
      int n = nodes_[after].next;
      nodes_[id].prev = after;
      nodes_[id].next = n;
      nodes_[after].next = id;
      nodes_[n].prev = id;
    }
    return id;
  }

  void unlink(int id) {
    Node& n = nodes_[id];
    nodes_[n.prev].next = n.next;
    nodes_[n.next].prev = n.prev;
    n.removed = true;
  }

  int ringSize(int start) const {
    int count = 0, p = start;
    do {
      ++count;
      p = nodes_[p].next;
    } while (p != start);
    return count;
  }

  // Circular list of the ring's points, outline counter-clockwise and holes clockwise.
  int buildRing(uint32_t begin, uint32_t end, bool counterClockwise) {
    if (end <= begin) return -1;
    double area = 0;
    for (uint32_t i = begin, j = end - 1; i < end; j = i++) {
      area += (xy_[2 * j] - xy_[2 * i]) * (xy_[2 * i + 1] + xy_[2 * j + 1]);
    }
    // Twice the signed area: positive for counter-clockwise in y-up coordinates.
    bool reverse = counterClockwise ? area < 0 : area > 0;
    int last = -1;
    auto add = [&](uint32_t i) {
      double x = xy_[2 * i], y = xy_[2 * i + 1];
      if (last >= 0 && nodes_[last].x == x && nodes_[last].y == y) return;
      last = newNode(i, x, y, last);
    };
    if (!reverse) {
      for (uint32_t i = begin; i < end; ++i) add(i);
    } else {
      for (uint32_t i = end; i-- > begin;) add(i);
    }
    if (last >= 0 && nodes_[last].next != last && samePos(nodes_[last], nodes_[nodes_[last].next])) {
      int first = nodes_[last].next;
      unlink(last);
      last = first;
    }
    return last;
  }

  // Removes repeated, collinear and spike points; -1 when fewer than 3 remain.
  int filterDegenerate(int start) {
    int p = start;
    int stable = 0;
    int size = ringSize(start);
    while (stable < size) {
      if (size < 3) return -1;
      int prev = nodes_[p].prev, next = nodes_[p].next;
      if (samePos(nodes_[p], nodes_[next]) || orient(nodes_[prev], nodes_[p], nodes_[next]) == 0) {
        unlink(p);
        --size;
        p = prev;
        stable = 0;
        continue;
      }
      p = next;
      ++stable;
    }
    return size >= 3 ? p : -1;
  }

  int rightmost(int start) const {
    int best = start, p = nodes_[start].next;
    while (p != start) {
      if (nodes_[p].x > nodes_[best].x || (nodes_[p].x == nodes_[best].x && nodes_[p].y < nodes_[best].y)) best = p;
      p = nodes_[p].next;
    }
    return best;
  }

  // b lies inside the interior wedge at a (interior on the left of the boundary).
  bool locallyInside(int a, const Node& b) const {
    const Node& na = nodes_[a];
    const Node& p = nodes_[na.prev];
    const Node& n = nodes_[na.next];
    if (orient(p, na, n) >= 0) return orient(na, n, b) > 0 && orient(p, na, b) > 0;
    return orient(na, n, b) > 0 || orient(p, na, b) > 0;
  }

  static bool onSegment(const Node& p, const Node& q, const Node& r) {
    return std::min(p.x, r.x) <= q.x && q.x <= std::max(p.x, r.x) && std::min(p.y, r.y) <= q.y &&
           q.y <= std::max(p.y, r.y);
  }

  // Segment a-b against edge c-d; edges meeting a or b at a shared point do not count.
  static bool blocks(const Node& a, const Node& b, const Node& c, const Node& d) {
    if (samePos(a, c) || samePos(a, d) || samePos(b, c) || samePos(b, d)) return false;
    double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
    if (o1 == 0 && onSegment(a, c, b)) return true;
    if (o2 == 0 && onSegment(a, d, b)) return true;
    if (o3 == 0 && onSegment(c, a, d)) return true;
    if (o4 == 0 && onSegment(c, b, d)) return true;
    return false;
  }

  bool ringBlocks(int start, const Node& a, const Node& b) const {
    int p = start;
    do {
      if (blocks(a, b, nodes_[p], nodes_[nodes_[p].next])) return true;
      p = nodes_[p].next;
    } while (p != start);
    return false;
  }

  // Joins a hole into the outline through a bridge that crosses no edge.
  int mergeHole(int outer, int hole, const std::vector<int>& holes, std::size_t laterHoles) {
    const Node m = nodes_[hole];
    std::vector<std::pair<double, int>> candidates;
    int p = outer;
    do {
      double dx = nodes_[p].x - m.x, dy = nodes_[p].y - m.y;
      candidates.emplace_back(dx * dx + dy * dy, p);
      p = nodes_[p].next;
    } while (p != outer);
    std::sort(candidates.begin(), candidates.end());

    int bridge = -1;
    for (const auto& c : candidates) {
      int v = c.second;
      const Node& nv = nodes_[v];
      if (!locallyInside(v, m) || !locallyInside(hole, nv)) continue;
      if (ringBlocks(outer, m, nv) || ringBlocks(hole, m, nv)) continue;
      bool blocked = false;
      for (std::size_t k = laterHoles; k < holes.size() && !blocked; ++k) blocked = ringBlocks(holes[k], m, nv);
      if (blocked) continue;
      bridge = v;
      break;
    }
    if (bridge < 0) {
      for (const auto& c : candidates) {
        if (locallyInside(c.second, m)) {
          bridge = c.second;
          break;
        }
      }
    }
    if (bridge < 0) return outer;  // nothing usable: the hole is left out

    // bridge -> hole ... hole's predecessor -> hole copy -> bridge copy -> bridge's successor.
    int a = bridge, b = hole;
    int an = nodes_[a].next, bp = nodes_[b].prev;
    nodes_.push_back(nodes_[a]);
    int a2 = static_cast<int>(nodes_.size()) - 1;
    nodes_.push_back(nodes_[b]);
    int b2 = static_cast<int>(nodes_.size()) - 1;
    nodes_[a].next = b;
    nodes_[b].prev = a;
    nodes_[a2].next = an;
    nodes_[an].prev = a2;
    nodes_[b2].next = a2;
    nodes_[a2].prev = b2;
    nodes_[bp].next = b2;
    nodes_[b2].prev = bp;
    return outer;
  }

  static double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

  // Direction (dx, dy) strictly inside the cone swept counter-clockwise from s to e.
  static bool inCone(double sx, double sy, double ex, double ey, double dx, double dy) {
    double se = cross(sx, sy, ex, ey);
    if (se > 0) return cross(sx, sy, dx, dy) > 0 && cross(dx, dy, ex, ey) > 0;
    if (se < 0) return !(cross(ex, ey, dx, dy) >= 0 && cross(dx, dy, sx, sy) >= 0);
    if (sx * ex + sy * ey < 0) return cross(sx, sy, dx, dy) > 0;  // a straight angle
    return false;                                                // a spike
  }

  static bool sameDirection(double ax, double ay, double bx, double by) {
    return cross(ax, ay, bx, by) == 0 && ax * bx + ay * by > 0;
  }

  // A point n of the ring at the triangle corner x (its sides towards u, then v,
  // counter-clockwise) blocks the ear when the ring's interior at n overlaps the
  // triangle there, or when n closes the same corner from the other side.
  bool cornerBlocks(const Node& n, const Node& x, const Node& u, const Node& v, double gx, double gy) const {
    const Node& nn = nodes_[n.next];
    const Node& np = nodes_[n.prev];
    double d1x = nn.x - n.x, d1y = nn.y - n.y, d2x = np.x - n.x, d2y = np.y - n.y;
    double ux = u.x - x.x, uy = u.y - x.y, vx = v.x - x.x, vy = v.y - x.y;
    if (inCone(d1x, d1y, d2x, d2y, ux, uy) || inCone(d1x, d1y, d2x, d2y, vx, vy) ||
        inCone(d1x, d1y, d2x, d2y, gx - x.x, gy - x.y) || inCone(ux, uy, vx, vy, d1x, d1y) ||
        inCone(ux, uy, vx, vy, d2x, d2y)) {
      return true;
    }
    return (sameDirection(d1x, d1y, vx, vy) && sameDirection(d2x, d2y, ux, uy)) ||
           (sameDirection(d1x, d1y, ux, uy) && sameDirection(d2x, d2y, vx, vy));
  }

  // No reflex or flat point of the ring may lie in or on the candidate triangle, and no
  // point where the ring touches a corner of it may reach into it.
  bool isEar(int ear) const {
    const Node& a = nodes_[nodes_[ear].prev];
    const Node& b = nodes_[ear];
    const Node& c = nodes_[nodes_[ear].next];
    if (orient(a, b, c) <= 0) return false;
    double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    double gx = (a.x + b.x + c.x) / 3, gy = (a.y + b.y + c.y) / 3;
    int p = c.next;
    int stop = b.prev;
    while (p != stop) {
      const Node& n = nodes_[p];
      p = n.next;
      if (n.x < minX || n.x > maxX || n.y < minY || n.y > maxY) continue;
      if (samePos(n, a)) {
        if (cornerBlocks(n, a, b, c, gx, gy)) return false;
      } else if (samePos(n, b)) {
        if (cornerBlocks(n, b, c, a, gx, gy)) return false;
      } else if (samePos(n, c)) {
        if (cornerBlocks(n, c, a, b, gx, gy)) return false;
      } else if (orient(a, b, n) >= 0 && orient(b, c, n) >= 0 && orient(c, a, n) >= 0 &&
                 orient(nodes_[n.prev], n, nodes_[n.next]) <= 0) {
        return false;
      }
    }
    return true;
  }

  double remainingArea(int start) const {
    double area = 0;
    int p = start;
    do {
      const Node& n = nodes_[p];
      const Node& m = nodes_[n.next];
      area += n.x * m.y - m.x * n.y;
      p = n.next;
    } while (p != start);
    return area / 2;
  }

  void emit(int ear) {
    triangles_.push_back(nodes_[nodes_[ear].prev].index);
    triangles_.push_back(nodes_[ear].index);
    triangles_.push_back(nodes_[nodes_[ear].next].index);
  }

  void clip(int start) {
    int size = ringSize(start);
    int ear = start;
    int misses = 0;
    while (size > 3) {
      if (isEar(ear)) {
        emit(ear);
        int next = nodes_[ear].next;
        unlink(ear);
        --size;
        ear = next;
        misses = 0;
        continue;
      }
      ear = nodes_[ear].next;
      if (++misses < size) continue;
      // A full turn without an ear: drop flat points, then take any convex point.
      misses = 0;
      int removedFlat = 0;
      int p = ear;
      for (int k = 0, n = size; k < n && size > 3; ++k) {
        int next = nodes_[p].next;
        if (orient(nodes_[nodes_[p].prev], nodes_[p], nodes_[next]) == 0) {
          unlink(p);
          --size;
          ++removedFlat;
          if (p == ear) ear = next;
        }
        p = next;
      }
      if (removedFlat > 0) continue;
      // What is left encloses no area: the ring doubles back on itself.
      if (!(remainingArea(ear) > 0)) break;
      int q = ear, found = -1;
      for (int k = 0; k < size; ++k) {
        if (orient(nodes_[nodes_[q].prev], nodes_[q], nodes_[nodes_[q].next]) > 0) {
          found = q;
          break;
        }
        q = nodes_[q].next;
      }
      if (found < 0) break;
      emit(found);
      ear = nodes_[found].next;
      unlink(found);
      --size;
    }
    if (size == 3 && orient(nodes_[nodes_[ear].prev], nodes_[ear], nodes_[nodes_[ear].next]) > 0) emit(ear);
  }

  const std::vector<double>& xy_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> triangles_;
};

}  // namespace

std::vector<uint32_t> triangulateRings(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds) {
  if (ringEnds.empty() || xy.size() < 6) return {};
  Triangulator t(xy);
  return t.run(ringEnds);
}

}  // namespace detail
}  // namespace mapbox
