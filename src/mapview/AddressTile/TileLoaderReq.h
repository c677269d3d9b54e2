// The streaming request of a public tile loader; it reaches its loader only
// through a weak reference.
#pragma once

#include <memory>

#include "MapEngine/Tile/TileStreamingRequest.h"

namespace qel {

class TileLoader;

class TileLoaderReq : public TileStreamingRequest {
 public:
  static constexpr uint16_t kMaxAttempts = 4;

  TileLoaderReq(uint32_t layerId, const TileID& tile, int32_t sourceMode, bool compressed,
                std::weak_ptr<TileLoader> loader);

  // The base rule, but at most three retries.
  bool shouldRetry(int32_t code, uint32_t* delayMs) override;
  void onFinished(int32_t code) override;
  void onData() override;

 private:
  std::weak_ptr<TileLoader> loader;
};

}  // namespace qel
