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

  // A colour run of the strip: from point `point` on, texture y is `row` instead of
  // the distance along the line, and `gap` vertex slots are left just before the
  // point's first vertex. The call sets `at` to the first of them; a run starting
  // past the last drawn point gets no gap and keeps UINT32_MAX. Runs are in point order.
  struct ColourRun {
    uint32_t point = 0;
    float row = 0.0f;
    uint32_t at = UINT32_MAX;
  };
  // tessellateToFloats with texture y set by colour: `row` before the first run.
  // The caller fills each run's gap; the point table already counts the gaps.
  bool tessellateColourRuns(const std::vector<Vector2<float>>& points, int startCap, int endCap,
                            std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
                            std::vector<Vector2<float>>& texCoords, std::vector<uint32_t>& pointTable, float row,
                            std::vector<ColourRun>& runs, uint32_t gap);

  // Vertex indices kept by the pair step; the caller sets all three to -1 before a run.
  int32_t firstIndex = -1;
  int32_t secondIndex = -1;
  int32_t lastIndex = -1;

 private:
  template <typename T>
  bool run(const std::vector<Vector2<float>>& points, int startCap, int endCap, int joinKind,
           std::vector<Vector2<float>>& positions, std::vector<Vector2<float>>& extrusions,
           std::vector<Vector2<T>>* texCoords, std::vector<uint32_t>* pointTable, bool replace,
           const float* row = nullptr, std::vector<ColourRun>* runs = nullptr, uint32_t gap = 0);
};

}  // namespace qel
