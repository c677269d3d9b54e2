// The job record with which a tile request has the streamed bytes of one vector tile
// parsed (and its polygons triangulated) on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/Tile/TileID.h"

namespace qel {

class VectorTileData;

class TriangulationRequest {
 public:
  enum Status : int32_t { kNotFailed = 0, kFailed = 1, kCancelled = 2 };

  TriangulationRequest(int32_t layerId, const TileID& tileId, std::shared_ptr<std::vector<uint8_t>> bytes);
  virtual ~TriangulationRequest();
  TriangulationRequest(const TriangulationRequest&) = delete;
  TriangulationRequest& operator=(const TriangulationRequest&) = delete;

  int32_t layerId() const { return layerId_; }
  const TileID* tileId() const { return &tileId_; }
  // The raw bytes, null when there are none.
  std::vector<uint8_t>* bytes() const { return bytes_.get(); }
  int32_t status() const { return status_; }
  std::shared_ptr<VectorTileData> result() const { return result_; }
  bool isCancelled() const { return cancelled_.load(); }

  void setStatus(int32_t status) { status_ = status; }
  void setResult(std::shared_ptr<VectorTileData> result) { result_ = std::move(result); }
  void cancel() { cancelled_.store(true); }

 private:
  int32_t layerId_;
  TileID tileId_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  std::shared_ptr<VectorTileData> result_;
  int32_t status_ = kNotFailed;
  std::atomic<bool> cancelled_{false};
};

}  // namespace qel
