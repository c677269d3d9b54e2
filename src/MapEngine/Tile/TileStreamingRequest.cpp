/*
 * Stores a tile request's result code or bytes under a mutex, then calls the subclass hook, which
 * can read them back through the getters.
 */
#include "MapEngine/Tile/TileStreamingRequest.h"

#include <algorithm>

namespace qel {

bool isTransientTileError(int32_t code) {
  return code == kTileErrorConnection || code == kTileErrorTimeout || code == kTileErrorServer ||
         code == kTileErrorEmpty;
}

TileStreamingRequest::TileStreamingRequest(uint32_t layerId, const TileID& tile, int32_t sourceMode, bool compressed)
    : layerId_(layerId), tile_(tile), sourceMode_(sourceMode), compressed_(compressed) {}

TileStreamingRequest::~TileStreamingRequest() = default;

bool TileStreamingRequest::shouldRetry(int32_t code, uint32_t* delayMs) {
  if (sourceMode_ == kTileDBOfflineOnly || !isTransientTileError(code)) return false;
  // Stops at 65535, as a wrap to 0 would start the backoff over.
  if (retryCount_ < UINT16_MAX) ++retryCount_;
  // The first retry waits 5000 + 200 = 5200 ms; from the fifteenth on it is 8000 ms.
  const uint32_t backoff = std::min<uint32_t>(200u * retryCount_, 3000u);
  if (delayMs) *delayMs = 5000u + backoff;
  return true;
}

int32_t TileStreamingRequest::getResultCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resultCode_;
}

std::shared_ptr<TileBytes> TileStreamingRequest::getData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

void TileStreamingRequest::setResult(int32_t code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    resultCode_ = code;
  }
  // Called with the lock released: the mutex is not recursive, so a hook that calls
  // getResultCode() would deadlock.
  onFinished(code);
}

void TileStreamingRequest::setData(std::shared_ptr<TileBytes> data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    data_ = std::move(data);
  }
  onData();
}

}  // namespace qel
