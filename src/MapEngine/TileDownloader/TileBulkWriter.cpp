/*
 * Collects replies in one queue per layer and stores a queue in one go once it is full or flush is
 * called. write takes a reference on each request, since the records point into its body, and
 * writeLayer, discardLayer or the destructor gives it back once. A failed write loses its batch;
 * nothing is queued again.
 */
#include "MapEngine/TileDownloader/TileBulkWriter.h"

#include <vector>

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/TileDownloader/TileRequestHandle.h"
#include "base/Log.h"

namespace qel {

TileBulkWriter::TileBulkWriter(int32_t batchCount) : batchCount_(batchCount) {}

// Releases without writing, so flush must come first if the replies are to be kept.
TileBulkWriter::~TileBulkWriter() {
  for (auto& entry : pending_)
    for (TileRequestHandle* r : entry.second) r->release();
}

bool TileBulkWriter::write(TileRequestHandle* request) {
  if (!request) return true;
  const uint32_t layer = request->item().layerId;
  auto& queue = pending_[layer];
  uint64_t& bytes = pendingBytes_[layer];
  bytes += request->body().size();
  request->addRef();
  queue.push_back(request);
  // With a batch count of 50, replies of 30000 bytes go out at the 35th, as 1050000 bytes pass
  // kMaxPendingBytes.
  if (static_cast<int64_t>(queue.size()) == batchCount_ || bytes >= kMaxPendingBytes) return writeLayer(layer);
  return true;
}

bool TileBulkWriter::writeLayer(uint32_t layerId) {
  auto it = pending_.find(layerId);
  std::deque<TileRequestHandle*> drained;
  if (it != pending_.end()) drained.swap(it->second);
  std::vector<TileBulkRecord> records;
  records.reserve(drained.size());
  for (TileRequestHandle* r : drained) {
    if (r->httpStatus == 200) {
      records.push_back({r->item().tile, r->body().data(), r->body().size(), r->fileTime > 0 ? r->fileTime : 0});
    } else if (r->httpStatus == 304) {
      // A 304 reply brings no body, so the record carries no data.
      records.push_back({r->item().tile, nullptr, 0, 0});
    }
  }
  TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance();
  TileDiskCache* cache = dc ? dc->findDatabase(layerId) : nullptr;
  // A download waits for the check of the cache file rather than lose its tiles.
  const bool ok = cache && cache->ensureOpen() && cache->insertBulk(records);
  // pending_ keeps the emptied queue, because flush may be looping over that map.
  pendingBytes_.erase(layerId);
  // The records point into the bodies: release only after the write.
  for (TileRequestHandle* r : drained) r->release();
  return ok;
}

void TileBulkWriter::discardLayer(uint32_t layerId) {
  auto it = pending_.find(layerId);
  if (it == pending_.end()) return;
  for (TileRequestHandle* r : it->second) r->release();
  it->second.clear();
  pendingBytes_.erase(layerId);
}

bool TileBulkWriter::flush() {
  bool any = false;
  for (const auto& entry : pending_) any = any || !entry.second.empty();
  if (!any) {
    pending_.clear();
    pendingBytes_.clear();
    return true;
  }
  bool ok = true;
  for (auto& entry : pending_) {
    if (entry.second.empty()) continue;
    // After one failed layer the rest are dropped unwritten.
    if (ok)
      ok = writeLayer(entry.first);
    else
      discardLayer(entry.first);
  }
  pending_.clear();
  pendingBytes_.clear();
  if (!ok) return false;
  TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance();
  // The tiles are stored by now, yet false makes a running download end as failed.
  if (dc && dc->isOverLimit()) {
    logError("TileBulkWriter", "disk cache is full!");
    return false;
  }
  return true;
}

}  // namespace qel
