// One text in one style: its render result and, while placed, its piece of
// a text page. Shared between the text book, its requests and the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "MapEngine/Texture/TextStyle.h"
#include "MapEngine/Texture/TextureInfo.h"

namespace qel {

class Surface;
class TextSlot;

// Guards the surface of every cache item (written by the render thread, read
// by the GL thread).
extern std::mutex& textSurfaceMutex;

class TextCacheItem {
 public:
  TextCacheItem(uint64_t key, const TextStyle& style, const std::string& text, bool cacheable);
  TextCacheItem(const TextCacheItem&) = delete;
  TextCacheItem& operator=(const TextCacheItem&) = delete;

  std::shared_ptr<Surface> getSurface() const;
  void setSurface(std::shared_ptr<Surface> surface);
  void setSlot(TextSlot* slot) { slot_ = slot; }
  TextSlot* getSlot() const { return slot_; }
  // Gives the piece back to its page.
  void releaseSlot();
  bool isCacheable() const { return cacheable_ != 0; }

  uint64_t key() const { return key_; }
  const TextStyle& style() const { return style_; }
  const std::string& text() const { return text_; }

  // Never null; swapped whole (under textSurfaceMutex) by the render
  // thread's measurement and the GL thread's placement.
  std::shared_ptr<TextureInfo> getTextureInfo() const;
  void setTextureInfo(std::shared_ptr<TextureInfo> info);

  std::atomic<uint8_t> rendered{0};
  std::atomic<uint8_t> placed{0};
  std::atomic<uint8_t> measured{0};

 private:
  uint64_t key_;
  TextStyle style_;
  std::string text_;
  std::shared_ptr<TextureInfo> textureInfo_;
  std::shared_ptr<Surface> surface_;
  uint8_t cacheable_;
  TextSlot* slot_ = nullptr;
};

}  // namespace qel
