/*
 * Keeps one cache reference paired with its identifier, giving back the old one whenever a new one
 * is taken or the hold dies. After each call cache_ and id_ are both set or both empty, and
 * release relies on that.
 */
#include "MapEngine/Marker/MarkerImageHold.h"

#include "MapEngine/Marker/MarkerImageCache.h"

namespace qel {

MarkerImageHold::MarkerImageHold(MarkerImageHold&& other) noexcept : cache_(other.cache_), id_(std::move(other.id_)) {
  // Emptied so that the source's destructor does not give the same reference back a second time.
  other.cache_ = nullptr;
  other.id_.clear();
}

MarkerImageHold& MarkerImageHold::operator=(MarkerImageHold&& other) noexcept {
  if (this != &other) {
    release();
    cache_ = other.cache_;
    id_ = std::move(other.id_);
    other.cache_ = nullptr;
    other.id_.clear();
  }
  return *this;
}

void MarkerImageHold::moveTo(MarkerImageCache* cache, const std::string& newId,
                             const std::shared_ptr<MarkerImage>& image) {
  if (!cache) return;
  // An identifier counts only in the cache it was taken from.
  if (cache_ && cache_ != cache) release();
  cache->replaceReference(cache_ ? id_ : std::string(), newId, image);
  cache_ = newId.empty() ? nullptr : cache;
  id_ = newId;
}

void MarkerImageHold::take(MarkerImageCache* cache, const std::string& id, const std::shared_ptr<MarkerImage>& image) {
  release();
  if (!cache || id.empty()) return;
  cache->addReferenceWithImage(id, image);
  cache_ = cache;
  id_ = id;
}

void MarkerImageHold::release() {
  if (cache_ && !id_.empty()) cache_->releaseReferenceLocked(id_);
  cache_ = nullptr;
  id_.clear();
}

}  // namespace qel
