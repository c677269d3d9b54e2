#include "MapEngine/Util/PolygonTriangulator.h"

#include <cmath>
#include <limits>

#include "earcut/earcut.hpp"

namespace qel {
namespace earcut_util {

template <>
struct nth<0, Vector2<float>> {
  static float get(const Vector2<float>& p) { return p.x; }
};
template <>
struct nth<1, Vector2<float>> {
  static float get(const Vector2<float>& p) { return p.y; }
};

}  // namespace earcut_util

namespace {
// Scratch lists grown past this by one large polygon are given back afterwards.
constexpr std::size_t kKeepScratchPoints = 4096;
}  // namespace

std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings) {
  if (rings.empty()) return {};
  return earcut<uint16_t>(rings);
}

std::size_t appendPolygonTriangles(const Vector2<float>* points, const std::vector<uint32_t>& ringEnds,
                                   std::vector<uint16_t>& out) {
  if (ringEnds.empty()) return 0;
  const std::size_t total = ringEnds.back();
  if (total == 0 || total - 1 > std::numeric_limits<uint16_t>::max()) return 0;
  thread_local std::vector<double> xy;
  thread_local std::vector<uint32_t> triangles;
  triangles.clear();
  xy.resize(total * 2);
  double* d = xy.data();
  for (std::size_t i = 0; i < total; ++i) {
    const float x = points[i].x, y = points[i].y;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    d[2 * i] = x;
    d[2 * i + 1] = y;
  }
  earcut_detail::triangulateRingsAppend(xy, ringEnds, triangles);
  const std::size_t added = triangles.size();
  const std::size_t base = out.size();
  out.resize(base + added);
  for (std::size_t i = 0; i < added; ++i) out[base + i] = static_cast<uint16_t>(triangles[i]);
  if (xy.capacity() > kKeepScratchPoints * 2) {
    std::vector<double>().swap(xy);
    std::vector<uint32_t>().swap(triangles);
  }
  return added;
}

}  // namespace qel
