// Told when a tile request of a layer ends, to ask for a new frame.
#pragma once

namespace qel {

class TileSourceObserver {
 public:
  virtual ~TileSourceObserver() = default;
  virtual void onRequestFailed() = 0;
  virtual void onRequestDone() = 0;
};

}  // namespace qel
