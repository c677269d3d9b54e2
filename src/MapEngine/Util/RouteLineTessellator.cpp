#include "MapEngine/Util/RouteLineTessellator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "MapEngine/Util/LineCapKind.h"

namespace qel {
namespace {

using V2 = Vector2<float>;

// Far below or above a unit the squares would underflow or overflow: scaled to the
// larger component first (a division, since 1 / s itself may overflow).
V2 scaledUnit(const V2& v, float s) {
  if (!(s > 0.0f) || !std::isfinite(s)) return V2(0, 0);
  const V2 q(v.x / s, v.y / s);
  const float len = std::sqrt(q.x * q.x + q.y * q.y);
  return V2(q.x / len, q.y / len);
}

// The unit vector of v, and its length as a plain sqrt(x² + y²) gives it.
inline V2 unit(const V2& v, float* lengthOut = nullptr) {
  const float s = std::max(std::fabs(v.x), std::fabs(v.y));
  const float len = std::sqrt(v.x * v.x + v.y * v.y);
  if (lengthOut) *lengthOut = len;
  if (s >= 1e-18f && s <= 1e18f) return V2(v.x / len, v.y / len);
  return scaledUnit(v, s);
}

// The left normal of the segment, and its length.
V2 normalOf(const V2& from, const V2& to, float* lengthOut) {
  V2 d = unit(to - from, lengthOut);
  return V2(-d.y, d.x);
}

// How the line turns at a point from the normal before it to the normal after it.
struct Join {
  V2 m;         // unit mitre direction (0 when the normals are opposite)
  float c;      // cosine between the mitre and the normal after
  float F;      // mitre length factor 1 / c
  float cross;  // positive on a left turn
};

inline Join joinOf(const V2& nPrev, const V2& nCur) {
  Join j;
  j.m = nPrev + nCur;
  if (j.m.x != 0 || j.m.y != 0) j.m = unit(j.m);
  j.c = nCur.x * j.m.x + nCur.y * j.m.y;
  j.F = j.c != 0 ? 1.0f / j.c : std::numeric_limits<float>::infinity();
  j.cross = nPrev.x * nCur.y - nPrev.y * nCur.x;
  return j;
}

// Pie-slice fraction corrected so that slices of a unit circle look even.
double correctFraction(double f, double I) {
  if (f == 0.5) return f;
  double A = ((-1.43519 * I + 3.55645) * I - 3.2452) * I + 1.0904;
  double B = (0.215638 * I - 1.06021) * I + 0.848013;
  double h = f - 0.5;
  return f + (f - 1.0) * f * h * (B + A * h * h);
}

// Writes vertices through plain pointers into the output arrays, which are sized
// ahead in steps (room) and cut to the written count at the end (finish): no
// per-vertex capacity checks. Indices are positions in the whole output arrays.
template <typename T>
class Writer {
 public:
  using TexCoord = Vector2<T>;

  // Writing starts at index `start` of the positions and `texStart` of the texture
  // coordinates; elements from there on are overwritten.
  Writer(RouteLineTessellator& t, std::vector<V2>& pos, std::vector<V2>& ext, std::vector<TexCoord>* tex,
         size_t start, size_t texStart)
      : t_(t), posOut_(pos), extOut_(ext), texOut_(tex), n_(start),
        texShift_(static_cast<std::ptrdiff_t>(texStart) - static_cast<std::ptrdiff_t>(start)) {
    refresh();
  }

  int32_t size() const { return static_cast<int32_t>(n_); }

  // Room for `more` vertices after the written ones.
  void room(size_t more) {
    if (n_ + more <= cap_) return;
    // Resizing writes every new element: within the arrays' capacity (kept from an
    // earlier run) they grow a step at a time, beyond it by half.
    constexpr size_t kStep = 4096;
    const size_t kept = posOut_.capacity();
    const size_t cap = n_ + more <= kept ? std::min(kept, n_ + more + kStep) : std::max(n_ + more, cap_ + cap_ / 2);
    posOut_.resize(cap);
    extOut_.resize(cap);
    if (texOut_) texOut_->resize(static_cast<size_t>(static_cast<std::ptrdiff_t>(cap) + texShift_));
    refresh();
  }
  void finish() {
    posOut_.resize(n_);
    extOut_.resize(n_);
    if (texOut_) texOut_->resize(static_cast<size_t>(static_cast<std::ptrdiff_t>(n_) + texShift_));
  }

  int32_t vertex(const V2& p, const V2& e, double u, double v) {
    pos_[n_] = p;
    ext_[n_] = e;
    if (tex_) {
      tex_[n_].x = static_cast<T>(u);
      tex_[n_].y = colour_ ? row_ : static_cast<T>(v);
    }
    return static_cast<int32_t>(n_++);
  }
  // From now on texture y is `row`.
  void setRow(T row) {
    colour_ = true;
    row_ = row;
  }
  // Leaves `count` vertices unwritten; returns the first.
  size_t skip(size_t count) {
    room(count);
    const size_t at = n_;
    n_ += count;
    return at;
  }
  void pairVertex(const V2& p, const V2& e, double u, double v) {
    int32_t idx = vertex(p, e, u, v);
    t_.firstIndex = t_.secondIndex;
    t_.secondIndex = idx;
    t_.lastIndex = idx;
  }
  void pair(const V2& p, const V2& n, float a, float b, double v) {
    V2 d(n.y, -n.x);
    pairVertex(p, n + d * a, 0.0, v);
    pairVertex(p, -n + d * b, 1.0, v);
  }
  int32_t copy(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= n_) return -1;
    pos_[n_] = pos_[index];
    ext_[n_] = ext_[index];
    if (tex_) tex_[n_] = index + texShift_ >= 0 ? tex_[index] : TexCoord();
    return static_cast<int32_t>(n_++);
  }
  void slice(const V2& p, const V2& s, bool leftTurn, double v) {
    if (leftTurn) {
      copy(t_.firstIndex);
      t_.secondIndex = vertex(p, -s, 1.0, v);
    } else {
      t_.firstIndex = vertex(p, s, 0.0, v);
      copy(t_.secondIndex);
    }
  }
  // Rim vertices get (1, 0), the centre vertices with extrusion 0 get (0.5, 0).
  void fan(const V2& p, const V2* e, int count) {
    for (int i = 0; i < count; ++i) {
      bool centre = e[i].x == 0 && e[i].y == 0;
      vertex(p, e[i], centre ? 0.5 : 1.0, 0.0);
    }
  }
  void roundFan(const V2& p, const V2& a, const V2& q) {
    const V2 z(0, 0);
    const V2 e[10] = {q, q, (a + q) / 1.414f, z, a, z, (a - q) / 1.414f, z, -q, -q};
    fan(p, e, 10);
  }
  void squareFan(const V2& p, const V2& a, const V2& q) {
    const V2 z(0, 0);
    const V2 e[8] = {q, q, (a + q) / 1.414f, z, (a - q) / 1.414f, z, -q, -q};
    fan(p, e, 8);
  }
  void cap(int kind, const V2& p, const V2& a, const V2& q) {
    if (kind == kLineCapRound) roundFan(p, a, q);
    if (kind == kLineCapSquare) squareFan(p, a, q);
  }

 private:
  void refresh() {
    cap_ = posOut_.size();
    pos_ = posOut_.data();
    ext_ = extOut_.data();
    // Shifted so that texture coordinates share the positions' indices.
    tex_ = texOut_ ? texOut_->data() + texShift_ : nullptr;
  }

  RouteLineTessellator& t_;
  std::vector<V2>& posOut_;
  std::vector<V2>& extOut_;
  std::vector<TexCoord>* texOut_;
  V2* pos_ = nullptr;
  V2* ext_ = nullptr;
  TexCoord* tex_ = nullptr;
  size_t n_;
  size_t cap_ = 0;
  std::ptrdiff_t texShift_;
  bool colour_ = false;
  T row_ = 0;
};

}  // namespace

bool RouteLineTessellator::tessellate(const std::vector<Vector2<float>>& points, int startCap, int endCap,
                                      int joinKind, std::vector<Vector2<float>>& positions,
                                      std::vector<Vector2<float>>& extrusions,
                                      std::vector<Vector2<double>>* texCoords, std::vector<uint32_t>* pointTable) {
  return run(points, startCap, endCap, joinKind, positions, extrusions, texCoords, pointTable, false);
}

bool RouteLineTessellator::tessellateToFloats(const std::vector<Vector2<float>>& points, int startCap, int endCap,
                                              int joinKind, std::vector<Vector2<float>>& positions,
                                              std::vector<Vector2<float>>& extrusions,
                                              std::vector<Vector2<float>>* texCoords,
                                              std::vector<uint32_t>* pointTable) {
  return run(points, startCap, endCap, joinKind, positions, extrusions, texCoords, pointTable, true);
}

bool RouteLineTessellator::tessellateColourRuns(const std::vector<Vector2<float>>& points, int startCap, int endCap,
                                                std::vector<Vector2<float>>& positions,
                                                std::vector<Vector2<float>>& extrusions,
                                                std::vector<Vector2<float>>& texCoords,
                                                std::vector<uint32_t>& pointTable, float row,
                                                std::vector<ColourRun>& runs, uint32_t gap) {
  return run(points, startCap, endCap, 1, positions, extrusions, &texCoords, &pointTable, true, &row, &runs, gap);
}

template <typename T>
bool RouteLineTessellator::run(const std::vector<Vector2<float>>& points, int startCap, int endCap, int /*joinKind*/,
                               std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
                               std::vector<Vector2<T>>* texCoords, std::vector<uint32_t>* pointTable,
                               bool replace, const float* row, std::vector<ColourRun>* runs, uint32_t gap) {
  if (points.size() < 2) return false;
  size_t last = points.size() - 1;
  while (last > 0 && points[last] == points[last - 1]) --last;
  size_t first = 0;
  while (first < last && points[first] == points[first + 1]) ++first;
  if (first >= last) return false;

  const size_t start = replace ? 0 : positions.size();
  Writer<T> w(*this, positions, extrusions, texCoords, start, replace || !texCoords ? 0 : texCoords->size());
  // Most points give two pairs; sharp turns, the caps and colour runs add a few more.
  const size_t kept = last - first + 1;
  w.room(4 * kept + kept / 8 + 24 + static_cast<size_t>(gap) * (runs ? runs->size() : 0));
  uint32_t* table = nullptr;
  if (pointTable) {
    const size_t at = replace ? 0 : pointTable->size();
    pointTable->resize(at + points.size() + 1);
    table = pointTable->data() + at;
    std::fill(table, table + first, 0u);
  }
  // Colour runs: the points before the first kept one go through the loop too, so
  // that runs starting there get their gaps and table entries.
  size_t nextRun = 0;
  const size_t runCount = runs ? runs->size() : 0;
  if (row) w.setRow(static_cast<T>(*row));
  for (size_t i = 0; i < runCount; ++i) (*runs)[i].at = UINT32_MAX;
  const size_t loopStart = runCount > 0 ? 0 : first;

  V2 nPrev(0, 0), dPrev(0, 0);
  float step = 0.0f;  // length of the segment from the previous kept point
  bool hasPrev = false;
  double v = 0.0;
  // Segment normals and lengths, and the joins between kept segments, are worked out
  // a block of points ahead in loops of their own: their square roots and divisions
  // then overlap instead of each waiting on the previous point's writes.
  constexpr size_t kBlock = 64;
  V2 blockNormals[kBlock];
  float blockLengths[kBlock];
  Join blockJoins[kBlock];
  size_t blockStart = first, blockEnd = first;
  for (size_t k = loopStart; k <= last; ++k) {
    for (; nextRun < runCount && (*runs)[nextRun].point <= k; ++nextRun) {
      ColourRun& r = (*runs)[nextRun];
      r.at = static_cast<uint32_t>(w.skip(gap));
      w.setRow(static_cast<T>(r.row));
    }
    if (table) table[k] = static_cast<uint32_t>(w.size());
    bool hasNext = k != last;
    if (hasNext && points[k] == points[k + 1]) continue;
    // The most one point writes: a pair, six pie slices and a pair, or a pair, a fan,
    // one vertex and a pair.
    w.room(24);
    const V2& p = points[k];
    // The next kept point lies at points[k + 1] (of equal points the last is kept),
    // so this segment's length is the next step of v.
    float segment = 0.0f;
    V2 nCur = nPrev;
    Join join;
    if (hasNext) {
      if (k >= blockEnd) {
        blockStart = k;
        blockEnd = std::min(k + kBlock, last);
        for (size_t j = blockStart; j < blockEnd; ++j)
          blockNormals[j - blockStart] = normalOf(points[j], points[j + 1], &blockLengths[j - blockStart]);
        // The join of a kept point is with the previous kept point's normal; equal
        // points (skipped below) keep theirs.
        V2 before = k == first ? blockNormals[0] : nPrev;
        for (size_t j = blockStart; j < blockEnd; ++j) {
          if (points[j] == points[j + 1]) continue;
          blockJoins[j - blockStart] = joinOf(before, blockNormals[j - blockStart]);
          before = blockNormals[j - blockStart];
        }
      }
      nCur = blockNormals[k - blockStart];
      segment = blockLengths[k - blockStart];
      join = blockJoins[k - blockStart];
    }
    if (k == first) nPrev = nCur;
    if (!hasNext) join = joinOf(nPrev, nCur);
    const V2 m = join.m;
    const float c = join.c, F = join.F, cross = join.cross;
    if (hasPrev) v += step;

    if (k == first) {
      V2 d(nCur.y, -nCur.x);
      w.cap(startCap, p, -d, nCur);
      w.pair(p, nCur, 0, 0, v);
    } else if (k == last) {
      V2 d(nCur.y, -nCur.x);
      w.pair(p, nCur, 0, 0, v);
      w.cap(endCap, p, d, nCur);
      firstIndex = -1;
      secondIndex = -1;
    } else if (F < 1.0f) {
      w.pair(p, m * F, 0, 0, v);
    } else if (F <= 2.0f) {
      float t = std::sqrt(F * F - 1.0f);
      bool left = cross > 0;
      if (left) {
        w.pair(p, nPrev, -t, 0, v);
      } else {
        w.pair(p, nPrev, 0, -t, v);
      }
      // Gentle turns (c above about 0.9657) round to fewer than two slices: the
      // slice count is worked out only for the others.
      int N = 0;
      if (c < 0.966f) N = static_cast<int>(std::round(2.0 * std::sqrt(2.0 - 2.0 * c) * 180.0 / M_PI / 20.0));
      if (N >= 2) {
        double I = static_cast<double>(nPrev.x) * nCur.x + static_cast<double>(nPrev.y) * nCur.y;
        for (int j = 1; j < N; ++j) {
          float f = static_cast<float>(correctFraction(static_cast<double>(j) / N, I));
          V2 s = unit(nPrev * (1.0f - f) + nCur * f);
          w.slice(p, s, left, v);
        }
      }
      if (left) {
        w.pair(p, nCur, t, 0, v);
      } else {
        w.pair(p, nCur, 0, t, v);
      }
    } else {
      w.pair(p, nPrev, 0, 0, v);
      w.roundFan(p, dPrev, nPrev);
      w.vertex(p, nCur, 0.0, 0.0);
      w.pair(p, nCur, 0, 0, v);
    }
    step = segment;
    hasPrev = true;
    nPrev = nCur;
    dPrev = V2(nCur.y, -nCur.x);
  }
  // The points after the last kept one, and the closing entry, hold the vertex count:
  // the vertices of points a..b are table[a] up to but excluding table[b + 1].
  if (table) std::fill(table + last + 1, table + points.size() + 1, static_cast<uint32_t>(w.size()));
  w.finish();
  return true;
}

}  // namespace qel
