// A wish for the bytes of one tile of one layer, handed to the tile streaming
// manager; subclasses receive the outcome on the streaming thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MapEngine/Tile/TileID.h"
#include "qel/TileDBMode.h"

namespace qel {

// Result codes of a tile request (0: success).
enum TileError : int32_t {
  kTileErrorConnection = 1,
  kTileErrorAbsent = 2,
  kTileErrorTimeout = 3,
  kTileErrorRedirect = 4,
  kTileErrorServer = 5,
  kTileErrorEmpty = 6,
  kTileErrorOutOfRange = 7,
  kTileErrorCancelled = 8,
  kTileErrorOther = 1000,
};

// Codes worth another attempt after a delay.
bool isTransientTileError(int32_t code);

using TileBytes = std::vector<uint8_t>;

class TileStreamingRequest {
 public:
  TileStreamingRequest(uint32_t layerId, const TileID& tile, int32_t sourceMode, bool compressed);
  virtual ~TileStreamingRequest();
  TileStreamingRequest(const TileStreamingRequest&) = delete;
  TileStreamingRequest& operator=(const TileStreamingRequest&) = delete;

  // False when the code is final; otherwise the delay before the next attempt.
  virtual bool shouldRetry(int32_t code, uint32_t* delayMs);
  virtual void onFinished(int32_t code) = 0;
  virtual void onData() = 0;

  uint32_t getLayerId() const { return layerId_; }
  const TileID& getTileId() const { return tile_; }
  int32_t getSourceMode() const { return sourceMode_; }
  bool isCompressed() const { return compressed_; }
  int32_t getResultCode() const;
  std::shared_ptr<TileBytes> getData() const;
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  uint16_t getRetryCount() const { return retryCount_; }

  // Store, then tell the subclass.
  void setResult(int32_t code);
  void setData(std::shared_ptr<TileBytes> data);

 private:
  const uint32_t layerId_;
  const TileID tile_;
  const int32_t sourceMode_;
  const bool compressed_;
  mutable std::mutex mutex_;
  std::shared_ptr<TileBytes> data_;
  int32_t resultCode_ = 0;
  std::atomic<bool> cancelled_{false};
  uint16_t retryCount_ = 0;
};

}  // namespace qel
