// What a change of a view's settings costs, told by the view's render state
// to the engine that owns it.
#pragma once

namespace qel {

enum class RenderStateChange {
  Redraw,
  ReloadLayers,
  RebuildGL,
  SwitchStyle,
  // The render state holds a new dpi for the view context.
  DensityDpi,
};

class RenderStateSink {
 public:
  virtual ~RenderStateSink() = default;
  virtual void renderStateChanged(RenderStateChange change) = 0;
};

}  // namespace qel
