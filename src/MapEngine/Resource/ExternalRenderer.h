// Base of the renderers a view plugs into its layer manager. The layer
// manager calls draw once per phase of a frame.
#pragma once

namespace qel {

class ExternalRenderer {
 public:
  // Draw phases of the frame's external-renderer hooks.
  enum Phase : int {
    BEFORE_2D = 0,
    AFTER_2D = 1,
    BEFORE_3D = 2,
    AFTER_3D = 3,
    BEFORE_POI = 4,
    AFTER_POI = 5,
    BEFORE_POINT_MARKER = 6,
    POINT_MARKER = 7,
    AFTER_POINT_MARKER = 8,
  };

  virtual ~ExternalRenderer() = default;

  // The layer manager took the renderer into its list (GL thread).
  virtual void install() {}
  // The layer manager is torn down.
  virtual void release() {}
  virtual void resize(int /*width*/, int /*height*/) {}
  virtual void draw(int /*phase*/, int /*extra*/) {}
  // A tap, first with mode 0 before the popups, then mode 1 before the POIs;
  // true takes the tap.
  virtual bool pick(int /*tapKind*/, int /*mode*/, float /*x*/, float /*y*/) { return false; }
  // Every frame, with the view's density scale.
  virtual void setDensity(float /*densityScale*/) {}
  // Every frame before the layers update; the result is not read.
  virtual bool update() { return false; }
};

}  // namespace qel
