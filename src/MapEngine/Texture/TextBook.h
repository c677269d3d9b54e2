// Label texts as texture regions: requests go to the text render thread,
// come back through the book's queue and are placed on text pages in the
// next frame. Rendered texts are cached by text and style. GL thread, except
// where noted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Texture/TextCacheItem.h"
#include "MapEngine/Texture/TextObject.h"
#include "MapEngine/Texture/TextReq.h"
#include "MapEngine/Texture/TextStyle.h"
#include "MapEngine/Texture/TextureInfo.h"

namespace qel {

class RendererObserverDelegate;
class Surface;
class TextBookQueue;
class TextPage;
class TextSlot;
struct STYLE_INFO;

// High 32 bits: hash of the style's key text; low 32 bits: hash of the text.
uint64_t textCacheKey(const std::string& text, const STYLE_INFO* style);

class TextBook {
 public:
  TextBook(std::weak_ptr<RendererObserverDelegate> renderer, uint16_t pageWidth, uint16_t pageHeight);
  ~TextBook();
  TextBook(const TextBook&) = delete;
  TextBook& operator=(const TextBook&) = delete;

  // The style must not be null (a null style gives a null request). The
  // callbacks run later inside placeRenderedTexts.
  std::shared_ptr<TextReq> requestTextRender(const std::string& text, const STYLE_INFO* style, bool measureOnly,
                                             bool cacheable, std::function<void(const TextureInfo&)> onReady,
                                             std::function<void()> onFailed, float scale);
  void cancelTextRender(const std::shared_ptr<TextReq>& request);
  void releaseText(const std::shared_ptr<TextReq>& request);
  // Answers the finished requests and uploads the new texts; true when at
  // least one request was answered or reported as failed.
  bool placeRenderedTexts();

  uint16_t pageWidth() const { return pageWidth_; }
  uint16_t pageHeight() const { return pageHeight_; }
  const std::vector<std::unique_ptr<TextPage>>& pages() const { return pages_; }
  TextPage* currentPage() const { return currentPage_; }
  size_t cachedItemCount() const;

 private:
  TextSlot* reserveSlot(const std::shared_ptr<Surface>& surface);
  void processDropList();

  uint16_t pageWidth_;
  uint16_t pageHeight_;
  std::map<uint64_t, std::vector<std::shared_ptr<TextCacheItem>>> cache_;
  std::vector<std::shared_ptr<TextCacheItem>> dropList_;
  std::shared_ptr<TextBookQueue> queue_;
  std::vector<std::unique_ptr<TextPage>> pages_;
  TextPage* currentPage_ = nullptr;
  uint8_t compactPending_ = 0;
};

}  // namespace qel
