// A point marker: an application icon, a text label or both at one world
// point, laid out and drawn like a map POI.
#pragma once

#include <memory>
#include <string>

#include "MapEngine/Marker/MarkerPointOptions.h"
#include "MapEngine/Marker/MarkerStyleCache.h"
#include "MapEngine/Marker/PointedMarker.h"
#include "qel/Color.h"

namespace qel {

struct STYLE_INFO;

class MarkerPoint : public PointedMarker {
 public:
  MarkerPoint(MarkerManager* manager, std::unique_ptr<MarkerPointOptions> options);
  // Copies the options.
  MarkerPoint(MarkerManager* manager, const MarkerPointOptions& options);

  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;
  void onPicked(const Vector2<double>& worldPoint, uint16_t screenX, uint16_t screenY) override;

  // Label setters: a change rebuilds the POI object.
  void setText(const std::string& value);
  void setFillColor(const Color<unsigned char>& value);
  void setStrokeColor(const Color<unsigned char>& value);
  void setStrokeWidth(float value);
  void setFontSize(float value);
  void setRenderType(int32_t value);

  const MarkerPointOptions& pointOptions() const { return optionsAs<MarkerPointOptions>(); }
};

// The four overlap switches of a point marker's label style, from its
// overlap test and its overlap-allow option.
void applyOverlapSwitches(STYLE_INFO& style, bool overlapTestEnabled, int32_t overlapAllowOption);

class MarkerPointRenderObjectData : public PointedMarkerRenderObjectData {
 public:
  using PointedMarkerRenderObjectData::PointedMarkerRenderObjectData;

 protected:
  std::unique_ptr<POIObjectData> createPoiObject(PointedMarker& marker) override;
  void updatePoiObject(PointedMarker& marker, POIObjectData& object) override;
  void movePoiObject(PointedMarker& marker, POIObjectData& object) override;

 private:
  // Gives the object the style of `key` (shared by the markers with equal inputs).
  void applyStyle(PointedMarker& marker, POIObjectData& object, MarkerStyleCache::Key key, float d);

  // The style last given to the POI object, the density its key was scaled
  // by and the grade given with it (read by every move), and the key.
  const STYLE_INFO* keyedStyle = nullptr;
  float keyedDensity = 0.0f;
  int32_t keyedGrade = 0;
  MarkerStyleCache::Key styleKey;
  // The scale the label's text was last set for (rendered at).
  float textSetAtScale = 0.0f;
};

}  // namespace qel
