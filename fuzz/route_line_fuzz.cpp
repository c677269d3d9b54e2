// The route line geometry: points and links (with congestion codes) from the
// input become the route's strip and tables, and the direction indicators
// are laid out along it.
// Input: flags, icon size, interval, point count, link count; then the
// points as 16-bit steps of half a metre (or, with flag 2, as raw floats
// added to a city-sized origin), then each link as (point count, congestion).
// Every table entry lies inside the strip and, for steps, every vertex and
// quad is finite.
#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Util/DirectionIndicatorGeometry.h"

QEL_FUZZ_QUIET_LOG()

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool has(size_t n) const { return size_t(end_ - p_) >= n; }
  uint8_t u8() { return has(1) ? *p_++ : 0; }
  int16_t i16() {
    if (!has(2)) return 0;
    const int16_t v = int16_t(uint16_t(p_[0]) | uint16_t(p_[1]) << 8);
    p_ += 2;
    return v;
  }
  float f32() {
    float v = 0;
    if (has(4)) std::memcpy(&v, p_, 4), p_ += 4;
    return v;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

bool finite(const qel::Vector2<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const uint8_t flags = in.u8();
  const bool gradient = flags & 1, raw = flags & 2, rawLinks = flags & 4;
  const float iconSize = 1.0f + in.u8();
  const float interval = 0.25f * (1 + in.u8());
  const size_t pointCount = 2 + in.u8() % 254 + (flags & 8 ? 256 * (in.u8() % 16) : 0);
  const size_t linkCount = 1 + in.u8() % 64;

  qel::RouteData route;
  qel::Vector2<double> at(14135678.0, 4518253.0);
  for (size_t i = 0; i < pointCount && in.has(1); ++i) {
    if (raw) {
      const float dx = in.f32(), dy = in.f32();
      route.points.emplace_back(14135678.0 + dx, 4518253.0 + dy);
    } else {
      at.x += 0.5 * in.i16();
      at.y += 0.5 * in.i16();
      route.points.push_back(at);
    }
  }
  const int32_t n = int32_t(route.points.size());
  int32_t start = 0;
  for (size_t k = 0; k < linkCount && in.has(2); ++k) {
    qel::RouteLink link;
    const uint8_t length = in.u8();
    link.congestion = in.u8() % 8;  // beyond 4 counts as unknown
    link.krvLinkId = uint32_t(k);
    if (rawLinks) {
      link.start = start + int8_t(length);
      link.end = link.start + length % 7;
    } else {
      link.start = start;
      link.end = std::min(n - 1, start + 1 + length % 32);
    }
    route.links.push_back(link);
    start = link.end;
    if (start >= n - 1 && !rawLinks) break;
  }

  const std::shared_ptr<qel::RouteLineRenderData> line = qel::buildRouteLineRenderData(route, gradient);
  if (!line) return 0;
  const size_t vertices = line->vertexPositions.size();
  qel::fuzz::require(line->vertexNormals.size() == vertices && line->vertexTexCoords.size() == vertices);
  qel::fuzz::require(line->points.size() == size_t(n) && line->pointDistances.size() == size_t(n));
  qel::fuzz::require(line->pointVertexIndex.size() == size_t(n) + 1);
  for (size_t k = 0; k < line->pointVertexIndex.size(); ++k) {
    qel::fuzz::require(line->pointVertexIndex[k] <= vertices);
    if (k > 0) qel::fuzz::require(line->pointVertexIndex[k - 1] <= line->pointVertexIndex[k]);
  }
  for (const qel::RouteLinkRecord& link : line->links)
    qel::fuzz::require(link.start >= 0 && link.start <= link.end && link.end < n);
  if (!raw) {
    for (size_t v = 0; v < vertices; ++v) {
      qel::fuzz::require(finite(line->vertexPositions[v]) && finite(line->vertexNormals[v]) &&
                         finite(line->vertexTexCoords[v]));
    }
  }

  qel::DirectionIndicatorGeometry indicators;
  const int first = n > 2 ? int(flags >> 4) % (n - 1) : 0;
  indicators.build(line->points, line->pointDistances, first, n - 1, iconSize, interval);
  qel::fuzz::require(indicators.icons.size() <= qel::DirectionIndicatorGeometry::kMaxIcons);
  qel::fuzz::require(indicators.positions.size() == 4 * indicators.icons.size());
  qel::fuzz::require(indicators.texCoords.size() == 4 * indicators.icons.size());
  for (const auto& icon : indicators.icons) qel::fuzz::require(icon.segment >= first && icon.segment < n - 1);
  if (!raw) {
    for (const auto& p : indicators.positions) qel::fuzz::require(finite(p));
  }
  return 0;
}
