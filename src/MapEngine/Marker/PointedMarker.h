// Markers drawn at one world point as an icon and, for some kinds, a text
// label, through the same POI object as the map's POIs: the shared options,
// change flags and setters, and the render object that owns the POI object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImageHold.h"
#include "MapEngine/Marker/MarkerOptions.h"
#include "MapEngine/Marker/MarkerRenderObjectData.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class MarkerImageCache;
class POIObjectData;
class ScreenBoxGrid;
struct MarkerImage;

// The values that each synchronisation reads come first, in the options'
// first cache lines; names, images and the tap handler follow.
class PointedMarkerOptions : public MarkerOptions {
 public:
  Vector2<double> position{0.0, 0.0};
  int32_t renderType = 0;  // point: 0 icon, 1 text, 2 both
  bool useStyleIcon = false;
  bool animationEnabled = true;
  bool perspectiveEnabled = false;
  bool coverPoi = false;
  Vector2<float> iconSize{0.0f, 0.0f};
  Vector2<float> iconAnchor{0.0f, 0.0f};
  Vector2<float> textOffset{0.0f, 0.0f};
  float rotation = 0.0f;
  int32_t overlapAllowOption = 0;
  int32_t grade = 0;
  float scale = 1.0f;
  bool blockIconScale = true;
  bool blockLabelScale = false;
  std::string iconCode;
  std::string iconName;
  std::shared_ptr<MarkerImage> image;
  // Replaces the default tap report when set: the marker id and its POI
  // object; the result (handled) is the handler's own business.
  using TapHandler = std::function<bool(uint32_t markerId, POIObjectData* object)>;
  TapHandler onPick;
  std::string reuseIdentifier;
};

class PointedMarker : public Marker {
 public:
  PointedMarker(MarkerManager* manager, std::unique_ptr<PointedMarkerOptions> options, int32_t kind = kPoint);

  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  // The marker's point inside the rectangle, borders included.
  bool intersects(const MarkerBounds& rect) const override;

  void setPosition(double x, double y);
  void setIconSize(float w, float h);
  void setIconAnchor(float x, float y);
  void setTextOffset(float x, float y);
  virtual void setRotation(float value);
  void setAnimationEnabled(bool value);
  void setOverlapTestEnabled(bool value);
  void setOverlapAllowOption(int32_t value);
  void setPerspectiveEnabled(bool value);
  void setScale(float value);
  void setCoverPoi(bool value);
  void setGrade(int32_t value);
  void setBlockIconScale(bool value);
  void setBlockLabelScale(bool value);
  // Always counts as a change: the icon is pushed and uploaded again.
  void setReuseIdentifierAndImage(const std::string& identifier, std::shared_ptr<MarkerImage> image);

  const PointedMarkerOptions& pointedOptions() const { return optionsAs<PointedMarkerOptions>(); }
  POIObjectData* getPoiObject() const;

  // Change flags consumed by the render object's synchronisation; `moved`
  // alone means that only the position changed.
  bool recreatePoi = false;
  bool needsUpdate = false;
  bool imageChanged = false;
  bool moved = false;
  Vector2<double> position{0.0, 0.0};

 protected:
  // Stores value when it differs, raises the flag (if any) and notifies.
  template <typename T>
  void setField(T& field, const T& value, bool* flag) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (field == value) return;
    field = value;
    if (flag) *flag = true;
    notifyChanged();
  }
  PointedMarkerOptions& pointed() { return optionsAs<PointedMarkerOptions>(); }
};

class PointedMarkerRenderObjectData : public MarkerRenderObjectData {
 public:
  explicit PointedMarkerRenderObjectData(MapEngineContext* engineContext);
  ~PointedMarkerRenderObjectData() override;

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void synchronize(Marker& marker) override;
  bool isPointed() const override { return true; }
  void prefetchSync() const override;
  ScreenBounds getScreenRect() const override;
  // The anchor in use; a popup chooses among its placements here, against
  // the screen rectangles of the markers placed before it.
  virtual Vector2<float> getIconAnchor(ViewContext* view, ScreenBoxGrid& taken);

  POIObjectData* getPoiObject() const { return poiObject.get(); }
  bool getCoverPoi() const { return coverPoi; }
  bool getOverlapTestEnabled() const { return overlapTestEnabled; }
  float getGrade() const { return grade; }
  bool getBlockLabelScale() const { return blockLabelScale; }
  bool getBlockIconScale() const { return blockIconScale; }
  const std::string& getReuseIdentifier() const { return imageHold.id(); }

 protected:
  virtual std::unique_ptr<POIObjectData> createPoiObject(PointedMarker& marker) = 0;
  virtual void updatePoiObject(PointedMarker& marker, POIObjectData& object) = 0;
  // Only the marker's position changed since the last update.
  virtual void movePoiObject(PointedMarker& marker, POIObjectData& object) { updatePoiObject(marker, object); }
  virtual void addImageToTextureBook(PointedMarker& marker);

  MarkerImageCache* imageCache() const;
  float densityScale() const;
  // A POI object that shares the engine-context cell of the marker's manager.
  std::unique_ptr<POIObjectData> newPoiObject(PointedMarker& marker, uint32_t elementMode) const;
  // Gives back what the POI object holds of the texture book, then the object.
  void destroyPoiObject();

  MapEngineContext* engineContext;
  std::unique_ptr<POIObjectData> poiObject;
  // The POI object's elements hold what their style gives them: nothing set
  // them otherwise since the style was last applied.
  bool elementsStyled = false;

 private:
  bool coverPoi = false;
  bool overlapTestEnabled = false;
  float grade = 0.0f;
  bool blockLabelScale = false;
  bool blockIconScale = false;
  bool identifierTaken = false;
  MarkerImageHold imageHold;
};

}  // namespace qel
