// A disc of a mask marker: a centre in world metres, a radius in metres on
// the ground, and a plain or radial-gradient fill of up to four stops. The
// disc is both the item's stencil area and its fill.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "MapEngine/Marker/MarkerMask.h"
#include "qel/Vector2.h"

namespace qel {

class CircleMaskItem : public MaskItem {
 public:
  CircleMaskItem(MarkerMask* owner, std::unique_ptr<QELMaskCircleOptions> options);

  std::unique_ptr<MaskRenderObject> createRenderObject(MarkerRenderObjectDataObserver* observer) override;

  void setPosition(const Vector2<double>& center);
  void setRadius(float radius);
  void setFillColor(const Color<unsigned char>& color);
  // Always asks for a frame; an empty list goes back to the fill colour.
  void setFillGradient(std::vector<QELGradientStop> gradient);

  const QELMaskCircleOptions& circleOptions() const { return optionsAs<QELMaskCircleOptions>(); }
};

class CircleMaskRenderObject : public MaskRenderObject {
 public:
  void synchronize(MaskItem& item) override;
  void releaseGL() override {}
  void update(ViewContext*, int32_t) override {}
  bool isReady() override { return radius > 0.0f; }
  void prepareDraw(ViewContext*) override {}
  void drawStencil(ViewContext* view) override { drawDisc(view); }
  void drawFill(ViewContext* view) override { drawDisc(view); }
  void drawStroke(ViewContext*) override {}

  // The disc's square as a four-vertex strip around the centre.
  const std::array<Vector2<float>, 4>& getVertices() const { return vertices; }
  const std::array<std::array<float, 4>, 4>& getColors() const { return colors; }
  const std::array<float, 4>& getStops() const { return stops; }

 private:
  void drawDisc(ViewContext* view);

  double center[2] = {0.0, 0.0};
  float radius = 0.0f;
  std::array<Vector2<float>, 4> vertices{};
  std::array<std::array<float, 4>, 4> colors{};
  std::array<float, 4> stops{1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace qel
