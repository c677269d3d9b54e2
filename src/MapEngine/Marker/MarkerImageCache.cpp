#include "MapEngine/Marker/MarkerImageCache.h"

namespace qel {

MarkerImageCache::MarkerImageCache(MapEngineContext* context) : engineContext(context) {}

MarkerImageCache::~MarkerImageCache() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  pending.clear();
  entries.clear();
}

size_t MarkerImageCache::size() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return entries.size();
}

void MarkerImageCache::onTextureBookCleared() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  for (const std::string& reuseId : pending) {
    auto it = entries.find(reuseId);
    if (it != entries.end() && it->second.state == kStateUploaded) it->second.state = kStateStored;
  }
  pending.clear();
}

void MarkerImageCache::setEntryState(const std::string& reuseId, int32_t state) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  entries[reuseId].state = state;
}

int32_t MarkerImageCache::getEntryState(const std::string& reuseId) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(reuseId);
  return it == entries.end() ? kStateNone : it->second.state;
}

void MarkerImageCache::addPending(const std::string& reuseId) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  pending.push_back(reuseId);
}

size_t MarkerImageCache::pendingCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return pending.size();
}

}  // namespace qel
