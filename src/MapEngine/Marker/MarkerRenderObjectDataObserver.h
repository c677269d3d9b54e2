// Told by a render object when data it computed in the background is ready,
// possibly from a worker thread.
#pragma once

namespace qel {

class MarkerRenderObjectDataObserver {
 public:
  virtual ~MarkerRenderObjectDataObserver() = default;
  virtual void onRenderDataChanged() = 0;
};

}  // namespace qel
