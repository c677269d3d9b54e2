// Building geometry: the base arrays plus wall-pattern coordinates and
// ranges, and the triangle and outline indices drawn from client memory.
#pragma once

#include "MapEngine/ServiceLayer/VertexData.h"

namespace qel {

class BDAVertexData : public VertexData {
 public:
  BDAVertexData() = default;
  ~BDAVertexData() override;

  void upload() override;
  bool getPatternArrays(PatternArrays& arrays) const override;
  void assignPatternTexCoords(const Vector3<float>* pointer, int count);
  void assignPatternRanges(const Vector2<float>* pointer, int count);

  GLuint patternTexCoordBuffer = 0;
  GLuint patternRangeBuffer = 0;
  std::vector<Vector3<float>> patternTexCoords;
  std::vector<Vector2<float>> patternRanges;
  std::vector<uint16_t> triangleIndices;
  std::vector<uint16_t> outlineIndices;
  float outlineWidth = 0.0f;
};

}  // namespace qel
