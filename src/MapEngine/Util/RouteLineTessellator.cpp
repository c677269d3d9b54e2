#include "MapEngine/Util/RouteLineTessellator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How the line turns at a point from the normal before it to the normal after it.
struct Join {
  V2 m;         // unit mitre direction (0 when the normals are opposite)
  float c;      // cosine between the mitre and the normal after
  float F;      // mitre length factor 1 / c; infinite for a reversal
  float cross;  // positive on a left turn
};

// The cosine of half a turn is never below 0: a cosine of 0 or below (rounding near a
// reversal, down to a negative subnormal whose inverse is minus infinity) or NaN is a
// reversal, which the round join draws with the normals alone.
inline Join joinOf(const V2& nPrev, const V2& nCur) {
  Join j;
  j.m = nPrev + nCur;
  if (j.m.x != 0 || j.m.y != 0) j.m = unit(j.m);
  j.c = nCur.x * j.m.x + nCur.y * j.m.y;
  j.F = j.c > 0 ? 1.0f / j.c : std::numeric_limits<float>::infinity();
  j.cross = nPrev.x * nCur.y - nPrev.y * nCur.x;
  return j;
}

// The kept points of a block of the line (those that differ from the next point),
// their segments to the next point and the joins with the kept segment before, worked
// out together ahead of the writes: the square roots and divisions of many points then
// run side by side, four at a time where the processor has vector registers.
constexpr size_t kBlock = 64;

struct Block {
  size_t count = 0;
  size_t point[kBlock];
  // Entry 0 is the normal of the kept segment before the block; segment i is entry i + 1.
  float nx[kBlock + 1], ny[kBlock + 1];
  float dx[kBlock], dy[kBlock];  // the segments, to the next point
  float length[kBlock];
  double along[kBlock];  // distance from the first kept point
  // The join at each kept point (Join's fields) and t = sqrt(F² − 1) of the round join.
  float mx[kBlock], my[kBlock], c[kBlock], F[kBlock], cross[kBlock], t[kBlock];

  V2 normal(size_t i) const { return V2(nx[i + 1], ny[i + 1]); }
  V2 normalBefore(size_t i) const { return V2(nx[i], ny[i]); }
};

// Fills the block with the kept points from `from` on, short of `last`, and their
// segments; returns where the next block starts.
size_t fillBlock(const std::vector<V2>& points, size_t from, size_t last, Block& b) {
  size_t k = from, n = 0;
  for (; k < last && n < kBlock; ++k) {
    // Written whether kept or not: a repeated point's entry is written over by the next.
    b.point[n] = k;
    b.dx[n] = points[k + 1].x - points[k].x;
    b.dy[n] = points[k + 1].y - points[k].y;
    n += points[k] == points[k + 1] ? 0 : 1;
  }
  b.count = n;
  return k;
}

void computeNormals(Block& b) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 sign = _mm_set1_ps(-0.0f), lo = _mm_set1_ps(1e-18f), hi = _mm_set1_ps(1e18f);
  for (; i + 4 <= b.count; i += 4) {
    const __m128 x = _mm_loadu_ps(b.dx + i), y = _mm_loadu_ps(b.dy + i);
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
    // std::max(|x|, |y|) with its handling of NaN: the first operand unless the second is larger.
    const __m128 s = _mm_max_ps(_mm_andnot_ps(sign, y), _mm_andnot_ps(sign, x));
    const int inRange = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(s, lo), _mm_cmple_ps(s, hi)));
    _mm_storeu_ps(b.nx + i + 1, _mm_xor_ps(sign, _mm_div_ps(y, len)));
    _mm_storeu_ps(b.ny + i + 1, _mm_div_ps(x, len));
    _mm_storeu_ps(b.length + i, len);
    if (inRange == 0xF) continue;
    for (size_t j = i; j < i + 4; ++j) {
      if (inRange & (1 << (j - i))) continue;
      const V2 d = unit(V2(b.dx[j], b.dy[j]));
      b.nx[j + 1] = -d.y;
      b.ny[j + 1] = d.x;
    }
  }
#endif
  for (; i < b.count; ++i) {
    const V2 d = unit(V2(b.dx[i], b.dy[i]), &b.length[i]);
    b.nx[i + 1] = -d.y;
    b.ny[i + 1] = d.x;
  }
}

void storeJoin(Block& b, size_t i, const Join& j) {
  b.mx[i] = j.m.x;
  b.my[i] = j.m.y;
  b.c[i] = j.c;
  b.F[i] = j.F;
  b.cross[i] = j.cross;
  b.t[i] = std::sqrt(j.F * j.F - 1.0f);
}

void computeJoins(Block& b) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 sign = _mm_set1_ps(-0.0f), lo = _mm_set1_ps(1e-18f), hi = _mm_set1_ps(1e18f);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  for (; i + 4 <= b.count; i += 4) {
    const __m128 px = _mm_loadu_ps(b.nx + i), py = _mm_loadu_ps(b.ny + i);
    const __m128 qx = _mm_loadu_ps(b.nx + i + 1), qy = _mm_loadu_ps(b.ny + i + 1);
    __m128 mx = _mm_add_ps(px, qx), my = _mm_add_ps(py, qy);
    const __m128 nonZero = _mm_or_ps(_mm_cmpneq_ps(mx, zero), _mm_cmpneq_ps(my, zero));
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my)));
    const __m128 s = _mm_max_ps(_mm_andnot_ps(sign, my), _mm_andnot_ps(sign, mx));
    const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(s, lo), _mm_cmple_ps(s, hi));
    // A zero sum stays as it is.
    mx = _mm_or_ps(_mm_and_ps(nonZero, _mm_div_ps(mx, len)), _mm_andnot_ps(nonZero, mx));
    my = _mm_or_ps(_mm_and_ps(nonZero, _mm_div_ps(my, len)), _mm_andnot_ps(nonZero, my));
    const __m128 c = _mm_add_ps(_mm_mul_ps(qx, mx), _mm_mul_ps(qy, my));
    // As joinOf: a cosine that is not above 0 is a reversal.
    const __m128 cPositive = _mm_cmpgt_ps(c, zero);
    const __m128 F = _mm_or_ps(_mm_and_ps(cPositive, _mm_div_ps(one, c)), _mm_andnot_ps(cPositive, inf));
    _mm_storeu_ps(b.mx + i, mx);
    _mm_storeu_ps(b.my + i, my);
    _mm_storeu_ps(b.c + i, c);
    _mm_storeu_ps(b.F + i, F);
    _mm_storeu_ps(b.cross + i, _mm_sub_ps(_mm_mul_ps(px, qy), _mm_mul_ps(py, qx)));
    _mm_storeu_ps(b.t + i, _mm_sqrt_ps(_mm_sub_ps(_mm_mul_ps(F, F), one)));
    const int slow = _mm_movemask_ps(_mm_andnot_ps(inRange, nonZero));
    if (slow == 0) continue;
    for (size_t j = i; j < i + 4; ++j) {
      if (slow & (1 << (j - i))) storeJoin(b, j, joinOf(b.normalBefore(j), b.normal(j)));
    }
  }
#endif
  for (; i < b.count; ++i) storeJoin(b, i, joinOf(b.normalBefore(i), b.normal(i)));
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
  Writer(RouteLineTessellator& t, std::vector<V2>& pos, std::vector<V2>& ext, std::vector<TexCoord>* tex, size_t start,
         size_t texStart)
      : t_(t),
        posOut_(pos),
        extOut_(ext),
        texOut_(tex),
        n_(start),
        texShift_(static_cast<std::ptrdiff_t>(texStart) - static_cast<std::ptrdiff_t>(start)),
        first_(t.firstIndex),
        second_(t.secondIndex),
        last_(t.lastIndex) {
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
  // Cuts the arrays to the written vertices and hands the pair step's indices back.
  void finish() {
    t_.firstIndex = first_;
    t_.secondIndex = second_;
    t_.lastIndex = last_;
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
  // Worked out before the first store, since the outputs may alias the input; never
  // stored as two floats and read back as one pair, which would stall.
  void pair(const V2& p, const V2& n, float a, float b, double v) {
    const T y = colour_ ? row_ : static_cast<T>(v);
#if defined(__SSE2__)
    // Both vertices of each array in one store: n + d · a and −n + d · b, lane by lane.
    const __m128 e = _mm_add_ps(_mm_setr_ps(n.x, n.y, -n.x, -n.y),
                                _mm_mul_ps(_mm_setr_ps(n.y, -n.x, n.y, -n.x), _mm_setr_ps(a, a, b, b)));
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p));
    const __m128 at = _mm_movelh_ps(xy, xy);
    _mm_storeu_ps(&ext_[n_].x, e);
    _mm_storeu_ps(&pos_[n_].x, at);
    if (tex_) {
      if constexpr (std::is_same_v<T, float>) {
        _mm_storeu_ps(&tex_[n_].x, _mm_setr_ps(0, y, 1, y));
      } else {
        tex_[n_] = TexCoord(0, y);
        tex_[n_ + 1] = TexCoord(1, y);
      }
    }
#else
    const float dx = n.y, dy = -n.x, px = p.x, py = p.y;
    const float e0x = n.x + dx * a, e0y = n.y + dy * a, e1x = -n.x + dx * b, e1y = -n.y + dy * b;
    pos_[n_].x = pos_[n_ + 1].x = px;
    pos_[n_].y = pos_[n_ + 1].y = py;
    ext_[n_].x = e0x;
    ext_[n_].y = e0y;
    ext_[n_ + 1].x = e1x;
    ext_[n_ + 1].y = e1y;
    if (tex_) {
      tex_[n_] = TexCoord(0, y);
      tex_[n_ + 1] = TexCoord(1, y);
    }
#endif
    first_ = static_cast<int32_t>(n_);
    second_ = last_ = static_cast<int32_t>(n_ + 1);
    n_ += 2;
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
      copy(first_);
      second_ = vertex(p, -s, 1.0, v);
    } else {
      first_ = vertex(p, s, 0.0, v);
      copy(second_);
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
  // The line ends: the next vertices start a new strip.
  void endStrip() {
    first_ = -1;
    second_ = -1;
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
  int32_t first_, second_, last_;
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
  // Colour runs: the points before the first kept one are passed through too, so
  // that runs starting there get their gaps and table entries.
  size_t nextRun = 0;
  const size_t runCount = runs ? runs->size() : 0;
  if (row) w.setRow(static_cast<T>(*row));
  for (size_t i = 0; i < runCount; ++i) (*runs)[i].at = UINT32_MAX;
  size_t runPoint = runCount > 0 ? (*runs)[0].point : SIZE_MAX;
  size_t due = runCount > 0 ? 0 : first;
  // Points due up to k: the gaps of the runs starting there, and their table entries.
  // Most points are the one due and start no run.
  auto reach = [&](size_t k) {
    if (due == k && k < runPoint) {
      if (table) table[k] = static_cast<uint32_t>(w.size());
      due = k + 1;
      return;
    }
    for (; due <= k; ++due) {
      while (due >= runPoint) {
        ColourRun& r = (*runs)[nextRun];
        r.at = static_cast<uint32_t>(w.skip(gap));
        w.setRow(static_cast<T>(r.row));
        runPoint = ++nextRun < runCount ? (*runs)[nextRun].point : SIZE_MAX;
      }
      if (table) table[due] = static_cast<uint32_t>(w.size());
    }
  };

  // The distance to the next kept point, from the last kept point of the block before.
  double next = 0.0;
  Block b;
  b.count = 0;
  b.nx[0] = b.ny[0] = 0.0f;
  for (size_t scan = first; scan < last;) {
    b.nx[0] = b.nx[b.count];
    b.ny[0] = b.ny[b.count];
    scan = fillBlock(points, scan, last, b);
    computeNormals(b);
    // The first kept point joins its own segment.
    if (b.point[0] == first) {
      b.nx[0] = b.nx[1];
      b.ny[0] = b.ny[1];
    }
    computeJoins(b);
    // Summed ahead too, so that the writes below carry nothing from one point to the next.
    for (size_t i = 0; i < b.count; ++i) {
      b.along[i] = next;
      next += b.length[i];
    }
    for (size_t i = 0; i < b.count; ++i) {
      const size_t k = b.point[i];
      reach(k);
      // The most one point writes: a pair, six pie slices and a pair, or a pair, a fan,
      // one vertex and a pair.
      w.room(24);
      const V2& p = points[k];
      const V2 nPrev = b.normalBefore(i), nCur = b.normal(i);
      const float F = b.F[i], c = b.c[i];
      const double v = b.along[i];
      if (k == first) {
        const V2 d(nCur.y, -nCur.x);
        w.cap(startCap, p, -d, nCur);
        w.pair(p, nCur, 0, 0, v);
      } else if (F < 1.0f) {
        w.pair(p, V2(b.mx[i], b.my[i]) * F, 0, 0, v);
      } else if (F <= 2.0f) {
        const float t = b.t[i];
        const bool left = b.cross[i] > 0;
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
        w.roundFan(p, V2(nPrev.y, -nPrev.x), nPrev);
        w.vertex(p, nCur, 0.0, 0.0);
        w.pair(p, nCur, 0, 0, v);
      }
    }
  }
  // The last point goes on with the last segment's normal.
  reach(last);
  w.room(24);
  const V2 n = b.normal(b.count - 1), d(n.y, -n.x);
  w.pair(points[last], n, 0, 0, next);
  w.cap(endCap, points[last], d, n);
  w.endStrip();
  // The points after the last kept one, and the closing entry, hold the vertex count:
  // the vertices of points a..b are table[a] up to but excluding table[b + 1].
  if (table) std::fill(table + last + 1, table + points.size() + 1, static_cast<uint32_t>(w.size()));
  w.finish();
  return true;
}

}  // namespace qel
