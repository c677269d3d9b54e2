/*
 * Keeps the results of one text behind one mutex shared by all items: each getter copies the
 * shared_ptr under the lock, so a reader's result stays alive when another is swapped in.
 */
#include "MapEngine/Texture/TextCacheItem.h"

#include "MapEngine/Texture/TextSlot.h"

namespace qel {

// Never destroyed: the text thread may still take it while the exit handlers run.
std::mutex& textSurfaceMutex = *new std::mutex();

TextCacheItem::TextCacheItem(uint64_t key, const TextStyle& style, const std::string& text, bool cacheable)
    : key_(key), style_(style), text_(text), textureInfo_(std::make_shared<TextureInfo>()), cacheable_(cacheable) {
  textureInfo_->text = text;
  textureInfo_->cacheable = cacheable ? 1 : 0;
}

std::shared_ptr<TextureInfo> TextCacheItem::getTextureInfo() const {
  std::lock_guard<std::mutex> lock(textSurfaceMutex);
  return textureInfo_;
}

void TextCacheItem::setTextureInfo(std::shared_ptr<TextureInfo> info) {
  if (!info) return;
  std::lock_guard<std::mutex> lock(textSurfaceMutex);
  textureInfo_ = std::move(info);
}

std::shared_ptr<Surface> TextCacheItem::getSurface() const {
  std::lock_guard<std::mutex> lock(textSurfaceMutex);
  return surface_;
}

void TextCacheItem::setSurface(std::shared_ptr<Surface> surface) {
  std::lock_guard<std::mutex> lock(textSurfaceMutex);
  surface_ = std::move(surface);
}

void TextCacheItem::releaseSlot() {
  // Releasing may merge and delete the slot, so the pointer is dropped right after; a second call
  // finds null and only clears placed again.
  if (slot_) slot_->release();
  slot_ = nullptr;
  placed = 0;
}

}  // namespace qel
