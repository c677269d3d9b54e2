// The request a layer's tile record drives: start, poll, cancel, take the result.
#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class ServiceLayerTileData;

// tileRequestState
enum TileRequestState : int32_t {
  kTileRequestIdle = 0,
  kTileRequestStreaming = 1,
  kTileRequestParsing = 2,
  kTileRequestBuilding = 3,
  kTileRequestDone = 4,
  kTileRequestFailed = 5,
};

class ServiceLayerTileReqBase {
 public:
  virtual ~ServiceLayerTileReqBase() = default;
  virtual void start() = 0;
  virtual void cancel() = 0;
  virtual int32_t state() = 0;
  virtual bool isDone() { return state() == kTileRequestDone; }
  virtual bool isFailed() { return state() == kTileRequestFailed; }
  virtual std::shared_ptr<ServiceLayerTileData> takeResult() = 0;
};

}  // namespace qel
