#include "MapEngine/Util/PolygonTriangulator.h"

#include "earcut/earcut.hpp"

namespace mapbox {
namespace util {

template <>
struct nth<0, qel::Vector2<float>> {
  static float get(const qel::Vector2<float>& p) { return p.x; }
};
template <>
struct nth<1, qel::Vector2<float>> {
  static float get(const qel::Vector2<float>& p) { return p.y; }
};

}  // namespace util
}  // namespace mapbox

namespace qel {

std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings) {
  if (rings.empty()) return {};
  return mapbox::earcut<uint16_t>(rings);
}

}  // namespace qel
