// The render-thread side of one item of a mask marker, drawn by the mask's
// render group in its stencil passes.
#pragma once

#include <cstdint>

namespace qel {

class MaskItem;
class ViewContext;

class MaskRenderObject {
 public:
  virtual ~MaskRenderObject() = default;
  // Copies the item's options (the manager mutex is held).
  virtual void synchronize(MaskItem& item) = 0;
  // Drops GL objects and whatever must be rebuilt after a GL context loss.
  virtual void releaseGL() = 0;
  virtual void update(ViewContext* view, int32_t frameInfo) = 0;
  // An item that is not ready takes no stencil value this frame.
  virtual bool isReady() = 0;
  virtual void prepareDraw(ViewContext* view) = 0;
  // Rasterises exactly the item's area; colour writes are off.
  virtual void drawStencil(ViewContext* view) = 0;
  // Inside and outline decoration; the stencil limits both to the item's area.
  virtual void drawFill(ViewContext* view) = 0;
  virtual void drawStroke(ViewContext* view) = 0;
};

}  // namespace qel
