// A polygon marker: a ring of world points filled with one colour (even-odd
// rule, so a ring that runs round an inner ring leaves it open) and outlined
// by a line loop of a width in density-independent pixels.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "MapEngine/Marker/Marker.h"
#include "qel/Color.h"

namespace qel {

class PolygonObjectData;

class MarkerPolygonOptions : public MarkerOptions {
 public:
  std::vector<Vector2<double>> points;
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;
};

class MarkerPolygon : public Marker {
 public:
  // The polygon object counts its points and indices in 16 bits.
  static constexpr size_t kMaxPoints = 65535;

  // A ring over kMaxPoints is logged and the marker starts without points.
  MarkerPolygon(MarkerManager* manager, std::unique_ptr<MarkerPolygonOptions> options);

  // Even-odd crossing test over the closed ring, without tolerance.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  // False (logged, nothing changed) for a ring over kMaxPoints points.
  bool setPoints(std::vector<Vector2<double>> points);
  void setFillColor(const Color<unsigned char>& value);
  void setStrokeColor(const Color<unsigned char>& value);
  void setStrokeWidth(float value);

  const MarkerPolygonOptions& polygonOptions() const { return optionsAs<MarkerPolygonOptions>(); }
  // The polygon object must be built again.
  bool rebuildObject = false;

 private:
  void updateBounds();
};

class MarkerPolygonRenderObject : public MarkerRenderObjectData {
 public:
  explicit MarkerPolygonRenderObject(MapEngineContext* engineContext);
  // The polygon object is to be released by releaseGL first; a leftover one is reported.
  ~MarkerPolygonRenderObject() override;

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void synchronize(Marker& marker) override;

  PolygonObjectData* getPolygon() const { return polygon.get(); }

 private:
  MapEngineContext* engineContext;
  std::unique_ptr<PolygonObjectData> polygon;
};

}  // namespace qel
