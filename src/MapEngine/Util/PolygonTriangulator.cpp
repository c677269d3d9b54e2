#include "MapEngine/Util/PolygonTriangulator.h"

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

std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings) {
  if (rings.empty()) return {};
  return earcut<uint16_t>(rings);
}

}  // namespace qel
