// The line tessellator on polylines made from arbitrary bytes: the first byte
// picks the caps and the join, then every four bytes are one point (x and y as
// int16 quarter units, so near-reversals and repeated points are common).
// Every extrusion must be finite; with the round and miter joins none is
// longer than two half-widths.
#include <cmath>

#include "MapEngine/Util/LineTessellator.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int startCap = data[0] & 3;
  const int endCap = (data[0] >> 2) & 3;
  const int join = (data[0] >> 4) % 3;
  std::vector<qel::Vector2<float>> points;
  for (size_t i = 1; i + 4 <= size; i += 4) {
    const int16_t x = int16_t(data[i] | data[i + 1] << 8);
    const int16_t y = int16_t(data[i + 2] | data[i + 3] << 8);
    points.emplace_back(x / 4.0f, y / 4.0f);
  }
  std::vector<qel::Vector2<float>> positions, extrusions;
  std::vector<qel::Vector2<double>> tex;
  if (!qel::LineTessellator(points, startCap, endCap, join, positions, extrusions, &tex)) {
    qel::fuzz::require(positions.empty() && extrusions.empty() && tex.empty());
    return 0;
  }
  qel::fuzz::require(positions.size() == extrusions.size());
  for (const auto& e : extrusions) {
    qel::fuzz::require(std::isfinite(e.x) && std::isfinite(e.y));
    if (join != 2) qel::fuzz::require(std::sqrt(e.x * e.x + e.y * e.y) <= 2.001f);
  }
  for (const auto& t : tex) qel::fuzz::require(std::isfinite(t.x) && std::isfinite(t.y));
  return 0;
}
