// The route line tessellator against a plain stroke written for reading rather than
// speed: one point after the other, every vertex appended as it is made. Both must
// give the same vertices, extrusions, texture coordinates, table and gaps to the bit.
#include "MapEngine/Util/RouteLineTessellator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace qel;
using V2 = Vector2<float>;
using ColourRun = RouteLineTessellator::ColourRun;

namespace {

// The expected output of one stroke. pos, ext and tex run in parallel, one entry per vertex, while
// table maps each route point to a vertex index and has one extra entry at its end, the vertex
// count.
struct Strip {
  std::vector<V2> pos, ext;
  std::vector<Vector2<double>> tex;
  std::vector<uint32_t> table;
  std::vector<uint32_t> gapAt;  // the first slot of each run's gap, UINT32_MAX for none
  size_t leading = 0;           // table entries of skipped leading points: 0, not vertex indices
  // Moved by pairVertex alone, so it stays on the last vertex of the line's body and does not
  // count the end cap that follows.
  int32_t lastIndex = -1;
};

// The unit vector of v; far below or above a unit it is worked out on v scaled to its
// larger component, and a vector that cannot be scaled gives zero.
V2 unitOf(const V2& v, float* length = nullptr) {
  // The raw length is handed out even when the direction is rescaled below. A step of 1e-30 has
  // squares that underflow to 0 and one of 3e19 has a square that overflows, so the length is 0 or
  // infinite while the unit vector is still usable.
  const float len = std::sqrt(v.x * v.x + v.y * v.y);
  if (length) *length = len;
  const float s = std::max(std::fabs(v.x), std::fabs(v.y));
  // Within these bounds the larger square lies between 1e-36 and 1e36, inside the range of normal
  // floats, so len keeps its precision.
  if (s >= 1e-18f && s <= 1e18f) return V2(v.x / len, v.y / len);
  // The negated comparison also catches a NaN in x: std::max returns its first argument when the
  // comparison fails, and NaN > 0 is false.
  if (!(s > 0.0f) || !std::isfinite(s)) return V2(0, 0);
  const V2 q(v.x / s, v.y / s);
  const float qlen = std::sqrt(q.x * q.x + q.y * q.y);
  return V2(q.x / qlen, q.y / qlen);
}

// Builds a Strip in one pass: run() decides which vertices a point needs, pair(), fan() and
// copyOf() lay them down in strip order, and append() chooses the texture coordinate. Vertices
// pile up in out_, so one object serves one run().
class PlainStroke {
 public:
  // With a null row the second texture coordinate is the distance along the line; otherwise it is
  // the row, until a colour run replaces it.
  PlainStroke(int startCap, int endCap, const float* row) : startCap_(startCap), endCap_(endCap) {
    if (row) {
      colour_ = true;
      row_ = *row;
    }
  }

  // The runs must be sorted by point, because the walk stops at the first one that lies ahead.
  // Gives nothing when the route has no two distinct neighbouring points.
  std::optional<Strip> run(const std::vector<V2>& pts, std::vector<ColourRun> runs, uint32_t gap) {
    if (pts.size() < 2) return std::nullopt;
    // Trailing repeats shrink to the first of their group and leading ones to the last of theirs,
    // so the first and last segments have a direction. In the "repeated points" route of ten, last
    // goes from 9 to 8 and first from 0 to 1.
    size_t last = pts.size() - 1;
    while (last > 0 && pts[last] == pts[last - 1]) --last;
    size_t first = 0;
    while (first < last && pts[first] == pts[first + 1]) ++first;
    if (first >= last) return std::nullopt;

    out_.table.assign(pts.size() + 1, 0u);
    // Runs that lie beyond the last point walked keep this value.
    out_.gapAt.assign(runs.size(), UINT32_MAX);
    size_t nextRun = 0;
    V2 nPrev(0, 0);
    float previousLength = 0.0f;
    double v = 0.0;
    // Colour runs may sit on skipped leading points, so with runs the walk starts at 0 and those
    // points get real table entries. Without runs it starts at the first drawn point and leaves
    // their entries at 0.
    out_.leading = runs.empty() ? first : 0;
    for (size_t k = out_.leading; k <= last; ++k) {
      // Gaps come before the point's own vertices. Several runs on one point each get a gap, and
      // the row of the last one colours what follows.
      for (; nextRun < runs.size() && runs[nextRun].point <= k; ++nextRun) {
        out_.gapAt[nextRun] = size();
        for (uint32_t i = 0; i < gap; ++i) append(V2(), V2(), 0.0, 0.0);
        colour_ = true;
        row_ = runs[nextRun].row;
      }
      // Taken after the gaps and before the repeat check, so a repeated point refers to the same
      // vertex as the next distinct one unless a gap lies between them.
      out_.table[k] = size();
      // Of a group of equal points only the last makes vertices; the end point is exempt since the
      // trimming above already placed it.
      if (k != last && pts[k] == pts[k + 1]) continue;
      const V2 p = pts[k];
      float length = 0.0f;
      // The last point has no segment ahead and reuses the normal of the one behind.
      V2 nCur = nPrev;
      if (k != last) {
        const V2 d = unitOf(pts[k + 1] - p, &length);
        // The direction turned a quarter to the left: (1, 0) gives (0, 1).
        nCur = V2(-d.y, d.x);
      }
      if (k == first) {
        nPrev = nCur;
      } else {
        // The length of the segment behind is added only on reaching its end, so v is the distance
        // up to this point. The sum is kept in double, though each length is a float.
        v += previousLength;
      }
      previousLength = length;

      const V2 dCur(nCur.y, -nCur.x), dPrev(nPrev.y, -nPrev.x);
      // m is the bisector of the two normals, c the cosine of half the turn and F the mitre
      // length. A right angle gives c = 0.707 and F = 1.414, and 120 degrees gives c = 0.5 and F =
      // 2. In a full reversal the normals cancel, and c <= 0 becomes an infinite F rather than a
      // division by zero or a negative mitre.
      V2 m = nPrev + nCur;
      if (m.x != 0 || m.y != 0) m = unitOf(m);
      const float c = nCur.x * m.x + nCur.y * m.y;
      const float F = c > 0 ? 1.0f / c : std::numeric_limits<float>::infinity();
      const float cross = nPrev.x * nCur.y - nPrev.y * nCur.x;

      if (k == first) {
        // The start cap faces backwards and precedes the first pair, while the end cap faces
        // forwards and follows the last, which keeps the strip in drawing order.
        cap(startCap_, p, -dCur, nCur);
        pair(p, nCur, 0, 0, v);
      } else if (k == last) {
        pair(p, nCur, 0, 0, v);
        cap(endCap_, p, dCur, nCur);
        // Forgets the pair once the line is finished; lastIndex is kept.
        first_ = second_ = -1;
      } else if (F < 1.0f) {
        pair(p, m * F, 0, 0, v);
      } else if (F <= 2.0f) {
        // The tangent of half the turn: how far the inner corner lies back along the old segment
        // and forward along the new one. For a left turn from (1, 0) to (0, 1), t = 1 and both
        // pairs put their inner vertex at (-1, 1).
        const float t = std::sqrt(F * F - 1.0f);
        const bool left = cross > 0;
        pair(p, nPrev, left ? -t : 0, left ? 0 : -t, v);
        // The outer arc is cut into steps of about 20 degrees. The chord stands in for the angle:
        // a right angle gives 87.7 / 20 = 4.4, so N = 4 and three vertices lie between the pairs.
        // N of 0 or 1 adds none.
        const int N = static_cast<int>(std::round(2.0 * std::sqrt(2.0 - 2.0 * c) * 180.0 / M_PI / 20.0));
        // The cosine of the whole turn, worked out in double because corrected() takes it so.
        const double I = static_cast<double>(nPrev.x) * nCur.x + static_cast<double>(nPrev.y) * nCur.y;
        for (int j = 1; j < N; ++j) {
          const float f = static_cast<float>(corrected(static_cast<double>(j) / N, I));
          // Blending two unit vectors shortens them, so the result is brought back to unit length.
          const V2 s = unitOf(nPrev * (1.0f - f) + nCur * f);
          if (left) {
            // The inner corner is repeated for each arc step, and the left vertex is written
            // before the right on either kind of turn. Swapping the two calls would change the
            // vertex order that is compared.
            copyOf(first_);
            second_ = append(p, -s, 1.0, v);
          } else {
            first_ = append(p, s, 0.0, v);
            copyOf(second_);
          }
        }
        pair(p, nCur, left ? t : 0, left ? 0 : t, v);
      } else {
        // Beyond 120 degrees a mitre would grow without limit. The old segment is closed with a
        // plain pair, a half disc is laid over its end, and the new segment starts afresh; the
        // single vertex doubles the new left edge to link the two.
        pair(p, nPrev, 0, 0, v);
        roundFan(p, dPrev, nPrev);
        append(p, nCur, 0.0, 0.0);
        pair(p, nCur, 0, 0, v);
      }
      nPrev = nCur;
    }
    // Trailing repeats and the extra last entry get the total vertex count, end cap included.
    std::fill(out_.table.begin() + static_cast<std::ptrdiff_t>(last) + 1, out_.table.end(), size());
    return out_;
  }

 private:
  static double corrected(double f, double I) {
    if (f == 0.5) return f;
    const double A = ((-1.43519 * I + 3.55645) * I - 3.2452) * I + 1.0904;
    const double B = (0.215638 * I - 1.06021) * I + 0.848013;
    const double h = f - 0.5;
    return f + (f - 1.0) * f * h * (B + A * h * h);
  }

  uint32_t size() const { return static_cast<uint32_t>(out_.pos.size()); }

  // In colour mode the row replaces v for every vertex made here, including those of caps and fans
  // that pass 0.
  int32_t append(const V2& p, const V2& e, double u, double v) {
    out_.pos.push_back(p);
    out_.ext.push_back(e);
    out_.tex.emplace_back(u, colour_ ? static_cast<double>(row_) : v);
    return static_cast<int32_t>(out_.pos.size() - 1);
  }
  // The index is -1 until the first pair exists, and then nothing is copied.
  void copyOf(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= size()) return;
    out_.pos.push_back(out_.pos[index]);
    out_.ext.push_back(out_.ext[index]);
    out_.tex.push_back(out_.tex[index]);
  }
  // Left vertex first with u = 0, then right with u = 1. The offsets a and b slide them along the
  // segment, negative for backwards.
  void pair(const V2& p, const V2& n, float a, float b, double v) {
    const V2 d(n.y, -n.x);
    pairVertex(p, n + d * a, 0.0, v);
    pairVertex(p, -n + d * b, 1.0, v);
  }
  // A window of two: after a whole pair first_ is its left vertex and second_ its right.
  void pairVertex(const V2& p, const V2& e, double u, double v) {
    const int32_t index = append(p, e, u, v);
    first_ = second_;
    second_ = out_.lastIndex = index;
  }
  // A zero extrusion is the centre of the fan and gets the middle of the texture; the rim gets its
  // edge.
  void fan(const V2& p, std::initializer_list<V2> extrusions) {
    for (const V2& e : extrusions) append(p, e, e.x == 0 && e.y == 0 ? 0.5 : 1.0, 0.0);
  }
  // Rim points from q over a to -q in steps of 45 degrees, with 1.414 standing for the root of 2.
  // The centre is repeated between them so that a triangle strip can draw a fan, and the doubled
  // ends give triangles without area that part it from its neighbours.
  void roundFan(const V2& p, const V2& a, const V2& q) {
    fan(p, {q, q, (a + q) / 1.414f, V2(0, 0), a, V2(0, 0), (a - q) / 1.414f, V2(0, 0), -q, -q});
  }
  // Kind 2 leaves out the tip a, so a flat edge joins the two diagonal rim points. Other kinds add
  // nothing.
  void cap(int kind, const V2& p, const V2& a, const V2& q) {
    if (kind == 1) roundFan(p, a, q);
    if (kind == 2) fan(p, {q, q, (a + q) / 1.414f, V2(0, 0), (a - q) / 1.414f, V2(0, 0), -q, -q});
  }

  int startCap_, endCap_;
  bool colour_ = false;
  float row_ = 0.0f;
  // The vertices that a round join may repeat, -1 when there are none.
  int32_t first_ = -1, second_ = -1;
  Strip out_;
};

// Tells 0.0 from -0.0, which == would not, while NaNs match whatever their payload.
template <typename T>
bool sameBits(T a, T b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Bitwise equality of vector arrays from index `from` on (any NaN matches any NaN),
// leaving out the gaps; the first difference is named for the failure message.
template <typename T>
std::string firstDifference(const std::vector<Vector2<T>>& actual, const std::vector<Vector2<T>>& expected, size_t from,
                            const std::vector<bool>& inGap = {}) {
  // The size must match exactly, so leftovers behind the stroke count as a difference. Indices in
  // inGap and in the message are relative to `from`.
  if (actual.size() != from + expected.size())
    return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(from + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Vector2<T>& a = actual[from + i];
    const Vector2<T>& e = expected[i];
    if (!(i < inGap.size() && inGap[i]) && !(sameBits(a.x, e.x) && sameBits(a.y, e.y))) {
      return "element " + std::to_string(i) + ": (" + std::to_string(a.x) + ", " + std::to_string(a.y) +
             ") instead of (" + std::to_string(e.x) + ", " + std::to_string(e.y) + ")";
    }
  }
  return "";
}

// The plain stroke keeps doubles throughout and is narrowed once, here, for comparison with float
// output.
std::vector<Vector2<float>> asFloats(const std::vector<Vector2<double>>& tex) {
  std::vector<Vector2<float>> out;
  for (const auto& t : tex) out.emplace_back(static_cast<float>(t.x), static_cast<float>(t.y));
  return out;
}

// Every turn from straight on to a full reversal, left and right, on segments from
// very short to long.
std::vector<V2> everyTurn() {
  std::vector<V2> p = {{0, 0}};
  double heading = 0.0, length = 0.5;
  // Step i turns by exactly i degrees, left for odd i and right for even. Lengths grow by 1.7 up
  // to about 495 and then start again at 0.5, so angles and lengths meet in changing combinations.
  for (int i = 0; i <= 180; ++i) {
    heading += (i % 2 ? 1.0 : -1.0) * i * M_PI / 180.0;
    length = length > 400.0 ? 0.5 : length * 1.7;
    p.emplace_back(p.back().x + static_cast<float>(length * std::cos(heading)),
                   p.back().y + static_cast<float>(length * std::sin(heading)));
  }
  return p;
}

// Random points with repeats, tiny steps and long jumps, in the range of a city.
std::vector<V2> randomRoute(int n) {
  // A fixed seed gives the same sequence of numbers on each run. The upper 24 bits divided by 2^24
  // lie in [0, 1) and fit a float exactly.
  uint32_t state = 2024;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  std::vector<V2> p = {{0, 0}};
  while (static_cast<int>(p.size()) < n) {
    const float kind = next();
    const V2 q = p.back();
    // One point in twenty is a repeat, one a step of at most 0.0005 per axis and one a jump within
    // 10000 of the origin; the rest move up to 30 per axis.
    if (kind < 0.05f) {
      p.push_back(q);
    } else if (kind < 0.1f) {
      p.emplace_back(q.x + (next() - 0.5f) * 1e-3f, q.y + (next() - 0.5f) * 1e-3f);
    } else if (kind < 0.15f) {
      p.emplace_back((next() - 0.5f) * 20000.0f, (next() - 0.5f) * 20000.0f);
    } else {
      p.emplace_back(q.x + (next() - 0.5f) * 60.0f, q.y + (next() - 0.5f) * 60.0f);
    }
  }
  return p;
}

// Colour runs every `every` points, with rows that change each time, two runs on one
// point, and one past the end.
std::vector<ColourRun> runsEvery(size_t points, size_t every) {
  // `every` must not be 0, or the loop would not advance. The doubled run appears only if the
  // route has a point at that index.
  std::vector<ColourRun> runs;
  for (size_t k = 0; k < points; k += every) {
    ColourRun r;
    r.point = static_cast<uint32_t>(k);
    r.row = static_cast<float>(runs.size() % 5) / 8.0f + 0.0625f;
    runs.push_back(r);
    if (k == every) runs.push_back(r);
  }
  ColourRun past;
  past.point = static_cast<uint32_t>(points + 3);
  past.row = 0.9f;
  runs.push_back(past);
  return runs;
}

struct Case {
  const char* name;
  std::vector<V2> points;
  int startCap, endCap;
};

// Each route has at least two distinct neighbouring points, as the tests assert that a stroke
// comes out.
std::vector<Case> hardRoutes() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  return {
      {"two points", {{0, 0}, {100, 0}}, 1, 1},
      {"square caps and sharp turns", {{0, 0}, {100, 0}, {100, 100}, {-30, 120}, {50, -40}, {49, 60}}, 2, 2},
      {"U-turns", {{0, 0}, {100, 0}, {0, 0}, {0, 50}, {0, 0.01f}, {100, 0.02f}}, 1, 0},
      {"collinear runs", {{0, 0}, {10, 0}, {20, 0}, {35, 0}, {35, 7}, {35, 19}, {1, 1}, {2, 2}, {3, 3}, {7, 7}}, 0, 2},
      {"repeated points", {{0, 0}, {0, 0}, {5, 5}, {5, 5}, {5, 5}, {10, 0}, {12, 3}, {12, 3}, {20, 0}, {20, 0}}, 1, 1},
      {"tiny and huge segments",
       {{0, 0}, {1e-20f, 0}, {1e-20f, 1e-20f}, {2e-20f, 1e-20f}, {2e-20f, 1e-40f}, {1e19f, 0}, {1e19f, 3e19f}, {5, 5}},
       1,
       1},
      {"caps of unknown kinds", {{0, 0}, {3, 4}, {6, 0}}, 7, -1},
      {"near reversals",
       {{0, -2}, {0, -1}, {0, 0}, {1e-38f, 1}, {9.9e-39f, 0}, {1e-38f, 1}, {1e-38f, 0}, {2e-38f, 1e-6f}, {0, 0}},
       1,
       2},
      {"points that are not numbers", {{0, 0}, {100, 0}, {nan, 5}, {200, 0}, {inf, 0}, {300, 0}}, 1, 1},
      {"every turn angle", everyTurn(), 1, 2},
      {"10k random points", randomRoute(10000), 1, 1},
  };
}

// `from` is the number of vertices already in the arrays before the stroke; a null tex or table is
// not compared.
void expectStrip(const std::vector<V2>& pos, const std::vector<V2>& ext, const std::vector<V2>* tex,
                 const std::vector<uint32_t>* table, const Strip& want, size_t from, uint32_t gap = 0) {
  // What the gaps hold is left to the caller.
  std::vector<bool> inGap(want.pos.size(), false);
  for (uint32_t at : want.gapAt) {
    // A run that was never reached has no gap to mark, and its UINT32_MAX must not be used as an
    // index.
    for (uint32_t i = 0; i < gap && at != UINT32_MAX; ++i) inGap[at + i] = true;
  }
  EXPECT_EQ(firstDifference(pos, want.pos, from, inGap), "") << "positions";
  EXPECT_EQ(firstDifference(ext, want.ext, from, inGap), "") << "extrusions";
  if (tex) {
    EXPECT_EQ(firstDifference(*tex, asFloats(want.tex), from, inGap), "") << "texture coordinates";
  }
  if (table) {
    std::vector<uint32_t> shifted = want.table;
    // Vertex indices move with the earlier output, but the zeros of skipped leading points do not.
    for (size_t k = want.leading; k < shifted.size(); ++k) shifted[k] += static_cast<uint32_t>(from);
    // Only the tail of the table is compared; what stood before it is checked by the caller.
    EXPECT_EQ(std::vector<uint32_t>(table->end() - static_cast<std::ptrdiff_t>(shifted.size()), table->end()), shifted);
  }
}

}  // namespace

TEST(RouteLineTessellator, StrokesAsAPlainPointByPointStroke) {
  for (const Case& c : hardRoutes()) {
    SCOPED_TRACE(c.name);
    const std::optional<Strip> want = PlainStroke(c.startCap, c.endCap, nullptr).run(c.points, {}, 0);
    ASSERT_TRUE(want);

    // Texture coordinates in doubles, appended after an earlier stroke's output.
    {
      std::vector<V2> pos(3, V2(7, 7)), ext(3, V2(8, 8));
      std::vector<Vector2<double>> tex(3, Vector2<double>(9, 9));
      std::vector<uint32_t> table(2, 5u);
      RouteLineTessellator t;
      // Appending must keep the three old vertices and two old table entries and shift the new
      // indices by 3.
      ASSERT_TRUE(t.tessellate(c.points, c.startCap, c.endCap, 1, pos, ext, &tex, &table));
      EXPECT_EQ(firstDifference(tex, want->tex, 3), "") << "texture coordinates";
      expectStrip(pos, ext, nullptr, &table, *want, 3);
      EXPECT_EQ(table[0], 5u);
      EXPECT_EQ(table[1], 5u);
      EXPECT_EQ(std::vector<V2>(pos.begin(), pos.begin() + 3), std::vector<V2>(3, V2(7, 7)));
      EXPECT_EQ(table.size(), 2 + c.points.size() + 1);
      EXPECT_EQ(t.firstIndex, -1);
      EXPECT_EQ(t.secondIndex, -1);
      EXPECT_EQ(t.lastIndex, want->lastIndex + 3);
    }
    // No texture coordinates, no table.
    {
      std::vector<V2> pos, ext;
      RouteLineTessellator t;
      ASSERT_TRUE(t.tessellate(c.points, c.startCap, c.endCap, 1, pos, ext, nullptr, nullptr));
      expectStrip(pos, ext, nullptr, nullptr, *want, 0);
    }
    // Floats into arrays kept from a longer earlier run, which are written over.
    {
      // The arrays start longer than the result, so a tessellator that wrote over them without
      // shrinking them would fail the size check.
      std::vector<V2> pos(want->pos.size() + 5000, V2(7, 7)), ext(pos.size(), V2(8, 8)), tex(pos.size(), V2(9, 9));
      std::vector<uint32_t> table(c.points.size() + 40, 5u);
      RouteLineTessellator t;
      ASSERT_TRUE(t.tessellateToFloats(c.points, c.startCap, c.endCap, 1, pos, ext, &tex, &table));
      expectStrip(pos, ext, &tex, &table, *want, 0);
      EXPECT_EQ(table.size(), c.points.size() + 1);
    }
  }
}

TEST(RouteLineTessellator, ColourRunsAsAPlainPointByPointStroke) {
  for (const Case& c : hardRoutes()) {
    for (size_t every : {1, 3, 20}) {
      for (uint32_t gap : {0u, 2u}) {
        SCOPED_TRACE(std::string(c.name) + ", a run every " + std::to_string(every) + " points, gap " +
                     std::to_string(gap));
        const float row = 0.03125f;
        // The tessellator reports each gap in runs[r].at, so runs has to be modifiable; the plain
        // stroke works on its own copy.
        std::vector<ColourRun> runs = runsEvery(c.points.size(), every);
        const std::optional<Strip> want = PlainStroke(c.startCap, c.endCap, &row).run(c.points, runs, gap);
        ASSERT_TRUE(want);
        std::vector<V2> pos(17, V2(7, 7)), ext(17, V2(8, 8)), tex(17, V2(9, 9));
        std::vector<uint32_t> table(3, 5u);
        RouteLineTessellator t;
        ASSERT_TRUE(t.tessellateColourRuns(c.points, c.startCap, c.endCap, pos, ext, tex, table, row, runs, gap));
        expectStrip(pos, ext, &tex, &table, *want, 0, gap);
        EXPECT_EQ(table.size(), c.points.size() + 1);
        ASSERT_EQ(runs.size(), want->gapAt.size());
        // The run past the end must report UINT32_MAX.
        for (size_t r = 0; r < runs.size(); ++r) EXPECT_EQ(runs[r].at, want->gapAt[r]) << "run " << r;
      }
    }
  }
}

TEST(RouteLineTessellator, RoutesWithoutTwoDistinctPointsLeaveTheOutputs) {
  // Empty, a single point and one point repeated: all are turned down before any output is
  // touched.
  const std::vector<std::vector<V2>> routes = {{}, {{1, 1}}, {{1, 1}, {1, 1}, {1, 1}}};
  for (const auto& points : routes) {
    std::vector<V2> pos(2, V2(7, 7)), ext(2, V2(8, 8)), tex(2, V2(9, 9));
    std::vector<uint32_t> table(1, 5u);
    std::vector<ColourRun> runs(1);
    RouteLineTessellator t;
    EXPECT_FALSE(t.tessellateColourRuns(points, 1, 1, pos, ext, tex, table, 0.5f, runs, 2));
    EXPECT_EQ(pos, std::vector<V2>(2, V2(7, 7)));
    EXPECT_EQ(ext, std::vector<V2>(2, V2(8, 8)));
    EXPECT_EQ(tex, std::vector<V2>(2, V2(9, 9)));
    EXPECT_EQ(table, std::vector<uint32_t>(1, 5u));
  }
}

// A route that goes out and comes back along itself, drifting sideways by tiny offsets
// each way, turns back by an angle too small for a float: its join cosines come out as
// zero, tiny and negative, or negative subnormals. Each such join is a reversal, so
// every vertex is finite and no extrusion is longer than a round join makes (2), in
// both colour modes, at every block position of the vectorised joins.
TEST(RouteLineTessellator, NearReversalsGiveFiniteBoundedVertices) {
  // 1e-45 to 1e-38 are subnormal floats, and squares of the values up to 1e-20 underflow to zero
  // or a subnormal.
  const float offsets[] = {0.0f, 1e-45f, 1e-42f, 1e-40f, 1e-38f, 1e-30f, 1e-20f, 1e-19f, 1e-12f, 1e-6f};
  const float legs[] = {1e-19f, 1e-6f, 1.0f, 100.0f};
  auto bad = [](const std::vector<V2>& pos, const std::vector<V2>& ext) -> std::string {
    for (size_t i = 0; i < pos.size(); ++i) {
      // Written as a negated <= so that a NaN extrusion counts as bad; the 0.001 leaves room for
      // rounding.
      if (!std::isfinite(pos[i].x) || !std::isfinite(pos[i].y) || !(std::hypot(ext[i].x, ext[i].y) <= 2.001f)) {
        return "vertex " + std::to_string(i) + " at (" + std::to_string(pos[i].x) + ", " + std::to_string(pos[i].y) +
               ") extruded by (" + std::to_string(ext[i].x) + ", " + std::to_string(ext[i].y) + ")";
      }
    }
    return "";
  };
  for (const float leg : legs) {
    for (const float out : offsets) {
      for (const float back : offsets) {
        for (const float sign : {1.0f, -1.0f}) {
          // Eight legs up and down, the first few straight on so that the reversals
          // fall on different lanes of the four-wide join blocks.
          std::vector<V2> points = {{0, -3 * leg}, {0, -2 * leg}, {0, -leg}, {0, 0}};
          float x = 0.0f;
          for (int i = 0; i < 8; ++i) {
            // Even steps drift out and odd ones back, so equal offsets return to x = 0 and retrace
            // the same line.
            x += i % 2 ? -sign * back : sign * out;
            points.emplace_back(x, i % 2 ? 0.0f : leg);
          }
          SCOPED_TRACE("legs " + std::to_string(leg) + ", drift out " + std::to_string(sign * out) + ", back " +
                       std::to_string(-sign * back));
          for (const bool sideways : {false, true}) {
            std::vector<V2> route = points;
            if (sideways) {
              // Swapping x and y puts the tiny drift in the other component and mirrors left and
              // right turns.
              for (V2& p : route) p = V2(p.y, p.x);
            }
            {
              std::vector<V2> pos, ext;
              std::vector<Vector2<double>> tex;
              RouteLineTessellator t;
              ASSERT_TRUE(t.tessellate(route, 1, 2, 1, pos, ext, &tex, nullptr));
              EXPECT_EQ(bad(pos, ext), "") << "distance along the line" << (sideways ? ", sideways" : "");
            }
            {
              std::vector<V2> pos, ext, tex;
              std::vector<uint32_t> table;
              std::vector<ColourRun> runs = runsEvery(route.size(), 3);
              RouteLineTessellator t;
              ASSERT_TRUE(t.tessellateColourRuns(route, 2, 1, pos, ext, tex, table, 0.25f, runs, 0));
              EXPECT_EQ(bad(pos, ext), "") << "colour runs" << (sideways ? ", sideways" : "");
            }
          }
        }
      }
    }
  }
}
