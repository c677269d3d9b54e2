// Strokes a route line into one triangle strip (centre point, extrusion, texture
// coordinate) with round joins made of pie slices, round or square caps (0 none,
// 1 round, 2 square) and an optional table from input points to their first vertex,
// closed by the vertex count.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

class RouteLineTessellator {
 public:
  // False (outputs untouched) when fewer than two distinct points remain. The join kind
  // does not change the output.
  bool tessellate(const std::vector<Vector2<float>>& points, int startCap, int endCap, int joinKind,
                  std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
                  std::vector<Vector2<double>>* texCoords, std::vector<uint32_t>* pointTable);
  // The same run with the texture coordinates in floats, for buffers drawn as they
  // are; the outputs are replaced rather than appended to, and elements already in
  // them are written over, so that arrays kept from an earlier run are reused.
  bool tessellateToFloats(const std::vector<Vector2<float>>& points, int startCap, int endCap, int joinKind,
                          std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
                          std::vector<Vector2<float>>* texCoords, std::vector<uint32_t>* pointTable);

  // Vertex indices kept by the pair step; the caller sets all three to -1 before a run.
  int32_t firstIndex = -1;
  int32_t secondIndex = -1;
  int32_t lastIndex = -1;

 private:
  template <typename T>
  bool run(const std::vector<Vector2<float>>& points, int startCap, int endCap, int joinKind,
           std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
           std::vector<Vector2<T>>* texCoords, std::vector<uint32_t>* pointTable, bool replace);
};

}  // namespace qel
