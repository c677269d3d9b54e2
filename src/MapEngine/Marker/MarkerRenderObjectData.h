// The render-thread mirror of one marker: created by the marker on the GL
// thread, brought up to date from it during the frame's hand-over, then
// prepared and drawn by the marker renderer. A render object owns every GL
// object and every image-cache reference it takes (MarkerImageHold), and
// gives them back itself.
#pragma once

#include <cstdint>

#include "MapEngine/Util/ScreenBounds.h"

namespace qel {

class Marker;
class ViewContext;

class MarkerRenderObjectData {
 public:
  MarkerRenderObjectData() = default;
  virtual ~MarkerRenderObjectData() = default;
  MarkerRenderObjectData(const MarkerRenderObjectData&) = delete;
  MarkerRenderObjectData& operator=(const MarkerRenderObjectData&) = delete;

  // Frees every GL object so that the next synchronize rebuilds it.
  virtual void releaseGL() {}
  virtual bool isPending() { return false; }
  virtual void draw(ViewContext* /*view*/) {}
  virtual void prepare(ViewContext* /*view*/, int32_t /*frameInfo*/) {}
  // Copies the marker's state (the caller holds the manager mutex).
  virtual void synchronize(Marker& marker);
  virtual bool isPointed() const { return false; }
  // Asks for the memory that synchronising a change reads beyond this object.
  virtual void prefetchSync() const {}
  // The drawn marker's box in screen pixels; (-1, 0, 0, -1) when none.
  virtual ScreenBounds getScreenRect() const { return noScreenRect(); }

  static ScreenBounds noScreenRect() { return ScreenBounds{-1.0f, 0.0f, 0.0f, -1.0f}; }

  int32_t getKind() const { return kind; }
  int32_t getRenderOrder() const { return renderOrder; }
  bool isTouchable() const { return touchable; }
  bool isVisible() const { return visible; }
  uint8_t getMinViewLevel() const { return minViewLevel; }
  uint8_t getMaxViewLevel() const { return maxViewLevel; }

 private:
  int32_t kind = 0;
  int32_t renderOrder = 7;
  uint8_t minViewLevel = 0;
  uint8_t maxViewLevel = 0;
  bool visible = false;
  bool touchable = false;
};

}  // namespace qel
