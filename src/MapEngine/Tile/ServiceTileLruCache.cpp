/*
 * Keeps recently used parsed tiles in a list ordered by use, with a hash index of iterators into
 * it. A hit moves to the front, and an insertion beyond capacity drops the entry at the back. List
 * and index change together under one mutex, so each iterator in the index stays valid.
 */
#include "MapEngine/Tile/ServiceTileLruCache.h"

#include "MapEngine/Tile/TileData.h"

namespace qel {

size_t ServiceTileKeyHash::operator()(const ServiceTileKey& k) const noexcept {
  uint64_t h = std::hash<std::string>()(k.identifier);
  // Layer 5 with x 3 and layer 3 with x 5 both add 8 here, so such keys can collide and are told
  // apart by key comparison.
  h = ((h + k.tile.level) * 31u + (uint64_t(k.layerId) + k.tile.x)) * 31u + k.tile.y + 1012894u;
  h ^= std::hash<std::string>()(k.layerVersion) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return static_cast<size_t>(h);
}

ServiceTileLruCache::ServiceTileLruCache() { index_.max_load_factor(1.0f); }

std::shared_ptr<TileData> ServiceTileLruCache::get(const ServiceTileKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterator in the index stays correct.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->second;
}

void ServiceTileLruCache::put(const ServiceTileKey& key, std::shared_ptr<TileData> value) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_.erase(it->second);
    index_.erase(it);
  }
  entries_.emplace_front(key, std::move(value));
  index_[key] = entries_.begin();
  if (entries_.size() > kCapacity) {
    // The index entry goes first, since its key is read from the list node about to be removed.
    index_.erase(entries_.back().first);
    entries_.pop_back();
  }
}

void ServiceTileLruCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  index_.clear();
  entries_.clear();
}

size_t ServiceTileLruCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

ServiceTileLruCache& getServiceTileLruCache() {
  // Never destroyed: tile workers may still put into it while the exit handlers run.
  static ServiceTileLruCache& cache = *new ServiceTileLruCache();
  return cache;
}

}  // namespace qel
