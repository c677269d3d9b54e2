/*
 * Looks styles up through weak pointers, so an expired entry reads as null until a sweep erases it
 * or an insert replaces it.
 */
#include "MapEngine/Marker/MarkerStyleCache.h"

#include <algorithm>
#include <iterator>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"

namespace qel {

std::shared_ptr<const STYLE_INFO> MarkerStyleCache::find(const Key& key) const {
  auto it = styles.find(key);
  return it == styles.end() ? nullptr : it->second.lock();
}

void MarkerStyleCache::insert(const Key& key, const std::shared_ptr<const STYLE_INFO>& style) {
  styles[key] = style;
  if (styles.size() < sweepAt) return;
  for (auto it = styles.begin(); it != styles.end();) it = it->second.expired() ? styles.erase(it) : std::next(it);
  // 20 survivors put the next sweep at 40 entries; 5 would leave it at 16.
  sweepAt = std::max<size_t>(16, styles.size() * 2);
}

}  // namespace qel
