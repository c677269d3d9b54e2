// One filled polygon with an optional outline, drawn in world space with the
// plain colour program; the polygon marker's render object feeds it.
#pragma once

#include <cstdint>
#include <vector>

#include "MapEngine/ServiceLayer/ObjectData.h"

namespace qel {

class PolygonObjectData : public GeometryRenderObjectData {
 public:
  PolygonObjectData() { kind = 3; }
  ~PolygonObjectData() override;

  void releaseGL() override {}
  void draw(ViewContext* view) override;
  // Builds the fill mesh once.
  void prepare(ViewContext* view) override;
  float getArea() override;

  float outlineWidth = 0.0f;
  int32_t buildState = 0;  // 0 not built, 1 building, 2 built
  float fillColour[4] = {0, 0, 0, 0};
  float outlineColour[4] = {0, 0, 0, 0};
  double origin[2] = {0, 0};
  std::vector<Vector2<float>> localPoints;
  Vector2<float>* fillVertices = nullptr;
  uint16_t fillVertexCount = 0;

 private:
  void buildMesh();
};

}  // namespace qel
