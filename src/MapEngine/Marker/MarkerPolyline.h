// A polyline marker: an open line through map points with a core colour, an
// outline colour and widths in density-independent pixels, optionally dashed
// by four run lengths or textured with an application image. It draws through
// one LineObjectData owned by its render object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImageHold.h"
#include "qel/Color.h"

namespace qel {

class LineObjectData;
class Surface;
struct LineStyle;
struct MarkerImage;

class MarkerPolylineOptions : public MarkerOptions {
 public:
  std::vector<Vector2<double>> points;  // world coordinates
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;  // outline, density-independent pixels
  float lineWidth = 1.0f;    // core, density-independent pixels
  // Alternating on- and off-run lengths in density-independent pixels; all
  // zero draws a solid line.
  std::array<uint8_t, 4> dashStyle{0, 0, 0, 0};
  std::shared_ptr<MarkerImage> image;  // pattern image, drawn along the line
  std::string reuseIdentifier;         // the image's key in the marker image cache
};

class MarkerPolyline : public Marker {
 public:
  MarkerPolyline(MarkerManager* manager, std::unique_ptr<MarkerPolylineOptions> options);

  // A tap within 12 density-independent pixels of the line.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  void setPoints(std::vector<Vector2<double>> points);
  void setFillColor(const Color<unsigned char>& value);
  void setStrokeColor(const Color<unsigned char>& value);
  void setStrokeWidth(float value);
  void setLineWidth(float value);
  void setLineDashStyle(const std::array<uint8_t, 4>& value);
  void setReuseIdentifierAndImage(const std::string& identifier, std::shared_ptr<MarkerImage> image);

  const MarkerPolylineOptions& polylineOptions() const { return optionsAs<MarkerPolylineOptions>(); }

  // What the next synchronisation rebuilds (all set at first).
  bool rebuildObject = true;  // the line object itself
  bool styleDirty = true;     // its style and pattern
  bool pointsDirty = true;    // its geometry

  static bool isDashed(const std::array<uint8_t, 4>& dashes);
  // Whether the points (x, y) of a square of half side h around p touch the
  // polyline: the square lies on both sides of some segment whose box it meets.
  static bool squareTouchesLine(const std::vector<Vector2<double>>& points, const Vector2<double>& p, double h);

 private:
  void updateBounds();
  template <typename T>
  void setStyleField(T& field, const T& value);
};

class MarkerPolylineRenderObject : public MarkerRenderObjectData {
 public:
  explicit MarkerPolylineRenderObject(MapEngineContext* engineContext);
  ~MarkerPolylineRenderObject() override;

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void synchronize(Marker& marker) override;

  LineObjectData* getLine() const { return line.get(); }
  const std::string& getReuseIdentifier() const { return imageHold.id(); }

  // A texture source over the image's pixels (no copy; the surface keeps the
  // image alive): 32-bit images as RGBA, 24-bit ones as RGB. Null for any
  // other depth or for sizes the pixels do not hold.
  static std::shared_ptr<Surface> patternSurfaceOf(const std::shared_ptr<MarkerImage>& image);

 private:
  MapEngineContext* engineContext;
  std::unique_ptr<LineObjectData> line;
  MarkerImageHold imageHold;
};

}  // namespace qel
