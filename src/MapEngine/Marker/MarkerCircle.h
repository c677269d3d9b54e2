// A circle marker: a filled, outlined disc of a radius in world units around
// a centre, optionally with a radius label.
#pragma once

#include <cmath>
#include <memory>

#include "MapEngine/Marker/Marker.h"
#include "qel/Color.h"

namespace qel {

class CircleObjectData;

// Whether a world point lies strictly inside a disc, as hypot(dx, dy) < radius.
inline bool insideDisc(const Vector2<double>& point, const Vector2<double>& center, double radius) {
  const double dx = point.x - center.x, dy = point.y - center.y;
  // The squared distance answers unless it lies within a relative 1e-12 of
  // the squared radius (its rounding is a few units in 1e16); hypot decides there.
  if (radius > 0.0) {
    const double d2 = dx * dx + dy * dy, r2 = radius * radius;
    if (d2 < r2 * (1.0 - 1e-12)) return true;
    if (d2 > r2 * (1.0 + 1e-12)) return false;
  }
  return std::hypot(dx, dy) < radius;
}

class MarkerCircleOptions : public MarkerOptions {
 public:
  Vector2<double> center{0.0, 0.0};
  float radius = 0.0f;
  bool visibleRadius = false;
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;
};

class MarkerCircle : public Marker {
 public:
  static constexpr int32_t kDirtyCenter = 1;
  static constexpr int32_t kDirtyRadius = 2;
  static constexpr int32_t kDirtyRadiusLabel = 4;
  static constexpr int32_t kDirtyStyle = 8;

  MarkerCircle(MarkerManager* manager, std::unique_ptr<MarkerCircleOptions> options);

  // Strictly inside the raw radius.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  bool tapDisc(Vector2<double>& center, double& radius) const override;
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  void setPosition(double x, double y);
  void setRadius(float value);
  void setVisibleRadius(bool value);
  void setFillColor(const Color<unsigned char>& value);
  void setStrokeColor(const Color<unsigned char>& value);
  void setStrokeWidth(float value);

  const MarkerCircleOptions& circleOptions() const { return optionsAs<MarkerCircleOptions>(); }
  int32_t dirtyBits = 0;

 private:
  void updateBounds();
  template <typename T>
  void setField(T& field, const T& value, int32_t bit);
};

class MarkerCircleRenderObject : public MarkerRenderObjectData {
 public:
  explicit MarkerCircleRenderObject(MapEngineContext* engineContext);
  ~MarkerCircleRenderObject() override;

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void synchronize(Marker& marker) override;

  CircleObjectData* getCircle() const { return circle.get(); }

 private:
  MapEngineContext* engineContext;
  std::unique_ptr<CircleObjectData> circle;
};

}  // namespace qel
