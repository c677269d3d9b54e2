// Service-layer lines drawn as GL lines with the line program's dash uniform;
// keeps the style's stroke values unpacked.
#pragma once

#include "MapEngine/ServiceLayer/VertexData.h"

namespace qel {

class LineVertexData : public VertexData {
 public:
  LineVertexData() = default;
  ~LineVertexData() override;

  // Sends the line arrays again on every call (the line pass refills them).
  void upload() override;
  void setStyle(std::shared_ptr<const STYLE_INFO>&& newStyle) override;
  // Empties the line arrays and makes room for count points in each.
  void reservePoints(int count);

  float lineWidth = 1.0f;
  GLuint lineTexCoordBuffer = 0;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float opacity = 0.0f;
  float dashline[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<Vector2<float>> linePositions;
  std::vector<Vector2<float>> lineTexCoords;
  int32_t pointCount = 0;
};

}  // namespace qel
