// The host's frame scheduler: asks its GL thread for one more frame. Must be
// cheap and callable from any thread.
#pragma once

namespace qel {

class MapRendererClient {
 public:
  virtual ~MapRendererClient() = default;
  virtual void requestRender() = 0;
};

}  // namespace qel
