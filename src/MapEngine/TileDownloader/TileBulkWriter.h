// Batches bulk download replies per layer and stores each batch with one
// bulk write into the layer's tile cache.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "MapEngine/TileDownloader/TileWriter.h"

namespace qel {

class TileBulkWriter : public TileWriter {
 public:
  static constexpr uint64_t kMaxPendingBytes = 1048576;

  explicit TileBulkWriter(int32_t batchCount);
  ~TileBulkWriter() override;
  TileBulkWriter(const TileBulkWriter&) = delete;
  TileBulkWriter& operator=(const TileBulkWriter&) = delete;

  bool write(TileRequestHandle* request) override;
  bool flush() override;

 private:
  bool writeLayer(uint32_t layerId);
  void discardLayer(uint32_t layerId);

  int32_t batchCount_;
  std::map<uint32_t, std::deque<TileRequestHandle*>> pending_;
  std::map<uint32_t, uint64_t> pendingBytes_;
};

}  // namespace qel
