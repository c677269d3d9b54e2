// Forwards redraw requests to the view's renderer observer while enabled;
// the engine disables it before the view goes away.
#pragma once

#include <mutex>

#include "MapEngine/Resource/RendererObserver.h"

namespace qel {

class RendererObserverDelegate : public RendererObserver {
 public:
  explicit RendererObserverDelegate(RendererObserver* target) : observer(target) {}
  ~RendererObserverDelegate() override { setEnabled(false); }

  void requestRender() override {
    std::lock_guard<std::mutex> lock(mutex);
    if (enabled && observer != nullptr) observer->requestRender();
  }
  void setEnabled(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    enabled = on;
  }

 private:
  std::mutex mutex;
  RendererObserver* observer;
  bool enabled = true;
};

}  // namespace qel
