/*
 * Clears and counts under the mutex getOrResolve() takes; index_ goes first because its iterators
 * point into order_.
 */
#include "MapEngine/MapViewEngine/FeatureStyleCache.h"

namespace qel {

void FeatureStyleCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  index_.clear();
  order_.clear();
}

size_t FeatureStyleCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

}  // namespace qel
