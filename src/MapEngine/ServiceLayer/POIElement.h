// The shared base of the two screen elements of a POI (icon and text label):
// world position, fade, rotation and alignment rules, the quad vertices with
// their texel coordinates and the screen box used for collisions. GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "MapEngine/Util/ScreenBounds.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class POIObjectData;
class ViewContext;
class ViewRenderState;
struct EngineContextHolder;
struct STYLE_INFO;

using TexelPair = std::pair<uint16_t, uint16_t>;

class POIElement {
 public:
  // Milliseconds of a full fade in or out.
  static constexpr float kFadeDurationMs = 500.0f;

  POIElement(std::shared_ptr<EngineContextHolder> engine, POIObjectData* owner);
  virtual ~POIElement();
  POIElement(const POIElement&) = delete;
  POIElement& operator=(const POIElement&) = delete;

  virtual void show() = 0;
  virtual void prepare() {}
  virtual ScreenBounds updateBounds(ViewContext* view);
  virtual void updateFade(ViewContext* view, bool animate);
  virtual bool isReady() const = 0;
  virtual bool isVisible() const { return fade > 0.0f; }
  void setStyle(std::shared_ptr<const STYLE_INFO> style);
  // The held style is unchanged (styles are immutable once handed out): sets
  // again what setStyle takes from it, without reading its texts again.
  void restyle() {
    if (style) applyStyle();
  }
  // Touching boxes overlap; a positive margin also rejects boxes closer than it.
  virtual bool overlaps(const POIElement& other, float margin) const;
  virtual ScreenBounds getBounds() const { return bounds; }

  // Quad rotation in degrees for a camera rotation R (degrees).
  float computeRotation(float cameraRotation) const;
  // The eased fade value of the batched draws, from a 100-entry table.
  static float fadeCurveValue(float fade);
  // t with X(t) = x on the timing curve with control points (0.9, 0), (0.63, 1).
  static double solveTimingCurve(double x, double epsilon);

  MapEngineContext* engineContext() const;
  ViewRenderState* renderState() const;
  const std::shared_ptr<const STYLE_INFO>& getStyle() const { return style; }
  bool hasVertices() const { return !vertices.empty(); }

  Vector2<double> position{0.0, 0.0};
  uint8_t perspectiveScaled = 1;
  uint8_t fadingOut = 0;
  float fade = 1.0f;
  float angle = 0.0f;
  float opacity = 1.0f;
  float scale = 1.0f;
  std::shared_ptr<const STYLE_INFO> style;
  POIObjectData* owner;
  uint8_t pitchOnMap = 0;
  uint8_t rotateWithMap = 0;
  uint8_t keepUpright = 1;
  uint8_t dirty = 1;
  std::vector<Vector2<float>> vertices;
  std::vector<TexelPair> texCoords;
  ScreenBounds bounds;
  std::shared_ptr<EngineContextHolder> engine;

 private:
  // The style's alignment texts, read once per style.
  uint8_t styleMapPitch = 0;
  uint8_t styleMapRotation = 0;

 protected:
  // What the element takes from its non-null style.
  virtual void applyStyle();
  void notifyOwner();
  // Origin and scale of the quad: camera-local world units in map mode,
  // screen pixels otherwise (base scale s, tilt-adjusted when asked).
  Vector2<float> quadOrigin(ViewContext* view, float screenScale, float* outScale) const;
};

// Overlap of two screen boxes with a margin (touching counts).
inline bool boxesOverlap(const ScreenBounds& a, const ScreenBounds& b, float margin) {
  const float dy = (a.maxY < b.maxY ? a.maxY : b.maxY) - (a.minY > b.minY ? a.minY : b.minY);
  const float dx = (a.maxX < b.maxX ? a.maxX : b.maxX) - (a.minX > b.minX ? a.minX : b.minX);
  return dy >= -margin && dx >= -margin;
}

}  // namespace qel
