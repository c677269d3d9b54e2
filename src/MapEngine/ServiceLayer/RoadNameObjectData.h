// One road name: the text label of a label-only POI object whose glyphs are
// laid along a polyline path of its road instead of as one block at a point.
// Built on a tile worker, placed and drawn on the GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/PolylinePath.h"

namespace qel {

class TileGeometry;
struct TileGeoFrame;

class RoadNameObjectData : public POIObjectData {
 public:
  explicit RoadNameObjectData(std::shared_ptr<EngineContextHolder> engine);
  // A null engine context logs an assertion line and leaves the object without one.
  static std::unique_ptr<RoadNameObjectData> create(MapEngineContext* engineContext);
  ~RoadNameObjectData() override;

  void draw(ViewContext* view) override;
  void prepare(ViewContext* view) override;
  bool isUpdatable(ViewContext* view) override;
  void setStyle(std::shared_ptr<const STYLE_INFO> style) override;
  void appendBoundingBoxes(ViewContext* view, std::vector<Vector2<float>>& points, float width) override;
  void onElementChanged() override;
  void updateLayout(ViewContext* view, int flag) override;
  // The glyph bounds of the last layout (partial when it failed).
  ScreenBounds getScreenRect() const override;
  void updateFades(ViewContext* view) override;

  void buildPath(const TileGeometry& geometry, const TileGeoFrame& frame, uint32_t first, uint32_t last);
  void setPath(std::shared_ptr<PolylinePath> p) { path = std::move(p); }
  const std::shared_ptr<PolylinePath>& getPath() const { return path; }
  bool fitsPath(ViewContext* view);
  void appendToBatches(ViewContext* view, POILabel::BatchMap& texts);
  bool overlapsPOI(const POIObjectData& poi, float margin) const;
  bool overlapsRoadName(const RoadNameObjectData& other, float margin) const;
  const std::vector<ScreenBounds>& getGlyphBoxes() const;
  // Taking part in placement: not both faded out and hidden.
  bool takesPart() const { return !(label && label->fadingOut && label->fade == 0.0f); }

  int32_t roadCategory = 0;
  int32_t linkCategory = 0;
  int32_t linkFacility = 0;
  int32_t featureIndex = 0;
  std::shared_ptr<PolylinePath> path;
};

}  // namespace qel
