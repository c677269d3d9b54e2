// Extrudes one building footprint into roof triangles, wall quads with face
// colours and wall-pattern coordinates, and an outline of roof edges and
// vertical edges. The building stack copies the result into its batches and
// resets the builder for the next building.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MapEngine/Util/ArrayView.h"

#include "qel/Color.h"
#include "qel/Vector2.h"
#include "base/math/Vector3.h"

namespace qel {

class BdaPattern;
class TileGeometry;
struct STYLE_INFO;
struct TileGeoFrame;

struct BuildingMeshBuilder {
  // Metres of one floor for a floor count.
  static float metresPerFloor(int32_t floors);

  void start(const TileGeoFrame& frame, const BdaPattern* patternTable, uint8_t shading);
  // Capacity for about this many footprint points and roof indices per building.
  void reserve(size_t points, size_t roofIndexCount);
  void buildBuilding(const TileGeometry& feature, const STYLE_INFO* style);
  void reset();

  size_t roofIndexCount() const { return roofIndices.size(); }

  const BdaPattern* pattern = nullptr;
  uint8_t directionalShading = 0;
  double metresPerUnit = 1.0;
  std::vector<Vector3<float>> roofVertices;
  std::vector<Color<unsigned char>> roofColours;
  ArrayView<uint16_t> roofIndices;  // the feature's triangles; empty after reset
  std::vector<Vector3<float>> wallVertices;
  std::vector<Color<unsigned char>> wallColours;
  std::vector<uint16_t> wallIndices;
  std::vector<Vector2<float>> wallPatternCoords;
  std::vector<Vector2<float>> wallPatternCells;
  uint64_t roofOutlineIndexCount = 0;
  std::vector<Vector3<float>> outlineVertices;
  std::vector<Color<unsigned char>> outlineColours;
  std::vector<uint16_t> outlineIndices;
  float outlineWidth = 0.0f;
};

}  // namespace qel
