// One stroked polyline drawn with a pattern texture: a core colour, an
// outline on both sides and optionally dash runs or a pattern image. Owned by
// line markers (one each) and built in bulk by the dashed-road stack, which
// hands the geometry on to DashLineVertexData. Patterned lines are clipped
// to the visible rectangle whenever it changes; each visible run becomes a
// draw batch that carries its own pattern phase, so a line that leaves and
// re-enters the view keeps its dashes in place. GL thread only (geometry may
// be built anywhere before the first prepare).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/LineStyle.h"
#include "MapEngine/ServiceLayer/ObjectData.h"
#include "MapEngine/Util/ArrayView.h"
#include "qel/Vector2.h"

namespace qel {

class Surface;

// One triangle strip of a line: texture coordinates are (side, distance
// minus startDistance), the phase being restored by the draw's correction.
struct LineDrawBatch {
  std::vector<Vector2<float>> positions;
  std::vector<Vector2<float>> extrusions;
  std::vector<Vector2<float>> texCoords;
  double startDistance = 0.0;
};

// The pattern texture of a style: one column per pixel across the stroke
// (outline, core, outline) and one row per pixel along the dash runs, rows
// listed last run first. Null when the image would have no column.
std::shared_ptr<Surface> makeLinePatternImage(const LineStyle& style, float scale);

class LineObjectData : public ObjectData {
 public:
  explicit LineObjectData(std::shared_ptr<LineStyle> style);
  // Deletes the texture too: an owner may drop the line without releaseGL.
  ~LineObjectData() override;

  void setLineStyle(std::shared_ptr<LineStyle> newStyle) { style = std::move(newStyle); }
  const std::shared_ptr<LineStyle>& getLineStyle() const { return style; }
  // World bounds of the whole line (minX, maxX, maxY, minY).
  void setBounds(const ObjectBounds& worldBounds) { lineBounds = worldBounds; }
  // Points relative to origin (set origin to the first world point first).
  // Returns whether the line can be drawn.
  bool buildGeometry(ArrayView<Vector2<float>> points);
  std::shared_ptr<Surface> makePatternImage(float scale) const;
  // Stores the pattern and drops the old texture, so prepare uploads anew.
  void setPatternImage(std::shared_ptr<Surface> image);

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view) override;

  bool isPatterned() const { return style && style->isPatterned(); }
  // Clips the line against lastViewRect (world) into batches.
  void rebuildVisibleBatches();

  std::vector<Vector2<float>> positions;     // strip vertices relative to origin
  std::vector<Vector2<float>> extrusions;    // per-vertex offset direction
  std::vector<Vector2<float>> texCoordsF;    // float copy of texCoords (patterned lines)
  std::vector<Vector2<double>> texCoords;    // (side 0 or 1, distance from the first point)
  std::vector<int32_t> pointStarts;          // first vertex of each distinct distance
  std::vector<LineDrawBatch> batches;
  std::shared_ptr<LineStyle> style;
  std::shared_ptr<Surface> patternImage;
  uint32_t texture = 0;
  ObjectBounds lineBounds;
  bool built = false;
  ObjectBounds lastViewRect;
  Vector2<double> origin{0.0, 0.0};
};

}  // namespace qel
