// Resolved feature styles shared by all stack styles of one style cache,
// bounded in size; the least used entry goes first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"

namespace qel {

struct FeatureStyleKey {
  uint32_t layerId = 0;
  uint32_t stackCode = 0;
  std::string propertyKeyText;
  bool operator==(const FeatureStyleKey& o) const {
    return layerId == o.layerId && stackCode == o.stackCode && propertyKeyText == o.propertyKeyText;
  }
};

struct FeatureStyleKeyHash {
  size_t operator()(const FeatureStyleKey& k) const {
    uint64_t h = 506447ull + static_cast<uint64_t>(k.layerId) * 961ull + static_cast<uint64_t>(k.stackCode) * 31ull +
                 static_cast<uint64_t>(std::hash<std::string>()(k.propertyKeyText));
    return static_cast<size_t>(h);
  }
};

class FeatureStyleCache {
 public:
  static constexpr uint64_t kDefaultCapacity = 500;
  explicit FeatureStyleCache(uint64_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // The cached style of the key, or the one `resolve` makes on a miss (under
  // the cache's lock); a miss may evict the least used entry.
  template <typename Resolve>
  std::shared_ptr<const STYLE_INFO> getOrResolve(const FeatureStyleKey& key, Resolve&& resolve);

  void clear();
  size_t size() const;

 private:
  struct Entry {
    FeatureStyleKey key;
    std::shared_ptr<const STYLE_INFO> style;
  };
  using Order = std::multimap<uint64_t, Entry>;

  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<FeatureStyleKey, Order::iterator, FeatureStyleKeyHash> index_;
  uint64_t capacity_;
};

template <typename Resolve>
std::shared_ptr<const STYLE_INFO> FeatureStyleCache::getOrResolve(const FeatureStyleKey& key, Resolve&& resolve) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto hit = index_.find(key);
  if (hit != index_.end()) {
    // Re-key the node in place: after every entry of the new count, without reallocating.
    auto node = order_.extract(hit->second);
    node.key() += 1;
    std::shared_ptr<const STYLE_INFO> style = node.mapped().style;
    hit->second = order_.insert(std::move(node));
    return style;
  }
  if (capacity_ > 0 && order_.size() >= capacity_) {
    index_.erase(order_.begin()->second.key);
    order_.erase(order_.begin());
  }
  std::shared_ptr<const STYLE_INFO> style = resolve();
  // A new entry goes before every other, so it is the first to evict until used again.
  Order::iterator it = order_.emplace_hint(order_.begin(), 1, Entry{key, style});
  index_.emplace(key, it);
  return style;
}

}  // namespace qel
