// The building mesh builder on footprints from the input, and the wall
// pattern grid for counts from the input.
// Input: floor count (int32), flags (shading, style, raw pattern count),
// zoom, the grid count (uint32), then parts as (point count) bytes and points
// as 16-bit tile coordinates. Every index lies inside its vertex array, every
// vertex and pattern coordinate is finite, and the grid is two powers of two
// that hold the count.
#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/ServiceLayer/BuildingMeshBuilder.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/VectorTileGeometryPolygon.h"

QEL_FUZZ_QUIET_LOG()

namespace {

bool powerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

template <typename V>
bool finite3(const V& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  int32_t floors;
  std::memcpy(&floors, data, 4);
  const uint8_t flags = data[4];
  const uint8_t zoom = data[5] % 21;
  uint32_t gridCount;
  std::memcpy(&gridCount, data + 6, 4);
  size_t at = 10;

  // The grid: columns and rows are powers of two whose product holds the count.
  const int32_t count = int32_t(gridCount & ((flags & 4) ? 0x7fffffffu : 0xffffu));
  int32_t columns = 0, rows = 0;
  qel::patternGridSize(count, columns, rows);
  qel::fuzz::require(powerOfTwo(columns) && powerOfTwo(rows));
  qel::fuzz::require(int64_t(columns) * rows >= int64_t(count));

  // The footprint: parts of (count) points each until the bytes end.
  auto polygon = std::make_shared<qel::VectorTileGeometryPolygon>();
  std::vector<qel::Vector2<float>> points;
  while (at < size) {
    const size_t n = 1 + data[at++] % 64;
    const size_t first = points.size();
    for (size_t i = 0; i < n && at + 4 <= size; ++i, at += 4) {
      const int16_t x = int16_t(uint16_t(data[at]) | uint16_t(data[at + 1]) << 8);
      const int16_t y = int16_t(uint16_t(data[at + 2]) | uint16_t(data[at + 3]) << 8);
      points.emplace_back(float(x), float(y));
    }
    if (points.size() > first && points.size() <= 65536)
      polygon->parts_.push_back(qel::PartRange{uint16_t(first), uint16_t(points.size() - 1)});
  }
  if (points.empty() || points.size() > 65536) return 0;
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    polygon->triangleIndices_.push_back(0);
    polygon->triangleIndices_.push_back(uint16_t(i));
    polygon->triangleIndices_.push_back(uint16_t(i + 1));
  }
  polygon->points_ = points;
  polygon->properties_["bd_floor"] = floors;

  qel::BdaPattern pattern(nullptr, nullptr);
  pattern.ensureLoaded();
  qel::STYLE_INFO style;
  const qel::TileGeoFrame frame(qel::TileID(zoom, 0, 0));
  qel::BuildingMeshBuilder builder;
  builder.start(frame, (flags & 8) ? &pattern : nullptr, flags & 1);
  builder.buildBuilding(*polygon, (flags & 2) ? &style : nullptr);

  qel::fuzz::require(builder.roofVertices.size() == points.size() && builder.roofColours.size() == points.size());
  const size_t walls = builder.wallVertices.size();
  qel::fuzz::require(builder.wallColours.size() == walls && builder.wallPatternCoords.size() == walls &&
                     builder.wallPatternCells.size() == walls);
  qel::fuzz::require(builder.wallIndices.size() % 6 == 0);
  for (uint16_t index : builder.wallIndices) qel::fuzz::require(index < walls);
  for (const auto& v : builder.wallVertices) qel::fuzz::require(finite3(v));
  for (const auto& v : builder.roofVertices) qel::fuzz::require(finite3(v));
  for (const auto& c : builder.wallPatternCoords) qel::fuzz::require(std::isfinite(c.x) && std::isfinite(c.y));
  qel::fuzz::require(builder.outlineColours.size() == builder.outlineVertices.size());
  qel::fuzz::require(builder.roofOutlineIndexCount <= builder.outlineIndices.size());
  for (uint16_t index : builder.outlineIndices) qel::fuzz::require(index < builder.outlineVertices.size());
  return 0;
}
