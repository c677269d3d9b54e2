// One circle marker's drawing: a disc with an outline band computed per
// fragment on one quad, and, when asked, a dashed radius line towards the
// right edge of the screen with a "%d m" label. GL thread only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/ObjectData.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class POILabel;

class CircleObjectData : public GeometryRenderObjectData {
 public:
  // The state in which the circle draws.
  static constexpr uint8_t kReady = 2;

  explicit CircleObjectData(MapEngineContext* engineContext);
  ~CircleObjectData() override;

  // Moves the centre; a new radius also rebuilds the quad and drops the label.
  void setCenterAndRadius(const Vector2<double>& center, float radius);
  void setRadiusLabelVisible(bool visible);

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view) override;
  float getArea() override;

  const Vector2<double>& getCenter() const { return center; }
  float getRadius() const { return radius; }
  POILabel* getRadiusLabel() const { return radiusLabel.get(); }
  const std::vector<float>& getQuad() const { return geometry; }

  int32_t objectType = 2;
  int32_t id = 0;
  uint8_t state = kReady;
  std::array<float, 4> fillColor{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 4> strokeColor{1.0f, 1.0f, 1.0f, 1.0f};
  float strokeWidth = 0.0f;  // pixels

 private:
  void drawRadiusLine(ViewContext* view);
  void drawRadiusLabel(ViewContext* view);

  MapEngineContext* engineContext;
  Vector2<double> center{0.0, 0.0};
  float radius = 0.0f;
  bool radiusVisible = false;
  std::unique_ptr<POILabel> radiusLabel;
  Vector2<float> linePositions[2];
  Vector2<float> lineTexCoords[2];
};

}  // namespace qel
