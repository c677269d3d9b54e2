/*
 * Gets label texts rendered and places the results on shared texture pages. requestTextRender
 * wraps a cached or new item in a request and posts its object to the renderer; on completion the
 * request enters the queue, from which placeRenderedTexts pops it, reserves a slot, fills in the
 * texture info and runs the callback. releaseText frees the slot of an uncached item at once, but
 * only lists a cacheable one. The list is worked off at the end of placeRenderedTexts, where an
 * item goes if nothing but the cache holds it.
 */
#include "MapEngine/Texture/TextBook.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/Texture/TextBookQueue.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "MapEngine/Texture/TextSlot.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "base/Surface.h"

namespace qel {
namespace {

constexpr const char* kTag = "TextBook";

uint16_t clampPageSide(uint32_t value) { return static_cast<uint16_t>(std::clamp<uint32_t>(value, 512, 2048)); }

// Rounds up to a multiple of 256 and takes at least the book's side: with a book side of 512, a
// surface side of 600 gives 768 and one of 100 gives 512. Sides beyond 2048 are cut to 2048, so
// such a surface may still not fit.
uint32_t newPageSide(int surfaceSide, uint16_t bookSide) {
  uint32_t side = (static_cast<uint32_t>(surfaceSide) + 255u) / 256u * 256u;
  side = std::max<uint32_t>(side, bookSide);
  return std::clamp<uint32_t>(side, 512, 2048);
}

}  // namespace

// Both halves are hashes, so different texts can share a key and a lookup must compare text and
// style as well. The scale is not part of the key. A null style leaves the high half 0.
uint64_t textCacheKey(const std::string& text, const STYLE_INFO* style) {
  uint32_t styleHash = 0;
  if (style) {
    char key[512];
    const int n = std::snprintf(
        key, sizeof key, "%.2f_%d_%d,%d,%d,%d_%.2f_%d,%d,%d,%d_%.2f_%.2f", static_cast<double>(style->fontSize),
        style->fontStyle, style->labelFillColor.r, style->labelFillColor.g, style->labelFillColor.b,
        style->labelFillColor.a, static_cast<double>(style->labelFillOpacity), style->labelStrokeColor.r,
        style->labelStrokeColor.g, style->labelStrokeColor.b, style->labelStrokeColor.a,
        static_cast<double>(style->labelStrokeOpacity), static_cast<double>(style->labelStrokeWidth));
    // snprintf returns the length it wanted to write, or a negative value on error. The cap keeps
    // the hash within the 511 characters the buffer can hold.
    const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof key - 1);
    styleHash = hashString(key, length);
  }
  const uint32_t textHash = hashString(text.data(), text.size());
  return (static_cast<uint64_t>(styleHash) << 32) | textHash;
}

TextBook::TextBook(std::weak_ptr<RendererObserverDelegate> renderer, uint16_t pageWidth, uint16_t pageHeight)
    : pageWidth_(clampPageSide(pageWidth)),
      pageHeight_(clampPageSide(pageHeight)),
      queue_(std::make_shared<TextBookQueue>(std::move(renderer))) {
  pages_.push_back(std::make_unique<TextPage>(pageWidth, pageHeight));
  currentPage_ = pages_.back().get();
}

TextBook::~TextBook() {
  // Completions hold the queue only weakly, so once it is gone a text that finishes later is
  // simply not queued.
  queue_.reset();
  // Cached items must not keep pieces of pages that are going away.
  for (auto& [key, items] : cache_) {
    for (auto& item : items) item->setSlot(nullptr);
  }
  currentPage_ = nullptr;
  pages_.clear();
  dropList_.clear();
  cache_.clear();
}

size_t TextBook::cachedItemCount() const {
  size_t n = 0;
  for (const auto& [key, items] : cache_) n += items.size();
  return n;
}

std::shared_ptr<TextReq> TextBook::requestTextRender(const std::string& text, const STYLE_INFO* style,
                                                     bool measureOnly, bool cacheable,
                                                     std::function<void(const TextureInfo&)> onReady,
                                                     std::function<void()> onFailed, float scale) {
  if (!style) {
    logError(kTag, "no style: text=%s", text.c_str());
    return nullptr;
  }
  const uint64_t key = textCacheKey(text, style);
  const TextStyle textStyle(*style, scale);

  std::shared_ptr<TextCacheItem> item;
  if (cacheable) {
    auto found = cache_.find(key);
    if (found != cache_.end()) {
      for (const auto& candidate : found->second) {
        if (candidate->text() == text && candidate->style() == textStyle) {
          item = candidate;
          break;
        }
      }
    }
  }
  const bool isNew = !item;
  if (isNew) item = std::make_shared<TextCacheItem>(key, textStyle, text, cacheable);

  auto object = std::make_shared<TextObject>(item, measureOnly);
  // Cached before it is rendered, so a second request for the same text and style shares this item
  // in the meantime.
  if (cacheable && isNew) cache_[key].push_back(item);

  auto request = std::make_shared<TextReq>();
  request->textObject = object;
  request->onReady = std::move(onReady);
  request->onFailed = std::move(onFailed);

  std::weak_ptr<TextBookQueue> weakQueue = queue_;
  // The request owns the object and the object owns the completion, so a strong pointer here would
  // form a cycle. The caller must therefore keep the returned request: if it is dropped before
  // rendering ends, neither callback runs.
  std::weak_ptr<TextReq> weakRequest = request;
  object->setCompletion([weakQueue, weakRequest]() {
    auto queue = weakQueue.lock();
    auto pending = weakRequest.lock();
    if (queue && pending) queue->push(std::move(pending));
  });

  if (TextRenderer* renderer = TextRenderer::getInstance()) {
    // An already cached item is posted too, so its request takes the same way through the queue
    // and its callback does not run inside this call.
    renderer->post(object);
  } else {
    logError(kTag, "no text renderer: text=%s", text.c_str());
  }
  return request;
}

// Only sets a mark. The request may still reach the queue, where placeRenderedTexts skips it
// without running a callback.
void TextBook::cancelTextRender(const std::shared_ptr<TextReq>& request) {
  if (request && request->textObject) request->textObject->cancelled = 1;
}

void TextBook::releaseText(const std::shared_ptr<TextReq>& request) {
  if (!request || !request->textObject) return;
  const std::shared_ptr<TextCacheItem>& item = request->textObject->item();
  if (!item) return;
  if (item->isCacheable()) {
    // Several requests can share one item, so it is listed only once however many of them release
    // it.
    if (std::find(dropList_.begin(), dropList_.end(), item) == dropList_.end()) dropList_.push_back(item);
  } else {
    item->releaseSlot();
    compactPending_ = 1;
  }
}

bool TextBook::placeRenderedTexts() {
  bool answered = false;
  while (std::shared_ptr<TextReq> request = queue_->pop()) {
    if (!request->textObject) continue;
    TextObject& object = *request->textObject;
    const std::shared_ptr<TextCacheItem> item = object.item();
    if (object.isCancelled() || !item) continue;

    if (object.isMeasureOnly()) {
      if (request->onReady) {
        TextureInfo measured = *item->getTextureInfo();
        // Only the copy is marked invalid: the caller gets the measurements, but no page region
        // stands behind them.
        measured.valid = 0;
        request->onReady(measured);
      }
      answered = true;
      continue;
    }

    std::shared_ptr<TextureInfo> current = item->getTextureInfo();
    // An earlier request for the same item has already placed it, so this one is answered from
    // that slot.
    if (current->valid) {
      if (request->onReady) request->onReady(*current);
      answered = true;
      continue;
    }

    // Trimming waits until a text needs space, so many releases cost a single pass over the pages.
    if (compactPending_) {
      for (auto& page : pages_) page->trim();
      compactPending_ = 0;
    }
    std::shared_ptr<Surface> surface = item->getSurface();
    if (!surface) {
      logError(kTag, "no surface: text=%s", item->text().c_str());
      continue;
    }
    TextSlot* slot = reserveSlot(surface);
    if (!slot) {
      if (request->onFailed) request->onFailed();
      logError(kTag, "TextPage has not enough texture! [%d:%d:%s]", surface->width, surface->height,
               item->text().c_str());
      answered = true;
      continue;
    }

    // Filled in as a copy, so holders of the earlier shared info do not see it change. The slot
    // has a margin of 2 pixels on each side: a slot at (100, 40) of 64x24 gives a 60x20 text with
    // corners from (102, 42) to (162, 62).
    auto info = std::make_shared<TextureInfo>(*current);
    info->width = static_cast<int16_t>(slot->width() - 4);
    info->height = static_cast<int16_t>(slot->height() - 4);
    const int16_t x0 = static_cast<int16_t>(slot->x() + 2);
    const int16_t y0 = static_cast<int16_t>(slot->y() + 2);
    const int16_t x1 = static_cast<int16_t>(x0 + info->width);
    const int16_t y1 = static_cast<int16_t>(y0 + info->height);
    info->corners = {TextureInfo::Corner{x0, y0}, TextureInfo::Corner{x0, y1}, TextureInfo::Corner{x1, y0},
                     TextureInfo::Corner{x1, y1}};
    info->valid = 1;
    info->key = item->key();
    // reserveSlot leaves currentPage_ at the page that gave the slot, so this must be read before
    // anything else is reserved.
    info->page = currentPage_;
    item->setTextureInfo(info);
    item->setSlot(slot);
    item->placed = 1;
    if (request->onReady) request->onReady(*info);
    answered = true;
  }

  // Uploads wait until the queue is drained, so each page is flushed once per call. The drop list
  // comes last, when the loop's own references to items are gone.
  for (auto& page : pages_) page->flushUploads();
  glBindTexture(GL_TEXTURE_2D, 0);
  processDropList();
  return answered;
}

// Tries the current page, then the others, then a new one. The page that serves becomes current,
// so the next text starts there. A new page joins the book only if the surface fits, so a failure
// leaves no empty page behind.
TextSlot* TextBook::reserveSlot(const std::shared_ptr<Surface>& surface) {
  if (!surface || surface->width < 1 || surface->height < 1) return nullptr;
  if (currentPage_) {
    if (TextSlot* slot = currentPage_->reserve(surface)) return slot;
  }
  for (auto& page : pages_) {
    if (page.get() == currentPage_) continue;
    if (TextSlot* slot = page->reserve(surface)) {
      currentPage_ = page.get();
      return slot;
    }
  }
  const uint32_t width = newPageSide(surface->width, pageWidth_);
  const uint32_t height = newPageSide(surface->height, pageHeight_);
  auto page = std::make_unique<TextPage>(width, height);
  if (TextSlot* slot = page->reserve(surface)) {
    currentPage_ = page.get();
    pages_.push_back(std::move(page));
    return slot;
  }
  logError(kTag, "failed to reserve a slot (%d,%d) in the TextPage (%u,%u)", surface->width, surface->height, width,
           height);
  return nullptr;
}

// An item that is still held elsewhere stays cached but leaves the list, so it takes another
// releaseText to have it considered again.
void TextBook::processDropList() {
  while (!dropList_.empty()) {
    std::shared_ptr<TextCacheItem> item = std::move(dropList_.back());
    dropList_.pop_back();
    auto found = cache_.find(item->key());
    if (found == cache_.end()) continue;
    auto& items = found->second;
    auto position = std::find(items.begin(), items.end(), item);
    if (position == items.end()) continue;
    // The local reference must go before the count is read: a count of 1 then means that only the
    // cache holds the item. With it, the count would be at least 2.
    item.reset();
    if (position->use_count() == 1) {
      (*position)->releaseSlot();
      compactPending_ = 1;
      items.erase(position);
      if (items.empty()) cache_.erase(found);
    }
  }
}

}  // namespace qel
