// Receives the outcome of a public tile load: the bytes, or a tile error code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

class TileLoaderListener {
 public:
  virtual ~TileLoaderListener() = default;
  virtual void onTileLoaded(std::shared_ptr<std::vector<uint8_t>>&& bytes) = 0;
  virtual void onTileFailed(int32_t code) = 0;
};

}  // namespace qel
