#include "MapEngine/Util/RouteLineTessellator.h"

#include <cmath>
#include <limits>

namespace qel {
namespace {

using V2 = Vector2<float>;

V2 unit(const V2& v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y);
  return len > 0 ? V2(v.x / len, v.y / len) : V2(0, 0);
}

float length(const V2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

V2 normalOf(const V2& from, const V2& to) {
  V2 d = unit(to - from);
  return V2(-d.y, d.x);
}

// Pie-slice fraction corrected so that slices of a unit circle look even.
double correctFraction(double f, double I) {
  if (f == 0.5) return f;
  double A = ((-1.43519 * I + 3.55645) * I - 3.2452) * I + 1.0904;
  double B = (0.215638 * I - 1.06021) * I + 0.848013;
  double h = f - 0.5;
  return f + (f - 1.0) * f * h * (B + A * h * h);
}

class Writer {
 public:
  Writer(RouteLineTessellator& t, std::vector<V2>& pos, std::vector<V2>& ext, std::vector<Vector2<double>>* tex)
      : t_(t), pos_(pos), ext_(ext), tex_(tex) {}

  int32_t size() const { return static_cast<int32_t>(pos_.size()); }

  int32_t vertex(const V2& p, const V2& e, double u, double v) {
    pos_.push_back(p);
    ext_.push_back(e);
    if (tex_) tex_->push_back(Vector2<double>(u, v));
    return size() - 1;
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
    if (index < 0 || index >= size()) return -1;
    V2 p = pos_[index], e = ext_[index];
    pos_.push_back(p);
    ext_.push_back(e);
    if (tex_) tex_->push_back(static_cast<size_t>(index) < tex_->size() ? (*tex_)[index] : Vector2<double>());
    return size() - 1;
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
    if (kind == 1) roundFan(p, a, q);
    if (kind == 2) squareFan(p, a, q);
  }

 private:
  RouteLineTessellator& t_;
  std::vector<V2>& pos_;
  std::vector<V2>& ext_;
  std::vector<Vector2<double>>* tex_;
};

}  // namespace

bool RouteLineTessellator::tessellate(const std::vector<Vector2<float>>& points, int startCap, int endCap,
                                      int /*joinKind*/, std::vector<Vector2<float>>& positions,
                                      std::vector<Vector2<float>>& extrusions,
                                      std::vector<Vector2<double>>* texCoords, std::vector<uint32_t>* pointTable) {
  if (points.size() < 2) return false;
  size_t last = points.size() - 1;
  while (last > 0 && points[last] == points[last - 1]) --last;
  size_t first = 0;
  while (first < last && points[first] == points[first + 1]) ++first;
  if (first >= last) return false;

  Writer w(*this, positions, extrusions, texCoords);
  if (pointTable) pointTable->insert(pointTable->end(), first, 0u);

  V2 nPrev(0, 0), dPrev(0, 0);
  V2 prevPoint(0, 0);
  bool hasPrev = false;
  double v = 0.0;
  for (size_t k = first; k <= last; ++k) {
    if (pointTable) pointTable->push_back(static_cast<uint32_t>(w.size()));
    bool hasNext = k != last;
    if (hasNext && points[k] == points[k + 1]) continue;
    const V2& p = points[k];
    V2 nCur = hasNext ? normalOf(p, points[k + 1]) : nPrev;
    if (k == first) nPrev = nCur;
    V2 m = nPrev + nCur;
    if (m.x != 0 || m.y != 0) m = unit(m);
    float c = nCur.x * m.x + nCur.y * m.y;
    float F = c != 0 ? 1.0f / c : std::numeric_limits<float>::infinity();
    float cross = nPrev.x * nCur.y - nPrev.y * nCur.x;
    if (hasPrev) v += length(p - prevPoint);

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
      double slices = 2.0 * std::sqrt(2.0 - 2.0 * c) * 180.0 / M_PI / 20.0;
      int N = static_cast<int>(std::round(slices));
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
    prevPoint = p;
    hasPrev = true;
    nPrev = nCur;
    dPrev = V2(nCur.y, -nCur.x);
  }
  if (pointTable) {
    uint32_t lastVertex = static_cast<uint32_t>(w.size() - 1);
    pointTable->insert(pointTable->end(), points.size() - last, lastVertex);
  }
  return true;
}

}  // namespace qel
