#include "earcut/earcut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace qel {
namespace earcut_detail {
namespace {

constexpr int kNone = -1;
// Above this many points the ear test looks only at points whose z-order (Morton)
// code lies within the candidate's bounding box.
constexpr uint32_t kHashThreshold = 80;
// Tall boxes whose x range holds at most this many indexed nodes are searched by x
// instead of z-order.
constexpr std::size_t kSlabNodes = 48;
// Above this many holes (and points) the bridge search uses a grid index of the edges.
constexpr std::size_t kIndexHoles = 4;
constexpr uint32_t kIndexPoints = 256;
// Grid entries allowed per point; an edge that would pass this budget is kept in one
// list read by every search instead.
constexpr std::size_t kCellEntriesPerPoint = 16;
// A grid cell over the bounding box holding more points than this makes the grid
// follow the points instead.
constexpr uint32_t kCrowdedCell = 64;
// Work allowed to the last fall-back (search for any valid diagonal), in edge tests.
constexpr long long kDiagonalWork = 20000000;
// Steps allowed to a polygon, per point and level of n log n. Every loop of the ear
// search charges its work (index walks and sorts too), so the budget bounds its time:
// about 53 M steps, well under a second, at 65,536 points. Self-crossing outlines can
// otherwise take time quadratic or worse in their size.
constexpr long long kStepsPerPointLog = 48;
// The part of it the ear search spends before the sweep finishes what is left. Long
// combs and monotone chains need about 3; rings that wind (spirals, meandering bands)
// need steps quadratic in their size, and the sweep finishes them in n log n.
constexpr long long kEarStepsPerPointLog = 8;
// The ear search of a small polygon may spend at least this many steps (out of the
// input's, when shared): its cures of small crossings and touches cost more per point.
constexpr long long kMinPolygonSteps = 1000000;
constexpr long long kNoLimit = std::numeric_limits<long long>::max() / 4;

struct Node {
  double x, y;
  uint32_t index;
  uint32_t z;
  int prev, next;
  int zpos;  // slot in the z-order index, kExtra... for a later copy, kNone when not indexed
  int ring;   // label while a ring is split where it touches itself
  bool keep;  // a copy inserted where a point touches an edge: not dropped as collinear
  bool twin;  // shares its position with a copy (a bridge's or a join's end)
  uint32_t clean;  // 1 + the copy count at which its ring was last scanned for touches in vain
};

inline double orient(const Node& p, const Node& q, const Node& r) {
  return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}
// orient(p, q, r) for r at (x, y).
inline double orientAt(const Node& p, const Node& q, double x, double y) {
  return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
}
inline bool samePos(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

struct Dir {
  double x, y;
};
struct Pos {
  double x, y;
};
inline Dir dir(const Node& from, const Node& to) { return {to.x - from.x, to.y - from.y}; }

// d strictly inside the cone swept counter-clockwise from s to e.
bool inCone(Dir s, Dir e, Dir d) {
  double se = cross(s.x, s.y, e.x, e.y);
  if (se > 0) return cross(s.x, s.y, d.x, d.y) > 0 && cross(d.x, d.y, e.x, e.y) > 0;
  if (se < 0) return !(cross(e.x, e.y, d.x, d.y) >= 0 && cross(d.x, d.y, s.x, s.y) >= 0);
  if (s.x * e.x + s.y * e.y < 0) return cross(s.x, s.y, d.x, d.y) > 0;  // a straight angle
  return false;                                                      // a spike
}

inline bool sameDirection(Dir a, Dir b) { return cross(a.x, a.y, b.x, b.y) == 0 && a.x * b.x + a.y * b.y > 0; }

// Two cones (each swept counter-clockwise from its s to its e) share interior directions.
bool conesOverlap(Dir s1, Dir e1, Dir s2, Dir e2) {
  return inCone(s1, e1, s2) || inCone(s1, e1, e2) || inCone(s2, e2, s1) || inCone(s2, e2, e1) ||
         (sameDirection(s1, s2) && sameDirection(e1, e2));
}

// r (collinear with p-q) lies on the segment strictly between p and q.
inline bool strictlyBetween(const Node& p, const Node& q, const Node& r) {
  if (samePos(r, p) || samePos(r, q)) return false;
  return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
         r.y <= std::max(p.y, q.y);
}

// Edge c-d crosses or touches segment a-b anywhere but at a or b themselves.
bool segmentsConflict(const Node& a, const Node& b, const Node& c, const Node& d) {
  double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
  if (o1 == 0 && strictlyBetween(a, b, c)) return true;
  if (o2 == 0 && strictlyBetween(a, b, d)) return true;
  if (o3 == 0 && strictlyBetween(c, d, a)) return true;
  if (o4 == 0 && strictlyBetween(c, d, b)) return true;
  return false;
}

// Segments p-q and r-s cross at one point interior to both.
bool properlyCross(const Node& p, const Node& q, const Node& r, const Node& s) {
  double o1 = orient(p, q, r), o2 = orient(p, q, s), o3 = orient(r, s, p), o4 = orient(r, s, q);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

uint32_t spreadBits(uint32_t v) {
  v = (v | (v << 8)) & 0x00FF00FFu;
  v = (v | (v << 4)) & 0x0F0F0F0Fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}

enum class Method { kEarsThenSweep, kSweep, kEars };

struct Job {
  int start;
  bool filtered;
};

// Working lists of a triangulation, kept per thread between calls so that the many
// small polygons of a tile are triangulated without allocating.
struct Workspace {
  std::vector<Node> nodes;
  std::vector<uint32_t> triangles;
  std::vector<Job> jobs;
  std::vector<int> scratch;
  std::vector<std::pair<int, bool>> touches;
  std::vector<int> holes;
  std::vector<uint8_t> used;  // per input point: a corner of an emitted triangle
  // Lists of the bridge grid and the sweep, used by large polygons only.
  std::vector<int> deferred, rank, helper, sweepRing, order, copyNext, piece, sorted, stack;
  std::vector<uint8_t> mergeVertex, pieceMark, pieceSide;
  std::vector<double> gridXs, gridYs, scratchCoords;
  std::vector<Job> unfinished;
  std::vector<std::pair<int, int>> diagonals;

  // Lists grown by one large polygon are given back instead of being held by the thread.
  void trim() {
    constexpr std::size_t kKeepNodes = 4096;
    if (nodes.capacity() > kKeepNodes) {
      *this = Workspace();
    }
  }
};

class Triangulator {
 public:
  Triangulator(const std::vector<double>& xy, const std::vector<uint32_t>& ends, Workspace& ws, const long long* shared,
               Method method)
      : shared_(shared),
        sweepOnly_(method == Method::kSweep),
        earsOnly_(method == Method::kEars),
        xy_(xy),
        ends_(ends),
        nodes_(ws.nodes),
        triangles_(ws.triangles),
        jobs_(ws.jobs),
        scratch_(ws.scratch),
        touches_(ws.touches),
        holes_(ws.holes),
        used_(ws.used),
        gridXs_(ws.gridXs),
        gridYs_(ws.gridYs),
        scratchCoords_(ws.scratchCoords),
        deferred_(ws.deferred),
        unfinished_(ws.unfinished),
        rank_(ws.rank),
        helper_(ws.helper),
        mergeVertex_(ws.mergeVertex),
        diagonals_(ws.diagonals),
        sweepRing_(ws.sweepRing),
        order_(ws.order),
        copyNext_(ws.copyNext),
        piece_(ws.piece),
        sorted_(ws.sorted),
        stack_(ws.stack),
        pieceMark_(ws.pieceMark),
        pieceSide_(ws.pieceSide) {
    deferred_.clear();
    unfinished_.clear();
    nodes_.clear();
    triangles_.clear();
    jobs_.clear();
    scratch_.clear();
    touches_.clear();
    holes_.clear();
    used_.assign(ends.back(), 0);
  }

  // The triangles, held by the workspace until its next use.
  const std::vector<uint32_t>& run() {
    const uint32_t total = ends_.back();
    nodes_.reserve(total + 3 * ends_.size() + 16);
    triangles_.reserve((total + 2 * ends_.size()) * 3);
    tJunctionBudget_ = static_cast<long long>(total) + 16;
    const long long nLogN = (static_cast<long long>(total) + 16) *
                            static_cast<long long>(std::ceil(std::log2(static_cast<double>(total) + 2)));
    // The polygon's own budget, out of what the whole input has left.
    const long long full = earsOnly_ ? kNoLimit
                                     : std::min(std::max(kStepsPerPointLog * nLogN, kMinPolygonSteps),
                                                shared_ ? std::max(0LL, *shared_) : kNoLimit);
    stepBudget_ = full;

    int outer = filter(buildRing(0, ends_[0], true));
    if (outer == kNone) return triangles_;

    hashed_ = total > kHashThreshold;
    if (hashed_) setUpHash();

    for (std::size_t r = 1; r < ends_.size(); ++r) {
      int h = filter(buildRing(ends_[r - 1], ends_[r], false));
      if (h != kNone) holes_.push_back(rightmost(h));
    }
    if (holes_.empty() && fanIfConvex(outer)) return triangles_;
    if (!holes_.empty()) {
      eliminateHoles(outer, holes_);
      outer = filter(outer);
      if (outer == kNone) return triangles_;
    }
    jobs_.push_back({outer, true});
    // Holes whose bridges were not found within the budget are cut into the outline by
    // the sweep, which then finishes the pieces it can.
    if (!deferred_.empty()) sweepWithHoles();
    if (sweepOnly_) {
      sweepRings(jobs_);
      if (!jobs_.empty()) crossed_ = true;
      return triangles_;
    }
    if (hashed_) indexJobs();
    // The ear search gets a small part of the budget; rings it has not finished by then
    // are finished by the sweep, whose time is bounded. Rings the sweep finds crossing
    // themselves go back to the ear search (its fall-backs cure small crossings) for
    // the rest of the budget, and what is left of them after that is left out.
    // Bridging holes had the same budget before, so the ear search gets it afresh.
    const long long earStart = steps_;
    stepBudget_ =
        earStart + (earsOnly_ ? full : std::min(full, std::max(kEarStepsPerPointLog * nLogN, kMinPolygonSteps)));
    clipJobs();
    if (!stopped_ && unfinished_.empty()) return triangles_;
    for (int pass = 0; pass < 2; ++pass) {
      jobs_.insert(jobs_.end(), unfinished_.begin(), unfinished_.end());
      unfinished_.clear();
      sweepRings(jobs_);
      if (jobs_.empty()) return triangles_;
      if (pass == 1) break;
      // The sweep's cuts made copies the index does not hold.
      if (hashed_) indexJobs();
      stopped_ = false;
      stepBudget_ = earStart + full;
      clipJobs();
    }
    crossed_ = true;
    return triangles_;
  }

  long long steps() const { return steps_; }
  bool stopped() const { return crossed_ || holesLeftOut_; }
  bool crossing() const { return crossed_ && crossing_; }

 private:

  // ---- node lists -------------------------------------------------------------

  int newNode(uint32_t index, double x, double y) {
    nodes_.push_back(Node{x, y, index, 0, kNone, kNone, kNone, 0, false, false, 0});
    int id = static_cast<int>(nodes_.size()) - 1;
    nodes_[id].prev = nodes_[id].next = id;
    return id;
  }

  int copyNode(int of) {
    ++copies_;
    nodes_[of].twin = true;
    Node n = nodes_[of];
    n.prev = n.next = n.zpos = kNone;
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Adds a copy made after indexing (same position, so same code as its original) to the
  // index's side list; a long side list is folded into the index.
  void linkZAfter(int id, int at) {
    if (!zIndexed_) return;
    nodes_[id].z = nodes_[at].z;
    nodes_[id].zpos = kFirstExtra - static_cast<int>(zExtra_.size());
    zExtra_.push_back(id);
    if (zExtra_.size() > kMaxExtra) rebuildZ();
  }

  void unlink(int id) {
    Node& n = nodes_[id];
    nodes_[n.prev].next = n.next;
    nodes_[n.next].prev = n.prev;
    if (n.zpos >= 0) zSkip_[n.zpos] = static_cast<uint32_t>(n.zpos) + 1;
    n.zpos = kNone;
  }

  void collectRing(int start, std::vector<int>& out) const {
    out.clear();
    int p = start;
    do {
      out.push_back(p);
      p = nodes_[p].next;
    } while (p != start);
    steps_ += static_cast<long long>(out.size());
  }

  // Work of sorting n items, in steps.
  void chargeSort(std::size_t n) const {
    steps_ += static_cast<long long>(n) * static_cast<long long>(std::ceil(std::log2(static_cast<double>(n) + 2)));
  }

  // True (and the search stopped) once the ear search has spent its steps.
  bool overBudget() {
    if (steps_ > stepBudget_) stopped_ = true;
    return stopped_;
  }

  // True (and the holes not bridged yet left out) once bridging has spent the budget,
  // which the ear search then gets afresh.
  bool bridgesOverBudget() const { return steps_ > stepBudget_; }

  // Hole m (its ring as given) is left to the sweep.
  void defer(int m) { deferred_.push_back(m); }

  // The outline with the holes deferred, by the sweep; when the rings cross one
  // another those holes are left out.
  void sweepWithHoles() {
    std::vector<int> starts = {jobs_.back().start};
    for (int m : deferred_) {
      const int h = filter(m);
      if (h != kNone) starts.push_back(h);
    }
    deferred_.clear();
    if (!monotoneDiagonals(starts)) {
      if (!sweepTouched_) crossing_ = true;
      sweepTouched_ = false;
      holesLeftOut_ = true;
      return;
    }
    if (pieceSide_.size() < nodes_.size() + 2 * diagonals_.size())
      pieceSide_.resize(nodes_.size() + 2 * diagonals_.size());
    jobs_.clear();
    cutAndClipMonotone(jobs_);
  }

  // The z-order index over the rings of the job list.
  void indexJobs() {
    std::vector<int> all;
    for (const Job& job : jobs_) {
      if (job.start == kNone) continue;
      collectRing(job.start, scratch_);
      all.insert(all.end(), scratch_.begin(), scratch_.end());
    }
    for (int p : all) nodes_[p].z = zOrder(nodes_[p].x, nodes_[p].y);
    buildZ(all);
  }

  // Circular list of the ring's points, outline counter-clockwise and holes clockwise.
  int buildRing(uint32_t begin, uint32_t end, bool counterClockwise) {
    if (end < begin + 3) return kNone;
    double area = 0;
    for (uint32_t i = begin, j = end - 1; i < end; j = i++) {
      area += (xy_[2 * j] - xy_[2 * i]) * (xy_[2 * i + 1] + xy_[2 * j + 1]);
    }
    bool reverse = counterClockwise ? area < 0 : area > 0;
    int first = kNone, last = kNone;
    auto add = [&](uint32_t i) {
      int id = newNode(i, xy_[2 * i], xy_[2 * i + 1]);
      if (last == kNone) {
        first = id;
      } else {
        nodes_[id].prev = last;
        nodes_[id].next = first;
        nodes_[last].next = id;
        nodes_[first].prev = id;
      }
      last = id;
    };
    if (!reverse) {
      for (uint32_t i = begin; i < end; ++i) add(i);
    } else {
      for (uint32_t i = end; i-- > begin;) add(i);
    }
    return last;
  }

  // Drops repeated points and points on a straight line or at the tip of a zero-width
  // spike, between start and end (the whole ring by default). kNone when fewer than
  // three points remain.
  int filter(int start, int end = kNone) {
    if (start == kNone) return kNone;
    if (end == kNone) end = start;
    int p = start;
    bool again;
    do {
      again = false;
      ++steps_;
      const Node& n = nodes_[p];
      if (n.next == p || nodes_[n.next].next == p) return kNone;
      const Node& nn = nodes_[n.next];
      const bool repeated = samePos(n, nn);
      if (repeated || droppable(nodes_[n.prev], n, nn)) {
        int q = n.prev;
        dropNode(p);
        p = end = q;
        again = true;
      } else {
        p = n.next;
      }
    } while (again || p != end);
    const Node& e = nodes_[end];
    if (e.next == end || nodes_[e.next].next == end) return kNone;
    return end;
  }

  // q can leave the ring between p and r without changing the area it encloses.
  static bool droppable(const Node& p, const Node& q, const Node& r) {
    return !q.keep && orient(p, q, r) == 0;
  }

  // ---- points left inside ring edges ---------------------------------------------
  // A point dropped from a straight run after a triangle has used it (or while a copy of
  // it is in the ring) still lies inside the edge that replaces it. It is remembered on
  // that edge, and the triangle that takes the edge is cut at it, so that no corner of
  // one triangle lies inside another's edge (a T-junction, a crack on screen).

  struct OnList {
    int head = kNone, tail = kNone;
  };

  OnList& onList(int node) {
    if (static_cast<std::size_t>(node) >= onEdge_.size()) onEdge_.resize(nodes_.size() + 16);
    return onEdge_[node];
  }
  bool hasOnList(int node) const {
    return static_cast<std::size_t>(node) < onEdge_.size() && onEdge_[node].head != kNone;
  }
  void clearOnList(int node) {
    if (static_cast<std::size_t>(node) < onEdge_.size()) onEdge_[node] = OnList();
  }
  void appendOn(OnList& l, uint32_t index) {
    onPool_.push_back({index, kNone});
    const int e = static_cast<int>(onPool_.size()) - 1;
    if (l.tail == kNone) {
      l.head = e;
    } else {
      onPool_[l.tail].second = e;
    }
    l.tail = e;
  }

  // Removes q from the ring; the edge from its predecessor takes over what lay inside
  // q's two edges, and q itself when it has to stay a vertex of the mesh.
  void dropNode(int q) {
    const int p = nodes_[q].prev;
    const Node& Q = nodes_[q];
    const bool record = used_[Q.index] || Q.twin;
    if (record || hasOnList(p) || hasOnList(q)) {
      const Node& P = nodes_[p];
      const Node& R = nodes_[Q.next];
      const bool straight = (Q.x - P.x) * (R.x - Q.x) + (Q.y - P.y) * (R.y - Q.y) > 0;
      if (straight) {
        OnList merged = onList(p);
        if (record) appendOn(merged, Q.index);
        const OnList tail = onList(q);
        if (tail.head != kNone) {
          if (merged.tail == kNone) {
            merged = tail;
          } else {
            onPool_[merged.tail].second = tail.head;
            merged.tail = tail.tail;
          }
        }
        onList(p) = merged;
      } else {
        respike(p, q, record);
      }
      clearOnList(q);
    }
    unlink(q);
  }

  // q is the tip of a zero-width spike (or repeats its neighbour): of the points on its
  // two edges, those strictly inside the new edge p-r stay, in order from p.
  void respike(int p, int q, bool record) {
    const Node& P = nodes_[p];
    const Node& R = nodes_[nodes_[q].next];
    std::vector<std::pair<double, uint32_t>> pts;
    auto take = [&](uint32_t index) {
      const double x = xy_[2 * index], y = xy_[2 * index + 1];
      if ((x == P.x && y == P.y) || (x == R.x && y == R.y)) return;
      const double t = (x - P.x) * (R.x - P.x) + (y - P.y) * (R.y - P.y);
      const double len = (R.x - P.x) * (R.x - P.x) + (R.y - P.y) * (R.y - P.y);
      if (t > 0 && t < len) pts.emplace_back(t, index);
    };
    for (int e = onList(p).head; e != kNone; e = onPool_[e].second) take(onPool_[e].first);
    if (record) take(nodes_[q].index);
    for (int e = onList(q).head; e != kNone; e = onPool_[e].second) take(onPool_[e].first);
    chargeSort(pts.size());
    std::sort(pts.begin(), pts.end());
    OnList l;
    for (const auto& t : pts) appendOn(l, t.second);
    onList(p) = l;
  }

  // A point c is inserted into the edge from e: what lies beyond it moves to c's edge.
  void splitOnList(int e, int c) {
    if (!hasOnList(e)) return;
    const Node& E = nodes_[e];
    const Node& C = nodes_[c];
    const double reach = (C.x - E.x) * (C.x - E.x) + (C.y - E.y) * (C.y - E.y);
    OnList before, after;
    for (int i = onList(e).head; i != kNone; i = onPool_[i].second) {
      ++steps_;
      const uint32_t index = onPool_[i].first;
      const double x = xy_[2 * index], y = xy_[2 * index + 1];
      if (x == C.x && y == C.y) continue;
      const double t = (x - E.x) * (C.x - E.x) + (y - E.y) * (C.y - E.y);
      appendOn(t < reach ? before : after, index);
    }
    onList(e) = before;
    onList(c) = after;
  }

  // Emits the triangle a, b, c (consecutive ring nodes; with closing, c-a is a ring edge
  // too) cut at the points remembered inside its edges.
  void emitCut(int a, int b, int c, bool closing) {
    if (!hasOnList(a) && !hasOnList(b) && !(closing && hasOnList(c))) {
      emit(a, b, c);
      return;
    }
    cut_.clear();
    auto side = [&](int from) {
      cut_.push_back(nodes_[from].index);
      if (static_cast<std::size_t>(from) < onEdge_.size()) {
        for (int e = onEdge_[from].head; e != kNone; e = onPool_[e].second) cut_.push_back(onPool_[e].first);
      }
    };
    side(a);
    side(b);
    if (closing) {
      side(c);
    } else {
      cut_.push_back(nodes_[c].index);
    }
    clearOnList(a);
    clearOnList(b);
    if (closing) clearOnList(c);
    steps_ += 4 * static_cast<long long>(cut_.size());
    // A triangle with points on its sides is convex: clip corners that turn left, never
    // one whose cut would run along the side that holds the rest.
    const int n = static_cast<int>(cut_.size());
    cutPrev_.resize(n);
    cutNext_.resize(n);
    for (int i = 0; i < n; ++i) {
      cutPrev_[i] = i == 0 ? n - 1 : i - 1;
      cutNext_[i] = i + 1 == n ? 0 : i + 1;
    }
    auto turn = [&](int i, int j, int k) {
      const double* u = &xy_[2 * cut_[i]];
      const double* v = &xy_[2 * cut_[j]];
      const double* w = &xy_[2 * cut_[k]];
      return (v[0] - u[0]) * (w[1] - u[1]) - (v[1] - u[1]) * (w[0] - u[0]);
    };
    int left = n, v = 0, guard = 0;
    while (left > 3 && guard < 4 * n) {
      const int p = cutPrev_[v], q = cutNext_[v];
      if (turn(p, v, q) > 0 && turn(p, q, cutNext_[q]) != 0) {
        emitIndices(cut_[p], cut_[v], cut_[q]);
        cutNext_[p] = q;
        cutPrev_[q] = p;
        --left;
        v = p;
        guard = 0;
      } else {
        v = q;
        ++guard;
      }
    }
    if (left == 3 && turn(cutPrev_[v], v, cutNext_[v]) > 0) emitIndices(cut_[cutPrev_[v]], cut_[v], cut_[cutNext_[v]]);
  }

  int rightmost(int start) const {
    int best = start, p = nodes_[start].next;
    while (p != start) {
      const Node& n = nodes_[p];
      const Node& b = nodes_[best];
      if (n.x > b.x || (n.x == b.x && n.y > b.y)) best = p;
      p = n.next;
    }
    return best;
  }

  // The interior cone of node a, swept counter-clockwise from its outgoing edge to its
  // incoming one, holds the direction towards b.
  bool locallyInside(int a, const Node& b) const {
    const Node& n = nodes_[a];
    return inCone(dir(n, nodes_[n.next]), dir(n, nodes_[n.prev]), dir(n, b));
  }

  // ---- holes --------------------------------------------------------------------

  // Edges filed by grid cell.
  struct EdgeGrid {
    std::vector<int> head;                     // first entry of each cell, kNone when empty
    std::vector<std::pair<int, int>> entries;  // ring node, next entry of the same cell
    std::vector<int> wide;                     // edges filed after the budget was spent
    std::size_t budget = 0;
  };

  static int cellOf(double v, double min, double scale, int count) {
    double c = (v - min) * scale;
    if (!(c > 0)) return 0;
    if (c >= count) return count - 1;
    return static_cast<int>(c);
  }
  static int shareOf(double v, const std::vector<double>& bounds) {
    return static_cast<int>(std::upper_bound(bounds.begin(), bounds.end(), v) - bounds.begin());
  }
  int column(double x) const {
    return gridByShares_ ? shareOf(x, gridXs_) : cellOf(x, gridMinX_, gridScaleX_, gridCols_);
  }
  int row(double y) const { return gridByShares_ ? shareOf(y, gridYs_) : cellOf(y, gridMinY_, gridScaleY_, gridRows_); }

  // Files the edge starting at p under every cell its bounding box overlaps; once the
  // entry budget is spent, edges over many cells go to the list that every search reads.
  void indexEdge(int p) {
    if (gridOn_) fileEdge(ringGrid_, p);
  }

  void fileEdge(EdgeGrid& g, int p) {
    const Node& a = nodes_[p];
    const Node& b = nodes_[a.next];
    int c0 = column(std::min(a.x, b.x)), c1 = column(std::max(a.x, b.x));
    int r0 = row(std::min(a.y, b.y)), r1 = row(std::max(a.y, b.y));
    const std::size_t cells = static_cast<std::size_t>(c1 - c0 + 1) * static_cast<std::size_t>(r1 - r0 + 1);
    if (cells > 4 && g.entries.size() + cells > g.budget) {
      g.wide.push_back(p);
      return;
    }
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        int& head = g.head[static_cast<std::size_t>(r) * gridCols_ + c];
        g.entries.push_back({p, head});
        head = static_cast<int>(g.entries.size()) - 1;
      }
    }
  }

  template <typename F>
  void forCell(const EdgeGrid& g, int c, int r, F& f) const {
    for (int e = g.head[static_cast<std::size_t>(r) * gridCols_ + c]; e != kNone && !bridgesOverBudget();
         e = g.entries[e].second) {
      f(g.entries[e].first);
    }
  }

  template <typename F>
  void forGridIn(const EdgeGrid& g, double x0, double y0, double x1, double y1, F& f) const {
    for (int r = row(y0), r1 = row(y1); r <= r1; ++r) {
      for (int c = column(x0), c1 = column(x1); c <= c1; ++c) forCell(g, c, r, f);
    }
    for (int p : g.wide) {
      if (bridgesOverBudget()) return;
      f(p);
    }
  }

  // Calls f for every ring node whose edge may reach into the box (all of them without
  // the grid; an edge may be seen more than once).
  template <typename F>
  void forNodesIn(double x0, double y0, double x1, double y1, F&& f) {
    if (gridOn_) return forGridIn(ringGrid_, x0, y0, x1, y1, f);
    int p = outer_;
    do {
      f(p);
      p = nodes_[p].next;
    } while (p != outer_ && !bridgesOverBudget());
  }

  // Like forNodesIn for the ray from (x, y) to the right: cells are read from left to
  // right until *hitX (the nearest hit so far) lies in a cell already read.
  template <typename F>
  void forNodesOnRay(double x, double y, const double* hitX, F&& f) {
    if (!gridOn_) return forNodesIn(x, y, x, y, f);
    for (int p : ringGrid_.wide) {
      if (bridgesOverBudget()) return;
      f(p);
    }
    const int r = row(y);
    for (int c = column(x); c < gridCols_; ++c) {
      forCell(ringGrid_, c, r, f);
      if (*hitX != std::numeric_limits<double>::infinity() && column(*hitX) <= c) break;
    }
  }

  void eliminateHoles(int outer, std::vector<int>& holes) {
    outer_ = outer;
    // Rightmost points from right to left: a ray cast to the right from a hole meets
    // only the outline and holes already joined to it.
    std::sort(holes.begin(), holes.end(), [&](int a, int b) {
      const Node& na = nodes_[a];
      const Node& nb = nodes_[b];
      return na.x > nb.x || (na.x == nb.x && na.y > nb.y);
    });
    pendingHoles_ = &holes;
    if (holes.size() > kIndexHoles && ends_.back() > kIndexPoints) setUpGrid(outer);
    for (holeIndex_ = 0; holeIndex_ < holes.size(); ++holeIndex_) mergeHole(holes[holeIndex_]);
    gridOn_ = false;
    ringGrid_ = {};
    holeGrid_ = {};
    leftOut_ = {};
  }

  // A grid of about one cell per four points over the polygon's bounding box, holding
  // the outline's edges (and each hole's once it is joined). Where one of its cells would
  // hold many points (points packed into a small part of the polygon), its columns and
  // rows are chosen to hold equal shares of the points instead.
  void setUpGrid(int outer) {
    gridByShares_ = false;
    if (!setUpEvenGrid()) return;
    const std::size_t n = ends_.back();
    std::vector<uint32_t> count(static_cast<std::size_t>(gridCols_) * gridRows_, 0);
    uint32_t most = 0;
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t& c = count[static_cast<std::size_t>(row(xy_[2 * i + 1])) * gridCols_ + column(xy_[2 * i])];
      most = std::max(most, ++c);
    }
    steps_ += static_cast<long long>(n);
    if (most > kCrowdedCell) setUpGridByShares();
    fileOutline(outer);
  }

  bool setUpEvenGrid() {
    double minX = xy_[0], minY = xy_[1], maxX = minX, maxY = minY;
    for (std::size_t i = 2; i + 1 < xy_.size(); i += 2) {
      minX = std::min(minX, xy_[i]);
      maxX = std::max(maxX, xy_[i]);
      minY = std::min(minY, xy_[i + 1]);
      maxY = std::max(maxY, xy_[i + 1]);
    }
    const double target = std::max(1.0, std::floor(ends_.back() / 4.0));
    const double w = maxX - minX, h = maxY - minY;
    double cols = target, rows = target;
    if (w > 0 && h > 0) {
      const double size = std::sqrt(w * h / target);
      cols = std::ceil(w / size);
      rows = std::ceil(h / size);
    } else if (!(w > 0)) {
      cols = 1;
    } else {
      rows = 1;
    }
    if (!std::isfinite(cols) || !std::isfinite(rows)) return false;
    gridCols_ = static_cast<int>(std::min(target, std::max(1.0, cols)));
    gridRows_ = static_cast<int>(std::min(target, std::max(1.0, rows)));
    gridMinX_ = minX;
    gridMinY_ = minY;
    gridScaleX_ = w > 0 ? gridCols_ / w : 0;
    gridScaleY_ = h > 0 ? gridRows_ / h : 0;
    return true;
  }

  void setUpGridByShares() {
    const std::size_t n = ends_.back();
    const std::size_t side =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(std::max(1.0, std::floor(n / 4.0)))));
    auto bounds = [&](std::size_t axis, std::vector<double>& out) {
      out.clear();
      scratchCoords_.resize(n);
      for (std::size_t i = 0; i < n; ++i) scratchCoords_[i] = xy_[2 * i + axis];
      chargeSort(n);
      std::sort(scratchCoords_.begin(), scratchCoords_.end());
      for (std::size_t k = 1; k < side; ++k) {
        const double v = scratchCoords_[k * n / side];
        if (out.empty() || v > out.back()) out.push_back(v);
      }
    };
    bounds(0, gridXs_);
    bounds(1, gridYs_);
    gridCols_ = static_cast<int>(gridXs_.size()) + 1;
    gridRows_ = static_cast<int>(gridYs_.size()) + 1;
    gridByShares_ = true;
  }

  void fileOutline(int outer) {
    const std::size_t cells = static_cast<std::size_t>(gridCols_) * gridRows_;
    ringGrid_.head.assign(cells, kNone);
    ringGrid_.budget = static_cast<std::size_t>(ends_.back()) * kCellEntriesPerPoint + cells;
    ringGrid_.entries.reserve(static_cast<std::size_t>(ends_.back()) * 2);
    gridOn_ = true;
    int p = outer;
    do {
      indexEdge(p);
      p = nodes_[p].next;
    } while (p != outer);
    leftOut_.assign(nodes_.size(), 0);
  }

  // Files the edges of the holes not joined yet for the blocking test of bridges, on
  // the first use (a joined hole's edges are in the ring's grid).
  void fileHoles() {
    holeGrid_.head.assign(ringGrid_.head.size(), kNone);
    holeGrid_.budget = ringGrid_.budget;
    for (std::size_t k = holeIndex_; k < pendingHoles_->size() && !bridgesOverBudget(); ++k) {
      const int first = (*pendingHoles_)[k];
      int q = first;
      do {
        ++steps_;
        fileEdge(holeGrid_, q);
        q = nodes_[q].next;
      } while (q != first);
    }
  }

  // Whether the hole's cut at m (swept from its incoming to its outgoing edge) fits in
  // the cone swept from s to e at the same position.
  bool holeFits(Dir s, Dir e, int m) const {
    const Node& n = nodes_[m];
    return !conesOverlap(e, s, dir(n, nodes_[n.prev]), dir(n, nodes_[n.next]));
  }

  void indexHole(int m) {
    if (!gridOn_) return;
    int p = m;
    do {
      indexEdge(p);
      p = nodes_[p].next;
    } while (p != m);
  }

  // The hole touches ring node t at its rightmost point m: exchanging the two nodes'
  // successors joins the rings without a bridge.
  void joinAtNode(int t, int m) {
    indexHole(m);
    int tn = nodes_[t].next, mn = nodes_[m].next;
    link(t, mn);
    link(m, tn);
    indexEdge(t);
    indexEdge(m);
  }

  // The hole's rightmost point m lies inside the ring edge from e: the hole is walked
  // from there and the edge resumes at a copy of m.
  void joinOnEdge(int e, int m) {
    indexHole(m);
    int c = copyNode(m);
    int n = nodes_[e].next, mp = nodes_[m].prev;
    link(e, m);
    link(mp, c);
    link(c, n);
    indexEdge(e);
    indexEdge(c);
  }

  void link(int a, int b) {
    nodes_[a].next = b;
    nodes_[b].prev = a;
  }

  // Connects a to b through a doubled edge: a -> b ... b's predecessor -> b copy ->
  // a copy -> a's successor. Joins two rings into one, or cuts one ring in two (then
  // the copy of b starts the second). Returns the copy of b.
  int connect(int a, int b) {
    int a2 = copyNode(a);
    int b2 = copyNode(b);
    int an = nodes_[a].next, bp = nodes_[b].prev;
    if (hasOnList(a)) {
      // A copy first: onList(a2) may grow the lists and move a's entry.
      const OnList moved = onList(a);
      onList(a2) = moved;
      clearOnList(a);
    }
    link(a, b);
    link(a2, an);
    link(b2, a2);
    link(bp, b2);
    linkZAfter(a2, a);
    linkZAfter(b2, b);
    return b2;
  }

  void bridge(int a, int m) {
    indexHole(m);
    int m2 = connect(a, m);
    indexEdge(a);
    indexEdge(nodes_[m2].next);
    indexEdge(m2);
  }

  // Every search here stops once bridging has spent the budget; the hole is then left
  // to the sweep.
  void mergeHole(int m) {
    if (bridgesOverBudget()) return defer(m);
    const Node M = nodes_[m];
    touches_.clear();
    double hitX = std::numeric_limits<double>::infinity();
    int hitEdge = kNone, hitNode = kNone;
    forNodesOnRay(M.x, M.y, &hitX, [&](int p) {
      ++steps_;
      const Node& a = nodes_[p];
      const Node& b = nodes_[a.next];
      if (samePos(a, M)) {
        touches_.push_back({p, true});
        return;
      }
      if ((a.y > M.y && b.y > M.y) || (a.y < M.y && b.y < M.y) || samePos(b, M)) return;
      double o = orient(a, b, M);
      if (o == 0) {
        if (a.y == b.y && ((a.x > M.x) == (b.x > M.x))) {
          // Along the ray: its nearer end is hit.
          if (a.x < M.x) return;
          int q = a.x < b.x ? p : a.next;
          double qx = std::min(a.x, b.x);
          if (qx < hitX) {
            hitX = qx;
            hitEdge = p;
            hitNode = q;
          }
          return;
        }
        touches_.push_back({p, false});
        return;
      }
      // The interior lies left of every edge, so the ray meets an upward edge first.
      if (!(a.y < b.y) || o < 0) return;
      double x = a.y == M.y ? a.x : b.y == M.y ? b.x : a.x + (M.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x < hitX) {
        hitX = x;
        hitEdge = p;
        hitNode = a.y == M.y ? p : b.y == M.y ? a.next : kNone;
      }
    });

    for (const auto& t : touches_) {
      const Node& n = nodes_[t.first];
      if (t.second) {
        if (holeFits(dir(n, nodes_[n.next]), dir(n, nodes_[n.prev]), m)) return joinAtNode(t.first, m);
      } else if (holeFits(dir(M, nodes_[n.next]), dir(M, n), m)) {
        return joinOnEdge(t.first, m);
      }
    }
    if (bridgesOverBudget()) return defer(m);
    if (hitEdge == kNone) return bridgeByNearest(m);

    int P = hitNode;
    if (P == kNone) {
      const Node& a = nodes_[hitEdge];
      P = a.x > nodes_[a.next].x ? hitEdge : a.next;
    }
    const Node Pn = nodes_[P];
    Node I = M;
    I.x = hitX;
    // Of the points in the triangle (M, hit, P) the one at the smallest angle to the ray
    // (then the nearest) sees M; of copies at its position take the one whose cone does.
    int best = kNone;
    double bestTan = 0, bestDist = 0;
    const bool flat = hitNode != kNone;
    const double boxMaxX = flat ? Pn.x : std::max(hitX, Pn.x);
    const double boxMinY = flat ? Pn.y : std::min(M.y, Pn.y), boxMaxY = flat ? Pn.y : std::max(M.y, Pn.y);
    forNodesIn(flat ? Pn.x : M.x, boxMinY, boxMaxX, boxMaxY, [&](int q) {
      ++steps_;
      const Node& n = nodes_[q];
      if (!(n.x > M.x)) return;
      if (flat) {
        if (!samePos(n, Pn)) return;
      } else {
        double d1 = orient(M, I, n), d2 = orient(I, Pn, n), d3 = orient(Pn, M, n);
        if (!((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0))) return;
      }
      double dist = n.x - M.x;
      double tan = std::fabs(n.y - M.y) / dist;
      if (best == kNone || tan < bestTan || (tan == bestTan && dist < bestDist)) {
        best = q;
        bestTan = tan;
        bestDist = dist;
      } else if (samePos(n, nodes_[best]) && !locallyInside(best, M) && locallyInside(q, M)) {
        best = q;
      }
    });
    if (bridgesOverBudget()) return defer(m);
    if (best != kNone && locallyInside(best, M) && locallyInside(m, nodes_[best])) return bridge(best, m);
    bridgeByNearest(m);
  }

  bool blocksBridge(int start, const Node& a, const Node& b) const {
    int p = start;
    do {
      ++steps_;
      const Node& n = nodes_[p];
      if (segmentsConflict(a, b, n, nodes_[n.next])) return true;
      p = n.next;
    } while (p != start && steps_ <= stepBudget_);
    return p != start;
  }

  // Whether the segment from M to V crosses the ring, hole m or a hole not joined yet.
  // With the grid only the edges filed under the segment's box are read (some twice).
  bool bridgeBlocked(int m, const Node& M, const Node& V) {
    if (!gridOn_) {
      if (blocksBridge(outer_, M, V) || blocksBridge(m, M, V)) return true;
      for (std::size_t k = holeIndex_ + 1; k < pendingHoles_->size(); ++k) {
        if (blocksBridge((*pendingHoles_)[k], M, V)) return true;
      }
      return false;
    }
    if (holeGrid_.head.empty()) fileHoles();
    bool blocked = false;
    auto test = [&](int p) {
      ++steps_;
      if (blocked || (p < static_cast<int>(leftOut_.size()) && leftOut_[p])) return;
      const Node& n = nodes_[p];
      blocked = segmentsConflict(M, V, n, nodes_[n.next]);
    };
    const double x0 = std::min(M.x, V.x), x1 = std::max(M.x, V.x);
    const double y0 = std::min(M.y, V.y), y1 = std::max(M.y, V.y);
    forGridIn(ringGrid_, x0, y0, x1, y1, test);
    if (!blocked) forGridIn(holeGrid_, x0, y0, x1, y1, test);
    return blocked;
  }

  // Slow path for touching or odd input: the nearest ring point whose segment to m
  // crosses nothing. A hole that reaches nothing is left out.
  void bridgeByNearest(int m) {
    // Holes that overlap each other or the outline can send every hole here, each
    // testing most of the ring's points: past the budget the rest are left out.
    if (bridgesOverBudget()) return defer(m);
    const Node M = nodes_[m];
    std::vector<std::pair<double, int>> candidates;
    int p = outer_;
    do {
      ++steps_;
      const Node& n = nodes_[p];
      if (!samePos(n, M) && locallyInside(p, M) && locallyInside(m, n)) {
        double dx = n.x - M.x, dy = n.y - M.y;
        candidates.emplace_back(dx * dx + dy * dy, p);
      }
      p = n.next;
    } while (p != outer_ && !bridgesOverBudget());
    chargeSort(candidates.size());
    if (bridgesOverBudget()) return defer(m);
    std::sort(candidates.begin(), candidates.end());
    for (const auto& c : candidates) {
      const bool blocked = bridgeBlocked(m, M, nodes_[c.second]);
      if (bridgesOverBudget()) return defer(m);
      if (!blocked) return bridge(c.second, m);
    }
    leaveOut(m);
  }

  // Hole m joins nothing: its edges no longer block other bridges.
  void leaveOut(int m) {
    if (!gridOn_) return;
    int p = m;
    do {
      if (p < static_cast<int>(leftOut_.size())) leftOut_[p] = 1;
      p = nodes_[p].next;
    } while (p != m);
  }

  // ---- z-order -------------------------------------------------------------------

  void setUpHash() {
    double minX = xy_[0], minY = xy_[1], maxX = minX, maxY = minY;
    for (std::size_t i = 2; i + 1 < xy_.size(); i += 2) {
      minX = std::min(minX, xy_[i]);
      maxX = std::max(maxX, xy_[i]);
      minY = std::min(minY, xy_[i + 1]);
      maxY = std::max(maxY, xy_[i + 1]);
    }
    double size = std::max(maxX - minX, maxY - minY);
    minX_ = minX;
    minY_ = minY;
    invSize_ = size > 0 ? 32767.0 / size : 0;
    if (!(invSize_ > 0) || !std::isfinite(invSize_)) hashed_ = false;
  }

  uint32_t zOrder(double x, double y) const {
    double fx = (x - minX_) * invSize_, fy = (y - minY_) * invSize_;
    uint32_t ix = fx <= 0 ? 0u : fx >= 32767 ? 32767u : static_cast<uint32_t>(fx);
    uint32_t iy = fy <= 0 ? 0u : fy >= 32767 ? 32767u : static_cast<uint32_t>(fy);
    return spreadBits(ix) | (spreadBits(iy) << 1);
  }

  void indexZ(int start) {
    collectRing(start, scratch_);
    for (int p : scratch_) nodes_[p].z = zOrder(nodes_[p].x, nodes_[p].y);
    buildZ(scratch_);
  }

  // The index: live nodes sorted by code; a removed node's slot points past itself, and
  // lookups halve those chains as they follow them.
  void buildZ(std::vector<int>& live) {
    chargeSort(2 * live.size());
    std::sort(live.begin(), live.end(), [&](int a, int b) { return nodes_[a].z < nodes_[b].z; });
    zNodes_ = live;
    zCodes_.resize(live.size());
    zPos_.resize(live.size());
    zSkip_.resize(live.size() + 1);
    for (std::size_t i = 0; i < live.size(); ++i) {
      zCodes_[i] = nodes_[live[i]].z;
      zPos_[i] = {nodes_[live[i]].x, nodes_[live[i]].y};
      nodes_[live[i]].zpos = static_cast<int>(i);
      zSkip_[i] = static_cast<uint32_t>(i);
    }
    zSkip_[live.size()] = static_cast<uint32_t>(live.size());
    byX_.resize(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) byX_[i] = {nodes_[live[i]].x, live[i]};
    std::sort(byX_.begin(), byX_.end());
    xNodes_.resize(live.size());
    xs_.resize(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
      xs_[i] = byX_[i].first;
      xNodes_[i] = byX_[i].second;
    }
    zExtra_.clear();
    zIndexed_ = true;
  }

  void rebuildZ() {
    steps_ += static_cast<long long>(zNodes_.size() + zExtra_.size());
    std::vector<int> live;
    live.reserve(zNodes_.size() + zExtra_.size());
    for (std::size_t i = 0; i < zNodes_.size(); ++i) {
      if (nodes_[zNodes_[i]].zpos == static_cast<int>(i)) live.push_back(zNodes_[i]);
    }
    for (int e : zExtra_) {
      if (nodes_[e].zpos != kNone) live.push_back(e);
    }
    buildZ(live);
  }

  // Not charged by the hop: halving the chains keeps each lookup's hops logarithmic on
  // the average, and every lookup comes with a read that is charged.
  std::size_t liveSlot(std::size_t i) const {
    while (zSkip_[i] != i) {
      zSkip_[i] = zSkip_[zSkip_[i]];
      i = zSkip_[i];
    }
    return i;
  }

  // First slot from i on whose code is at least target (galloping, then bisection).
  std::size_t gallopForward(std::size_t i, uint32_t target) const {
    const std::size_t n = zCodes_.size();
    std::size_t lo = i, step = 1;
    long long probes = 1;
    while (lo + step < n && zCodes_[lo + step] < target) {
      lo += step;
      step *= 2;
      probes += 2;  // this probe and one of the bisection's
    }
    steps_ += probes;
    const std::size_t hi = std::min(n, lo + step + 1);
    return std::lower_bound(zCodes_.begin() + lo, zCodes_.begin() + hi, target) - zCodes_.begin();
  }

  // First slot whose code is at least target, searched outwards from slot `from` (the
  // candidate's own, whose code is not below target) when it has one.
  std::size_t firstCodeFrom(int from, uint32_t target) const {
    if (from < 0) return std::lower_bound(zCodes_.begin(), zCodes_.end(), target) - zCodes_.begin();
    std::size_t hi = static_cast<std::size_t>(from), step = 1;
    long long probes = 1;
    while (hi >= step && zCodes_[hi - step] >= target) {
      hi -= step;
      step *= 2;
      probes += 2;
    }
    steps_ += probes;
    const std::size_t lo = hi >= step ? hi - step : 0;
    return std::lower_bound(zCodes_.begin() + lo, zCodes_.begin() + hi, target) - zCodes_.begin();
  }

  // Smallest code above z inside the code rectangle [zmin, zmax] (z itself outside it).
  static uint32_t nextCodeInBox(uint32_t z, uint32_t zmin, uint32_t zmax) {
    uint32_t best = 0;
    for (int b = 31; b >= 0; --b) {
      const uint32_t bit = 1u << b;
      const uint32_t lower = ((b & 1) ? 0xAAAAAAAAu : 0x55555555u) & (bit - 1);
      const bool v = z & bit, lo = zmin & bit, hi = zmax & bit;
      if (!v && !lo && hi) {
        best = (zmin | bit) & ~lower;
        zmax = (zmax & ~bit) | lower;
      } else if (!v && lo && hi) {
        return zmin;
      } else if (v && !lo && !hi) {
        return best;
      } else if (v && !lo && hi) {
        zmin = (zmin | bit) & ~lower;
      }
    }
    return best;
  }

  // Calls f for the nodes q other than at (ring nodes without the hash, indexed ones
  // with it) whose position (x, y) lies in the box and passes near(q, x, y); stops and
  // returns true when f does. The z-order walk tests positions it keeps in the index
  // itself, in the order of the walk, so that the many candidates ruled out cost no
  // visit to their nodes. Every candidate read and every probe of the walk is charged
  // to the steps.
  template <typename Near, typename F>
  bool anyNear(int at, double minX, double minY, double maxX, double maxY, Near&& near, F&& f) const {
    long long read = 0;
    auto done = [&](bool found) {
      steps_ += read;
      return found;
    };
    auto passes = [&](int q, double x, double y) {
      return x >= minX && x <= maxX && y >= minY && y <= maxY && near(q, x, y) && f(q);
    };
    auto visit = [&](int q) {
      ++read;
      const Node& n = nodes_[q];
      return q != at && n.zpos != kNone && passes(q, n.x, n.y);
    };
    if (!hashed_) {
      for (int p = nodes_[at].next; p != at; p = nodes_[p].next) {
        ++read;
        if (passes(p, nodes_[p].x, nodes_[p].y)) return done(true);
      }
      return done(false);
    }
    // The side list of copies made since the index was built (at most kMaxExtra).
    auto extras = [&] {
      for (int e : zExtra_) {
        if (visit(e)) return done(true);
      }
      return done(false);
    };
    // A tall narrow box (a tall ear) spans many runs of z-order codes; the nodes sorted
    // by x find it faster when few of them lie in its x range.
    if (maxY - minY > 4 * (maxX - minX)) {
      const std::size_t from = std::lower_bound(xs_.begin(), xs_.end(), minX) - xs_.begin();
      const std::size_t to = std::upper_bound(xs_.begin() + from, xs_.end(), maxX) - xs_.begin();
      read += 2;
      if (to - from <= kSlabNodes) {
        for (std::size_t i = from; i < to; ++i) {
          if (visit(xNodes_[i])) return done(true);
        }
        return extras();
      }
    }
    const uint32_t minZ = zOrder(minX, minY), maxZ = zOrder(maxX, maxY);
    constexpr uint32_t kX = 0x55555555u, kY = 0xAAAAAAAAu;
    const std::size_t n = zNodes_.size();
    std::size_t i = liveSlot(firstCodeFrom(nodes_[at].zpos, minZ));
    int outside = 0;
    while (i < n && zCodes_[i] <= maxZ) {
      ++read;
      const uint32_t z = zCodes_[i];
      if ((z & kX) >= (minZ & kX) && (z & kX) <= (maxZ & kX) && (z & kY) >= (minZ & kY) && (z & kY) <= (maxZ & kY)) {
        outside = 0;
        const int q = zNodes_[i];
        if (q != at && passes(q, zPos_[i].x, zPos_[i].y)) return done(true);
        i = liveSlot(i + 1);
      } else if (++outside < 4) {
        i = liveSlot(i + 1);
      } else {
        // A run of codes outside the box: jump to the next code inside it.
        outside = 0;
        const uint32_t next = nextCodeInBox(z, minZ, maxZ);
        i = next <= z ? liveSlot(i + 1) : liveSlot(gallopForward(i + 1, next));
      }
    }
    return extras();
  }

  // ---- ear clipping -------------------------------------------------------------

  // A strictly convex ring (every turn to the left, and the edge directions running
  // once around: x changes direction exactly twice) is any fan of its points; most
  // small tile polygons are such rings, and this spares them the ear search.
  bool fanIfConvex(int start) {
    const Node& s = nodes_[start];
    double firstDx = 0, lastDx = 0;
    int xTurns = 0;
    int p = start;
    do {
      const Node& n = nodes_[p];
      const Node& nn = nodes_[n.next];
      if (!(orient(nodes_[n.prev], n, nn) > 0)) return false;
      const double dx = nn.x - n.x;
      if (dx != 0) {
        if (lastDx == 0) {
          firstDx = dx;
        } else if ((dx > 0) != (lastDx > 0)) {
          ++xTurns;
        }
        lastDx = dx;
      }
      p = n.next;
    } while (p != start);
    if (firstDx != 0 && (firstDx > 0) != (lastDx > 0)) ++xTurns;
    if (xTurns != 2) return false;
    // With coordinates of very different sizes a fan triangle can round to no area even
    // though every corner turns left; such rings go to the ear search.
    for (int a = s.next, b = nodes_[a].next; b != start; a = b, b = nodes_[b].next) {
      if (!(orient(s, nodes_[a], nodes_[b]) > 0)) return false;
    }
    for (int a = s.next, b = nodes_[a].next; b != start; a = b, b = nodes_[b].next) emit(start, a, b);
    return true;
  }

  // A point n at the triangle corner x (sides towards u, then v, counter-clockwise)
  // blocks the ear when the ring's interior at n overlaps the triangle there.
  bool cornerBlocks(const Node& n, const Node& x, const Node& u, const Node& v) const {
    const Node& nn = nodes_[n.next];
    const Node& np = nodes_[n.prev];
    if (samePos(n, nn) || samePos(n, np)) return true;
    return conesOverlap(dir(n, nn), dir(n, np), dir(x, u), dir(x, v));
  }

  // No reflex or flat point of the ring may lie in or on the candidate triangle, and no
  // point where the ring touches a corner of it may reach into it.
  bool isEar(int ear) const {
    const Node& b = nodes_[ear];
    const int ia = b.prev, ic = b.next;
    const Node& a = nodes_[ia];
    const Node& c = nodes_[ic];
    if (orient(a, b, c) <= 0) return false;
    double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // Only points in or on the triangle can block it (its corners' positions among them),
    // and never its two other corners.
    auto inTriangle = [&](int q, double x, double y) {
      return q != ia && q != ic && orientAt(a, b, x, y) >= 0 && orientAt(b, c, x, y) >= 0 && orientAt(c, a, x, y) >= 0;
    };
    bool blocked = anyNear(ear, minX, minY, maxX, maxY, inTriangle, [&](int q) {
      const Node& n = nodes_[q];
      if (samePos(n, a)) return cornerBlocks(n, a, b, c);
      if (samePos(n, b)) return cornerBlocks(n, b, c, a);
      if (samePos(n, c)) return cornerBlocks(n, c, a, b);
      return orient(nodes_[n.prev], n, nodes_[n.next]) <= 0;
    });
    return !blocked;
  }

  void emit(int a, int b, int c) { emitIndices(nodes_[a].index, nodes_[b].index, nodes_[c].index); }

  void emitIndices(uint32_t a, uint32_t b, uint32_t c) {
    used_[a] = used_[b] = used_[c] = 1;
    triangles_.push_back(a);
    triangles_.push_back(b);
    triangles_.push_back(c);
  }

  // Clips ears off the rings of the job list until it is empty or the budget is spent;
  // a ring the search could not finish goes to unfinished_ (the rings still listed
  // when the budget runs out stay there).
  void clipJobs() {
    while (!jobs_.empty()) {
      if (overBudget()) return;
      Job job = jobs_.back();
      jobs_.pop_back();
      int ear = job.start;
      if (ear == kNone) continue;
      int stop = ear;
      bool stuck = false;
      while (nodes_[ear].prev != nodes_[ear].next) {
        if (++steps_ > stepBudget_ && overBudget()) {
          unfinished_.push_back({ear, job.filtered});
          return;
        }
        int prev = nodes_[ear].prev, next = nodes_[ear].next;
        // Straight runs ahead are dropped first, or their points would each become the
        // tip of a long thin ear.
        while (next != prev && droppable(nodes_[ear], nodes_[next], nodes_[nodes_[next].next])) {
          if (next == stop) stop = ear;
          dropNode(next);
          next = nodes_[ear].next;
        }
        if (next == prev) break;
        if (droppable(nodes_[prev], nodes_[ear], nodes_[next])) {
          // A point on a straight run (or a spike tip) never becomes an ear; dropping it
          // at once keeps the walk from passing it again and again.
          dropNode(ear);
          ear = stop = prev;
          continue;
        }
        if (isEar(ear)) {
          emitCut(prev, ear, next, nodes_[next].next == prev);
          unlink(ear);
          // Moving on past the new edge's end gives fewer sliver triangles.
          ear = stop = nodes_[next].next;
          continue;
        }
        ear = next;
        if (ear == stop) {
          stuck = true;
          break;
        }
      }
      if (stuck) unstick(ear, job.filtered);
    }
  }

  // A full turn found no ear: clean the ring, split it where it touches itself, give
  // touched edges a point, cure small self-intersections, or cut it along a diagonal.
  void unstick(int ear, bool filtered) {
    if (!filtered) {
      jobs_.push_back({filter(ear), true});
      return;
    }
    const Job self{ear, true};
    if (overBudget()) return unfinished_.push_back(self);
    // Touches only appear where nodes are copied, so a ring scanned in vain since the
    // last copy is not scanned again (each scan reads the whole ring).
    if (nodes_[ear].clean != copies_ + 1) {
      if (splitAtTouches(ear)) return;
      if (overBudget()) return unfinished_.push_back(self);
      if (tJunctionBudget_ > 0 && splitTouchedEdges(ear)) {
        jobs_.push_back(self);
        return;
      }
      if (overBudget()) return unfinished_.push_back(self);
      collectRing(ear, scratch_);
      for (int p : scratch_) nodes_[p].clean = copies_ + 1;
    }
    int cured = cureCrossings(ear);
    if (cured != kNone) {
      jobs_.push_back({filter(cured), true});
      return;
    }
    if (overBudget() || !splitAtDiagonal(ear)) unfinished_.push_back(self);
  }

  // Where the ring passes one position twice with its two sides interleaved (a figure
  // eight), reconnecting the two visits there gives two rings with proper corners.
  bool splitAtTouches(int start) {
    collectRing(start, scratch_);
    chargeSort(scratch_.size());
    std::sort(scratch_.begin(), scratch_.end(), [&](int a, int b) {
      const Node& na = nodes_[a];
      const Node& nb = nodes_[b];
      return na.x < nb.x || (na.x == nb.x && na.y < nb.y);
    });
    int label = ++labelCounter_;
    std::vector<std::pair<int, int>> starts;  // label, a node of that ring
    bool split = false, labelled = false;
    for (std::size_t i = 0; i < scratch_.size();) {
      std::size_t j = i + 1;
      while (j < scratch_.size() && samePos(nodes_[scratch_[j]], nodes_[scratch_[i]])) ++j;
      if (j - i >= 2) {
        // Labelled once, when the first shared position comes up.
        if (!labelled) {
          for (int p : scratch_) nodes_[p].ring = label;
          labelled = true;
        }
        for (std::size_t u = i; u < j; ++u) {
          for (std::size_t v = u + 1; v < j; ++v) {
            if (++steps_ > stepBudget_) break;
            int a = scratch_[u], b = scratch_[v];
            if (nodes_[a].ring != nodes_[b].ring || !touchSplitValid(a, b)) continue;
            if (!split) starts.push_back({label, a});
            split = true;
            int ap = nodes_[a].prev, bp = nodes_[b].prev;
            link(ap, b);
            link(bp, a);
            // Relabel the smaller of the two rings.
            int pa = nodes_[a].next, pb = nodes_[b].next;
            while (pa != a && pb != b) {
              pa = nodes_[pa].next;
              pb = nodes_[pb].next;
              steps_ += 2;
            }
            int small = pa == a ? a : b, large = small == a ? b : a;
            int old = nodes_[a].ring, fresh = ++labelCounter_;
            int q = small;
            do {
              ++steps_;
              nodes_[q].ring = fresh;
              q = nodes_[q].next;
            } while (q != small);
            steps_ += static_cast<long long>(starts.size());
            for (auto& s : starts) {
              if (s.first == old) s.second = large;
            }
            starts.push_back({fresh, small});
          }
        }
      }
      i = j;
    }
    if (!split) return false;
    for (const auto& s : starts) jobs_.push_back({s.second, false});
    return true;
  }

  bool touchSplitValid(int a, int b) const {
    const Node& na = nodes_[a];
    const Node& nb = nodes_[b];
    const Node& an = nodes_[na.next];
    const Node& ap = nodes_[na.prev];
    const Node& bn = nodes_[nb.next];
    const Node& bp = nodes_[nb.prev];
    if (samePos(na, an) || samePos(na, ap) || samePos(nb, bn) || samePos(nb, bp)) return false;
    if (na.next == b || nb.next == a) return false;
    return !conesOverlap(dir(na, an), dir(na, bp), dir(nb, bn), dir(nb, ap));
  }

  // Points of the ring (or, with the hash, of any ring) lying inside one of its edges get
  // a copy on that edge, so that ears can end there.
  bool splitTouchedEdges(int start) {
    collectRing(start, scratch_);
    std::vector<int> edges = scratch_;
    std::vector<std::pair<double, int>> on;
    bool inserted = false;
    for (int e : edges) {
      if (++steps_ > stepBudget_ && overBudget()) return false;
      int n = nodes_[e].next;
      const Node A = nodes_[e];
      const Node B = nodes_[n];
      on.clear();
      double minX = std::min(A.x, B.x), maxX = std::max(A.x, B.x);
      double minY = std::min(A.y, B.y), maxY = std::max(A.y, B.y);
      auto onLine = [&](int, double x, double y) { return orientAt(A, B, x, y) == 0; };
      anyNear(e, minX, minY, maxX, maxY, onLine, [&](int q) {
        const Node& p = nodes_[q];
        if (q != n && strictlyBetween(A, B, p)) {
          on.emplace_back(std::fabs(p.x - A.x) + std::fabs(p.y - A.y), q);
        }
        return false;
      });
      if (on.empty()) continue;
      chargeSort(on.size());
      std::sort(on.begin(), on.end());
      int after = e;
      double lastT = -1;
      for (const auto& o : on) {
        if (o.first == lastT) continue;  // one copy per position
        lastT = o.first;
        int c = copyNode(o.second);
        nodes_[c].keep = true;
        int nx = nodes_[after].next;
        splitOnList(after, c);
        link(c, nx);
        link(after, c);
        linkZAfter(c, o.second);
        after = c;
        inserted = true;
        --tJunctionBudget_;
      }
    }
    return inserted;
  }

  // Two neighbouring edges that cross: the triangle they enclose is cut off.
  int cureCrossings(int start) {
    bool cured = false;
    int p = start;
    do {
      ++steps_;
      int a = nodes_[p].prev, n = nodes_[p].next, b = nodes_[n].next;
      if (nodes_[b].next == a || b == a) break;
      if (!samePos(nodes_[a], nodes_[b]) && properlyCross(nodes_[a], nodes_[p], nodes_[n], nodes_[b]) &&
          locallyInside(a, nodes_[b]) && locallyInside(b, nodes_[a])) {
        if (orient(nodes_[a], nodes_[p], nodes_[b]) > 0) emit(a, p, b);
        clearOnList(a);
        clearOnList(p);
        clearOnList(n);
        unlink(p);
        unlink(n);
        p = start = b;
        cured = true;
        continue;
      }
      p = nodes_[p].next;
    } while (p != start);
    return cured ? start : kNone;
  }

  bool insideRing(int start, double x, double y) const {
    bool in = false;
    int p = start;
    do {
      ++steps_;
      const Node& a = nodes_[p];
      const Node& b = nodes_[a.next];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
      p = a.next;
    } while (p != start);
    return in;
  }

  bool validDiagonal(int a, int b) const {
    const Node& na = nodes_[a];
    const Node& nb = nodes_[b];
    if (!locallyInside(a, nb) || !locallyInside(b, na)) return false;
    if (blocksBridge(a, na, nb)) return false;
    return insideRing(a, (na.x + nb.x) / 2, (na.y + nb.y) / 2);
  }

  // False when no diagonal was found within the work allowed (the ring is left as it is).
  bool splitAtDiagonal(int start) {
    collectRing(start, scratch_);
    const long long m = static_cast<long long>(scratch_.size());
    if (m == 3) {
      // A triangle left over has no diagonal; its ear test failed only on points of
      // other parts of the polygon (which overlap it where the input overlaps itself).
      const int a = nodes_[start].prev, c = nodes_[start].next;
      if (orient(nodes_[a], nodes_[start], nodes_[c]) > 0) emitCut(a, start, c, true);
      return true;
    }
    long long work = 0;
    for (int a : scratch_) {
      for (int b = nodes_[nodes_[a].next].next; b != nodes_[a].prev; b = nodes_[b].next) {
        if (++steps_ > stepBudget_ && overBudget()) return false;
        if (samePos(nodes_[a], nodes_[b])) continue;
        if ((work += m) > kDiagonalWork || overBudget()) return false;
        if (!validDiagonal(a, b)) continue;
        int b2 = connect(a, b);
        jobs_.push_back({a, false});
        jobs_.push_back({b2, false});
        return true;
      }
    }
    return false;
  }

  // ---- sweep ----------------------------------------------------------------------
  // Finishes rings in time O(n log n) whatever their shape: a sweep from top to bottom
  // splits a ring into y-monotone pieces along diagonals between its own points, found
  // with a balanced tree of the edges the sweep line crosses, and each piece is cut into
  // ears in sweep order. A ring the sweep finds crossing itself is left as it was.

  // Sweep order: higher y first, then lower x. Nodes at one position (the two ends of a
  // bridge) are ordered as if each were moved a little way into its interior cone.
  bool sweepBefore(int a, int b) const {
    const Node& na = nodes_[a];
    const Node& nb = nodes_[b];
    if (na.y != nb.y) return na.y > nb.y;
    if (na.x != nb.x) return na.x < nb.x;
    const Dir da = intoCone(a), db = intoCone(b);
    if (da.y != db.y) return da.y > db.y;
    if (da.x != db.x) return da.x < db.x;
    return a < b;
  }

  // A direction from node v into its interior cone (the bisector of its two edges);
  // zero where an edge has no length.
  Dir intoCone(int v) const {
    const Node& V = nodes_[v];
    const Node& N = nodes_[V.next];
    const Node& P = nodes_[V.prev];
    const double ln = std::hypot(N.x - V.x, N.y - V.y), lp = std::hypot(P.x - V.x, P.y - V.y);
    if (!(ln > 0) || !(lp > 0)) return {0, 0};
    double dx = (N.x - V.x) / ln + (P.x - V.x) / lp, dy = (N.y - V.y) / ln + (P.y - V.y) / lp;
    if (dx == 0 && dy == 0) return {-(N.y - V.y) / ln, (N.x - V.x) / ln};  // a straight corner
    // A reflex corner: the cone lies beyond the bisector.
    if (orient(P, V, N) < 0) return {-dx, -dy};
    return {dx, dy};
  }
  // The edge from node e to its successor, by its ends in sweep order.
  int edgeUpper(int e) const { return rank_[e] < rank_[nodes_[e].next] ? e : nodes_[e].next; }
  int edgeLower(int e) const { return rank_[e] < rank_[nodes_[e].next] ? nodes_[e].next : e; }
  // The edge runs down the sweep: the ring's interior lies east of it.
  bool edgeDown(int e) const { return rank_[e] < rank_[nodes_[e].next]; }
  // Positive west of the edge (its line), negative east.
  double sideOf(int e, const Node& v) const {
    ++steps_;
    return orient(nodes_[edgeLower(e)], nodes_[edgeUpper(e)], v);
  }

  // Point v lies east of edge e. On its line (where the ring touches itself, or at the
  // two ends of a bridge) the side of v's interior cone decides: v is taken a little
  // way into the cone, along its bisector.
  bool eastOf(int e, int v) const {
    const double s = sideOf(e, nodes_[v]);
    if (s != 0) return s < 0;
    const Dir d = intoCone(v);
    const Node& lo = nodes_[edgeLower(e)];
    const Node& up = nodes_[edgeUpper(e)];
    const double c = cross(up.x - lo.x, up.y - lo.y, d.x, d.y);
    if (c != 0) return c < 0;
    return rank_[v] > rank_[edgeUpper(e)];
  }

  // Edge e lies west of edge f, f starting no higher than e: f's ends against e's line.
  // Edges along one line (the two sides of a bridge) have the gap between them: the one
  // with the interior west of it is the western one.
  bool westOfLater(int e, int f) const {
    double s = sideOf(e, nodes_[edgeUpper(f)]);
    if (s == 0) s = sideOf(e, nodes_[edgeLower(f)]);
    if (s != 0) return s < 0;
    const bool ed = edgeDown(e), fd = edgeDown(f);
    if (ed != fd) return !ed;
    return e < f;
  }
  bool westOf(int e, int f) const {
    if (e == f) return false;
    const int eu = rank_[edgeUpper(e)], fu = rank_[edgeUpper(f)];
    const bool fLater = fu > eu || (fu == eu && f > e);
    return fLater ? westOfLater(e, f) : !westOfLater(f, e);
  }

  static constexpr int kQuery = -2;
  struct EdgeOrder {
    const Triangulator* t;
    bool operator()(int a, int b) const {
      if (b == kQuery) return t->eastOf(a, t->query_);
      if (a == kQuery) return !t->eastOf(b, t->query_);
      return t->westOf(a, b);
    }
  };
  using EdgeTree = std::set<int, EdgeOrder>;

  // The tree's edge nearest west of node v; kNone when there is none.
  int edgeWestOf(int v) {
    query_ = v;
    auto it = tree_->lower_bound(kQuery);
    if (it == tree_->begin()) return kNone;
    return *--it;
  }

  // Inserts or removes an edge, testing the edges that become neighbours in the tree
  // for a crossing (as in a sweep that reports whether any two segments cross).
  void treeInsert(int e) {
    auto it = tree_->insert(e).first;
    treeSlot_[e] = it;
    auto crosses = [&](int f) {
      return properlyCross(nodes_[e], nodes_[nodes_[e].next], nodes_[f], nodes_[nodes_[f].next]);
    };
    if (it != tree_->begin() && crosses(*std::prev(it))) sweepCrossed_ = true;
    if (std::next(it) != tree_->end() && crosses(*std::next(it))) sweepCrossed_ = true;
  }
  void treeErase(int e) {
    auto it = treeSlot_[e];
    if (it != tree_->begin() && std::next(it) != tree_->end()) {
      const int a = *std::prev(it), b = *std::next(it);
      if (properlyCross(nodes_[a], nodes_[nodes_[a].next], nodes_[b], nodes_[nodes_[b].next])) sweepCrossed_ = true;
    }
    tree_->erase(it);
  }

  // The diagonals that cut the rings at starts (an outline and holes inside it) into
  // y-monotone pieces without holes (pairs of ring nodes); false when the rings cross.
  bool monotoneDiagonals(const std::vector<int>& starts) {
    sweepRing_.clear();
    for (int start : starts) {
      collectRing(start, scratch_);
      sweepRing_.insert(sweepRing_.end(), scratch_.begin(), scratch_.end());
    }
    const std::size_t n = sweepRing_.size();
    order_ = sweepRing_;
    chargeSort(n);
    std::sort(order_.begin(), order_.end(), [&](int a, int b) { return sweepBefore(a, b); });
    if (rank_.size() < nodes_.size()) rank_.resize(nodes_.size());
    if (helper_.size() < nodes_.size()) helper_.resize(nodes_.size());
    if (mergeVertex_.size() < nodes_.size()) mergeVertex_.resize(nodes_.size());
    if (treeSlot_.size() < nodes_.size()) treeSlot_.resize(nodes_.size());
    for (std::size_t i = 0; i < n; ++i) {
      rank_[order_[i]] = static_cast<int>(i);
      mergeVertex_[order_[i]] = 0;
    }
    // Points the ring passes more than once other than the two ends of a bridge (where
    // it touches itself) have no consistent place in the order: such rings are left to
    // the ear search.
    for (std::size_t i = 1; i < n; ++i) {
      const Node& a = nodes_[order_[i - 1]];
      const Node& b = nodes_[order_[i]];
      if (samePos(a, b) &&
          (!a.twin || !b.twin || a.keep || b.keep || (i + 1 < n && samePos(b, nodes_[order_[i + 1]])))) {
        sweepTouched_ = true;
        return false;
      }
    }
    diagonals_.clear();
    EdgeTree tree(EdgeOrder{this});
    tree_ = &tree;
    sweepCrossed_ = false;
    const long long logN = static_cast<long long>(std::ceil(std::log2(static_cast<double>(n) + 2)));
    // A diagonal to the helper of edge e, when that helper is a merge vertex.
    auto toMergeHelper = [&](int v, int e) {
      if (mergeVertex_[helper_[e]]) diagonals_.push_back({v, helper_[e]});
    };
    for (int v : order_) {
      steps_ += 4 * logN;
      const int prev = nodes_[v].prev, next = nodes_[v].next;
      const bool prevBelow = rank_[prev] > rank_[v], nextBelow = rank_[next] > rank_[v];
      const bool convex = orient(nodes_[prev], nodes_[v], nodes_[next]) >= 0;
      if (prevBelow && nextBelow) {  // a start, or a split vertex
        if (!convex) {
          const int e = edgeWestOf(v);
          if (e == kNone || !edgeDown(e)) return false;
          diagonals_.push_back({v, helper_[e]});
          helper_[e] = v;
        }
        treeInsert(prev);
        treeInsert(v);
        helper_[v] = v;
      } else if (!prevBelow && !nextBelow) {  // an end, or a merge vertex
        toMergeHelper(v, prev);
        treeErase(prev);
        treeErase(v);
        if (!convex) {
          const int e = edgeWestOf(v);
          if (e == kNone || !edgeDown(e)) return false;
          toMergeHelper(v, e);
          helper_[e] = v;
          mergeVertex_[v] = 1;
        }
      } else if (nextBelow) {  // on a western side: the interior lies east
        toMergeHelper(v, prev);
        treeErase(prev);
        treeInsert(v);
        helper_[v] = v;
      } else {  // on an eastern side
        treeErase(v);
        const int e = edgeWestOf(v);
        if (e == kNone || !edgeDown(e)) return false;
        toMergeHelper(v, e);
        helper_[e] = v;
        treeInsert(prev);
      }
      if (sweepCrossed_) return false;
    }
    return true;
  }

  // Of node v and the copies made of it by the cuts, the one whose interior cone holds
  // the direction to t.
  int copyFacing(int v, const Node& t) const {
    for (int c = v; c != kNone; c = copyNext_[c]) {
      if (locallyInside(c, t)) return c;
    }
    return v;
  }

  // Cuts the ring along the diagonals and triangulates each piece; what is left of a
  // piece that turns out not to be monotone (where points touch) goes to `left`.
  void cutAndClipMonotone(std::vector<Job>& left) {
    copyNext_.assign(nodes_.size(), kNone);
    for (const auto& d : diagonals_) {
      const int a = copyFacing(d.first, nodes_[d.second]);
      const int b = copyFacing(d.second, nodes_[a]);
      const int b2 = connect(a, b);
      const int a2 = b2 - 1;
      copyNext_.resize(nodes_.size(), kNone);
      if (rank_.size() < nodes_.size()) rank_.resize(nodes_.size());
      rank_[a2] = rank_[a];
      rank_[b2] = rank_[b];
      copyNext_[a2] = copyNext_[a];
      copyNext_[a] = a2;
      copyNext_[b2] = copyNext_[b];
      copyNext_[b] = b2;
      sweepRing_.push_back(a2);
      sweepRing_.push_back(b2);
    }
    steps_ += static_cast<long long>(diagonals_.size());
    pieceMark_.assign(nodes_.size(), 0);
    for (int s : sweepRing_) {
      if (pieceMark_[s]) continue;
      collectRing(s, piece_);
      for (int p : piece_) pieceMark_[p] = 1;
      const int rest = clipMonotonePiece();
      if (rest != kNone) left.push_back({rest, false});
    }
  }

  // Cuts off tip s of its ring (a zero-area tip is dropped); false when it turns right.
  bool clipTip(int s) {
    ++steps_;
    const int p = nodes_[s].prev, n = nodes_[s].next;
    const double o = orient(nodes_[p], nodes_[s], nodes_[n]);
    if (o < 0) return false;
    if (o > 0) {
      emitCut(p, s, n, nodes_[n].next == p);
      unlink(s);
    } else {
      dropNode(s);
    }
    return true;
  }

  bool adjacent(int a, int b) const { return nodes_[a].next == b || nodes_[a].prev == b; }

  // The stack method on a y-monotone ring (piece_): its two sides merged in sweep order;
  // each triangle cut is an ear of what is left. kNone when done, else a node of what
  // is left (the ring was not monotone after all).
  int clipMonotonePiece() {
    const std::size_t k = piece_.size();
    if (k < 3) return kNone;
    auto key = [&](int a, int b) { return rank_[a] < rank_[b] || (rank_[a] == rank_[b] && a < b); };
    int top = piece_[0], bottom = piece_[0];
    for (int p : piece_) {
      if (key(p, top)) top = p;
      if (key(bottom, p)) bottom = p;
    }
    // Side 1 runs from the top along next, side 2 along prev; both must descend.
    sorted_.clear();
    sorted_.push_back(top);
    int l = nodes_[top].next, r = nodes_[top].prev;
    int lastL = top, lastR = top;
    while (l != bottom || r != bottom) {
      ++steps_;
      if (l != bottom && (r == bottom || key(l, r))) {
        if (!key(lastL, l)) return top;
        pieceSide_[l] = 1;
        sorted_.push_back(l);
        lastL = l;
        l = nodes_[l].next;
      } else {
        if (!key(lastR, r)) return top;
        pieceSide_[r] = 2;
        sorted_.push_back(r);
        lastR = r;
        r = nodes_[r].prev;
      }
      if (sorted_.size() > k) return top;
    }
    if (!key(lastL, bottom) || !key(lastR, bottom)) return top;
    sorted_.push_back(bottom);
    pieceSide_[top] = 0;
    pieceSide_[bottom] = 3;
    stack_.clear();
    stack_.push_back(sorted_[0]);
    stack_.push_back(sorted_[1]);
    for (std::size_t j = 2; j < sorted_.size(); ++j) {
      const int u = sorted_[j];
      if (pieceSide_[u] != pieceSide_[stack_.back()]) {
        // u faces the whole stack: each of its points but the last is cut off in turn.
        for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
          if (!adjacent(stack_[i], u) || !clipTip(stack_[i])) return u;
        }
        const int last = stack_.back();
        stack_.clear();
        stack_.push_back(last);
        stack_.push_back(u);
      } else {
        // Same side: cut the stack's top off while it turns left.
        while (stack_.size() >= 2) {
          const int t = stack_.back();
          const int below = stack_[stack_.size() - 2];
          if (!adjacent(t, u) || !adjacent(t, below)) return u;
          const int p = nodes_[t].prev, n = nodes_[t].next;
          if (!(orient(nodes_[p], nodes_[t], nodes_[n]) > 0)) break;
          clipTip(t);
          stack_.pop_back();
        }
        stack_.push_back(u);
      }
    }
    return kNone;
  }

  // Finishes every ring of `rings` with the sweep; the rings it finds crossing
  // themselves (and what is left of pieces it could not finish) are returned in `rings`.
  void sweepRings(std::vector<Job>& rings) {
    zIndexed_ = false;  // the z-order index is not kept up to date from here on
    std::vector<Job> left;
    for (const Job& job : rings) {
      if (job.start == kNone) continue;
      const int s = job.filtered ? job.start : filter(job.start);
      if (s == kNone) continue;
      if (nodes_[nodes_[s].next].next == s) continue;
      if (!monotoneDiagonals({s})) {
        if (!sweepTouched_) crossing_ = true;
        sweepTouched_ = false;
        left.push_back({s, true});
        continue;
      }
      if (pieceSide_.size() < nodes_.size() + 2 * diagonals_.size())
        pieceSide_.resize(nodes_.size() + 2 * diagonals_.size());
      cutAndClipMonotone(left);
    }
    rings.swap(left);
  }

  const long long* shared_;  // steps left to the whole input, or null
  bool sweepOnly_;
  bool earsOnly_;
  const std::vector<double>& xy_;
  const std::vector<uint32_t>& ends_;
  std::vector<Node>& nodes_;
  std::vector<uint32_t>& triangles_;
  std::vector<Job>& jobs_;
  std::vector<int>& scratch_;
  std::vector<std::pair<int, bool>>& touches_;  // ring node, whether m sits on the node itself
  std::vector<int>& holes_;
  std::vector<uint8_t>& used_;
  std::vector<OnList> onEdge_;                     // by node: points inside its outgoing edge
  std::vector<std::pair<uint32_t, int>> onPool_;   // point index, next entry of the same list
  std::vector<uint32_t> cut_;
  std::vector<int> cutPrev_, cutNext_;
  bool hashed_ = false;
  double minX_ = 0, minY_ = 0, invSize_ = 0;
  int outer_ = kNone;
  bool gridOn_ = false;
  EdgeGrid ringGrid_;             // the ring's edges, holes included once joined
  EdgeGrid holeGrid_;             // every hole's edges as given
  std::vector<uint8_t> leftOut_;  // by node: on a hole that joins nothing
  int gridCols_ = 0, gridRows_ = 0;
  double gridMinX_ = 0, gridMinY_ = 0, gridScaleX_ = 0, gridScaleY_ = 0;
  bool gridByShares_ = false;
  std::vector<double>& gridXs_;  // by shares: the first x (y) of each column (row) but the first
  std::vector<double>& gridYs_;
  std::vector<double>& scratchCoords_;
  const std::vector<int>* pendingHoles_ = nullptr;
  static constexpr int kFirstExtra = -2;
  static constexpr std::size_t kMaxExtra = 64;
  bool zIndexed_ = false;
  std::vector<int> zNodes_;
  std::vector<uint32_t> zCodes_;
  std::vector<Pos> zPos_;    // the positions of zNodes_
  std::vector<int> xNodes_;  // the indexed nodes sorted by x (removed ones stay, with zpos kNone)
  std::vector<double> xs_;   // their x
  std::vector<std::pair<double, int>> byX_;
  mutable std::vector<uint32_t> zSkip_;
  std::vector<int> zExtra_;
  std::size_t holeIndex_ = 0;
  int labelCounter_ = 0;
  long long tJunctionBudget_ = 0;
  mutable long long steps_ = 0;  // work done, in node visits and edge tests
  long long stepBudget_ = 0;
  bool stopped_ = false;
  bool holesLeftOut_ = false;
  std::vector<int>& deferred_;    // holes left to the sweep
  bool crossed_ = false;          // rings were left (partly) out
  bool crossing_ = false;         // the sweep found a ring crossing itself
  std::vector<Job>& unfinished_;  // rings the ear search gave up on
  // The sweep's lists, by node where not said otherwise.
  std::vector<int>& rank_;  // place in sweep order
  std::vector<int>& helper_;
  std::vector<uint8_t>& mergeVertex_;
  std::vector<EdgeTree::iterator> treeSlot_;
  EdgeTree* tree_ = nullptr;
  int query_ = kNone;
  bool sweepCrossed_ = false;
  bool sweepTouched_ = false;  // a ring was left to the ear search for touching itself
  std::vector<std::pair<int, int>>& diagonals_;
  std::vector<int>&sweepRing_, &order_, &copyNext_, &piece_, &sorted_, &stack_;
  std::vector<uint8_t>&pieceMark_, &pieceSide_;
  uint32_t copies_ = 0;  // nodes copied so far
};

}  // namespace

namespace {
thread_local Stats lastStats;
thread_local long long threadSteps = 0;
}  // namespace

Stats lastTriangulationStats() { return lastStats; }
long long stepsOnThisThread() { return threadSteps; }

std::vector<uint32_t> triangulateRings(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds) {
  std::vector<uint32_t> out;
  triangulateRingsAppend(xy, ringEnds, out);
  return out;
}

namespace {

bool run(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds, std::vector<uint32_t>& out,
         long long* sharedSteps, Method method) {
  lastStats = Stats();
  if (ringEnds.empty() || ringEnds.back() < 3 || xy.size() < 2 * static_cast<std::size_t>(ringEnds.back())) {
    return true;
  }
  thread_local Workspace ws;
  {
    Triangulator t(xy, ringEnds, ws, sharedSteps, method);
    const std::vector<uint32_t>& tri = t.run();
    out.insert(out.end(), tri.begin(), tri.end());
    lastStats.steps = t.steps();
    lastStats.stopped = t.stopped();
    lastStats.crossing = t.crossing();
  }
  if (sharedSteps) *sharedSteps -= lastStats.steps;
  threadSteps += lastStats.steps;
  ws.trim();
  return !lastStats.stopped;
}

}  // namespace

bool triangulateRingsAppend(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds,
                            std::vector<uint32_t>& out, long long* sharedSteps) {
  return run(xy, ringEnds, out, sharedSteps, Method::kEarsThenSweep);
}

std::vector<uint32_t> triangulateRingsBySweep(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds) {
  std::vector<uint32_t> out;
  run(xy, ringEnds, out, nullptr, Method::kSweep);
  return out;
}

std::vector<uint32_t> triangulateRingsByEars(const std::vector<double>& xy, const std::vector<uint32_t>& ringEnds) {
  std::vector<uint32_t> out;
  run(xy, ringEnds, out, nullptr, Method::kEars);
  return out;
}

}  // namespace earcut_detail
}  // namespace qel
