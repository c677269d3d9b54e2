// Receiver of redraw requests; callable from any thread.
#pragma once

namespace qel {

class RendererObserver {
 public:
  virtual ~RendererObserver() = default;
  virtual void requestRender() = 0;
};

}  // namespace qel
