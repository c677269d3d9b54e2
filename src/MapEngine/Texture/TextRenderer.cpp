/*
 * Turns posted requests into measurements or surfaces on one worker thread. post appends to the
 * queue, textRenderThread takes requests in order, and handle picks a font by size, stores the
 * result in the request's cache item and runs the completion on the worker. Fonts are shared by
 * all requests of a size, so style and outline are set again before use. initialize must come
 * before post, and finalize joins the worker before the queue and fonts it uses are freed.
 */
#include "MapEngine/Texture/TextRenderer.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/Texture/TextCacheItem.h"
#include "MapEngine/Texture/TextObject.h"
#include "MapEngine/Texture/TextRenderQueue.h"
#include "MapEngine/Texture/TextStyle.h"
#include "base/FileSystem.h"
#include "MapEngine/Texture/TextureInfo.h"
#include "base/Log.h"
#include "base/Surface.h"
#include "base/ThreadUtil.h"
#include "base/qel_font.h"
#include "base/qel_font_context.h"

namespace qel {
namespace {

constexpr const char* kTag = "TextRenderer";

std::mutex& instanceMutex = *new std::mutex();  // outlives the exit handlers
TextRenderer* instance = nullptr;

// The values select one style each and do not combine; 1, 3 or anything else unlisted draws as
// normal.
int fontStyleBits(int32_t fontStyle) {
  switch (fontStyle) {
    case 2: return QelFont::kStyleItalic;
    case 4: return QelFont::kStyleBold;
    case 5: return QelFont::kStyleUnderline;
    default: return QelFont::kStyleNormal;
  }
}

// Lays the fill image over the outline image, which becomes the result.
void composeOutline(Surface& outer, const Surface& inner, int ow, float strokeOpacity) {
  for (int i = 0; i < outer.height; ++i) {
    uint8_t* row = outer.pixels + static_cast<size_t>(i) * outer.pitch;
    for (int j = 0; j < outer.width; ++j) {
      uint8_t* o = row + static_cast<size_t>(j) * 4;
      // The fill lies ow pixels in from the left and top of the outline image; pixels outside it
      // keep the outline colour and only have their alpha scaled.
      if (j >= ow && j < ow + inner.width && i >= ow && i < ow + inner.height) {
        const uint8_t* in = inner.pixels + static_cast<size_t>(i - ow) * inner.pitch + static_cast<size_t>(j - ow) * 4;
        const float a = static_cast<float>(in[3]) / 255.0f;
        for (int c = 0; c < 3; ++c) {
          // With a fill alpha of 51, a is 0.2, so fill 203 over outline 100 gives 40.6 + 80 =
          // 120.6, stored as 120.
          o[c] = static_cast<uint8_t>(a * static_cast<float>(in[c]) + (1.0f - a) * static_cast<float>(o[c]));
        }
        // Even a faint fill pixel becomes fully opaque, as the outline colour is already mixed in.
        // Where the fill is empty, an outline alpha of 200 at opacity 0.5 becomes 100.
        o[3] = in[3] != 0 ? 255 : static_cast<uint8_t>(strokeOpacity * static_cast<float>(o[3]));
      } else {
        o[3] = static_cast<uint8_t>(strokeOpacity * static_cast<float>(o[3]));
      }
    }
  }
}

}  // namespace

TextRenderer* TextRenderer::createInstance() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new TextRenderer();
  return instance;
}

TextRenderer* TextRenderer::getInstance() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  return instance;
}

void TextRenderer::destroyInstance() {
  TextRenderer* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    doomed = instance;
    instance = nullptr;
  }
  // Deleted after the lock is released, so getInstance returns null at once instead of waiting
  // while the destructor joins a running thread.
  delete doomed;
}

TextRenderer::TextRenderer() = default;

TextRenderer::~TextRenderer() {
  // A thread still running would otherwise end the process.
  if (thread_.joinable()) finalize();
  clearFonts();
  fontPath_.clear();
  fontContext_.reset();
  configuration_.reset();
}

bool TextRenderer::initialize(const std::shared_ptr<ConfigurationData>& configuration) {
  if (thread_.joinable()) finalize();
  configuration_ = configuration;
  fontContext_ = std::make_shared<FontContext>();
  fontPath_.clear();
  if (configuration_) fontPath_ = configuration_->findResourcePackage("FONTS", "VRLFONT");

  auto queue = std::make_unique<TextRenderQueue>();
  TextRenderQueue* raw = queue.get();
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    queue_ = std::move(queue);
  }
  // Started last because fontContext_ and fontPath_ are written above without a lock. The worker
  // gets the raw queue pointer and so never needs postMutex_; the queue must therefore outlive the
  // thread.
  thread_ = std::thread([this, raw]() { textRenderThread(raw); });
  return true;
}

// Must not be called from the worker, for instance in a completion, because it would then join
// itself.
void TextRenderer::finalize() {
  TextRenderQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    queue = queue_.get();
  }
  if (queue) {
    std::lock_guard<std::mutex> lock(queue->mutex);
    // Set under the queue's mutex, so that the worker cannot test its condition just before the
    // change and then sleep through the notification.
    queue->quit = true;
    queue->condition.notify_all();
  }
  // Joined without postMutex_, so a post arriving meanwhile is refused by the quit flag instead of
  // blocking until the current request ends.
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    queue_.reset();
  }
  clearFonts();
  fontPath_.clear();
  fontContext_.reset();
}

bool TextRenderer::isRunning() const {
  std::lock_guard<std::mutex> lock(postMutex_);
  return queue_ != nullptr;
}

void TextRenderer::post(std::shared_ptr<TextObject> request) {
  if (!request) return;
  // Held to the end so that finalize cannot free the queue between the check and the notification.
  // The order is postMutex_ first, then the queue's mutex.
  std::lock_guard<std::mutex> lock(postMutex_);
  if (!queue_) {
    logError(kTag, "text renderer not running: text=%s", request->item() ? request->text().c_str() : "");
    return;
  }
  {
    std::lock_guard<std::mutex> queueLock(queue_->mutex);
    if (queue_->quit) {
      logError(kTag, "text renderer stopping: text=%s", request->item() ? request->text().c_str() : "");
      return;
    }
    queue_->requests.push_back(std::move(request));
  }
  queue_->condition.notify_one();
}

std::list<uint16_t> TextRenderer::cachedFontSizes() const {
  std::lock_guard<std::mutex> lock(fontMutex_);
  std::list<uint16_t> sizes;
  for (const auto& entry : fontCache_) sizes.push_back(entry.first);
  return sizes;
}

// Called only once the worker has been joined, since it might otherwise be drawing with a font
// that is closed here.
void TextRenderer::clearFonts() {
  std::list<std::pair<uint16_t, std::shared_ptr<QelFont>>> fonts;
  {
    std::lock_guard<std::mutex> lock(fontMutex_);
    fonts.swap(fontCache_);
    // After the swap the stored iterators point into the local list, so the index has to be
    // emptied under the same lock.
    fontIndex_.clear();
    for (auto& entry : outlineFonts_) fonts.emplace_back(entry);
    outlineFonts_.clear();
  }
  for (auto& entry : fonts) {
    if (entry.second) entry.second->close();
  }
}

void TextRenderer::textRenderThread(TextRenderQueue* queue) {
  pthread_setname_np(pthread_self(), setThreadName("TextRender"));
  setThreadPriority(2);
  for (;;) {
    std::shared_ptr<TextObject> request;
    {
      std::unique_lock<std::mutex> lock(queue->mutex);
      queue->condition.wait(lock, [queue]() { return queue->quit || !queue->requests.empty(); });
      // Tested before the queue is looked at, so a stop takes effect after the current request
      // however many are waiting.
      if (queue->quit) return;
      request = std::move(queue->requests.front());
      queue->requests.pop_front();
    }
    // Runs without the queue's lock, so posting never waits for drawing. An exception leaving the
    // thread function would end the process, hence both handlers.
    try {
      handle(*request);
    } catch (const std::exception& e) {
      logError(kTag, "text request failed: %s", e.what());
    } catch (...) {
      logError(kTag, "text request failed");
    }
  }
}

std::shared_ptr<QelFont> TextRenderer::fontForSize(uint16_t pixelSize) {
  std::lock_guard<std::mutex> lock(fontMutex_);
  auto known = fontIndex_.find(pixelSize);
  if (known != fontIndex_.end()) {
    // Splicing moves the node to the front without invalidating iterators, so the entry in
    // fontIndex_ stays correct.
    fontCache_.splice(fontCache_.begin(), fontCache_, known->second);
    return fontCache_.front().second;
  }
  // A map without its font is a normal state (nothing to draw text with), not
  // an error to unwind from: no exception is raised for it.
  if (fontPath_.empty() || !fileExists(fontPath_.c_str())) {
    logError("QelFont", "Invalid font file path - %s", fontPath_.c_str());
    return nullptr;
  }
  std::shared_ptr<QelFont> font;
  try {
    font = std::make_shared<QelFont>(fontContext_, fontPath_, pixelSize);
  } catch (const std::exception& e) {
    logError("QelFont", "%s", e.what());
    return nullptr;
  }
  fontCache_.emplace_front(pixelSize, font);
  fontIndex_[pixelSize] = fontCache_.begin();
  // The 21st size pushes out the least recently used one, never the new font at the front. Its
  // index entry goes first, because the key is read from the node that pop_back destroys, and its
  // outline font goes with it.
  if (fontCache_.size() > kMaxFonts) {
    fontIndex_.erase(fontCache_.back().first);
    auto outline = outlineFonts_.find(fontCache_.back().first);
    if (outline != outlineFonts_.end()) {
      if (outline->second) outline->second->close();
      outlineFonts_.erase(outline);
    }
    if (fontCache_.back().second) fontCache_.back().second->close();
    fontCache_.pop_back();
  }
  return font;
}

// Call fontForSize for the same size first: it checks the font file, and outline fonts are evicted
// only together with a cached size.
std::shared_ptr<QelFont> TextRenderer::outlineFontForSize(uint16_t pixelSize, int styleBits) {
  std::lock_guard<std::mutex> lock(fontMutex_);
  std::shared_ptr<QelFont>& font = outlineFonts_[pixelSize];
  if (!font) {
    try {
      font = std::make_shared<QelFont>(fontContext_, fontPath_, pixelSize);
    } catch (const std::exception& e) {
      logError("QelFont", "%s", e.what());
      // The lookup above has already inserted an empty entry, which is removed again so that the
      // map holds only opened fonts.
      outlineFonts_.erase(pixelSize);
      return nullptr;
    }
  }
  font->setStyle(styleBits);
  return font;
}

std::shared_ptr<Surface> TextRenderer::renderText(QelFont& font, uint16_t pixelSize, int styleBits,
                                                  const std::string& text, const TextStyle& style) {
  // The width is cut to whole pixels: 1.9 gives 1, while 0.7 and negative widths give 0 and no
  // outline.
  const int ow = std::max(0, static_cast<int>(style.strokeWidth));
  // Needed because handle may have measured with this same font at another outline width when no
  // outline font could be opened.
  font.setOutline(0);
  std::shared_ptr<Surface> inner = font.renderUTF8_Blended(text, style.fill);
  if (ow == 0 || !inner) return inner;
  std::shared_ptr<QelFont> outlineFont = outlineFontForSize(pixelSize, styleBits);
  if (!outlineFont) return nullptr;
  outlineFont->setOutline(ow);
  std::shared_ptr<Surface> outer = outlineFont->renderUTF8_Blended(text, style.stroke);
  if (!outer) return nullptr;
  composeOutline(*outer, *inner, ow, style.strokeOpacity);
  return outer;
}

void TextRenderer::handle(TextObject& request) {
  if (request.isCancelled()) {
    request.complete();
    return;
  }
  const std::shared_ptr<TextCacheItem>& item = request.item();
  if (!item) return;
  const TextStyle& style = item->style();

  std::shared_ptr<QelFont> font = fontForSize(style.fontSize);
  if (!font) {
    logError(kTag, "failed to create QelFont!");
    return;
  }
  font->setStyle(fontStyleBits(style.fontStyle));

  if (request.isMeasureOnly()) {
    // A second request for a measured item skips the work and leaves its own metrics at zero; the
    // values are then in the item's texture info.
    if (!item->measured) {
      const int ow = std::max(0, static_cast<int>(style.strokeWidth));
      std::shared_ptr<QelFont> measuring = ow > 0 ? outlineFontForSize(style.fontSize, fontStyleBits(style.fontStyle)) : font;
      if (!measuring) measuring = font;
      // Measured with the outline included, so the size matches the surface that renderText
      // returns for an outlined text.
      measuring->setOutline(ow);
      int width = 0, height = 0, ascent = 0, descent = 0;
      std::vector<GlyphExtent> extents;
      measuring->sizeUTF8(item->text(), &width, &height, &extents, &ascent, &descent);
      request.metrics = {static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<int16_t>(ascent),
                         static_cast<int16_t>(descent)};
      std::shared_ptr<TextureInfo> previous = item->getTextureInfo();
      // Starts from a copy so that fields not measured here, such as text and cacheable, survive
      // the swap.
      auto info = std::make_shared<TextureInfo>(*previous);
      info->width = request.metrics.width;
      info->height = request.metrics.height;
      info->ascent = request.metrics.ascent;
      info->descent = request.metrics.descent;
      info->glyphExtents = std::move(extents);
      info->key = item->key();
      // A text already placed keeps its region.
      if (!item->placed) info->valid = 0;
      item->setTextureInfo(std::move(info));
      // Set after the info is in place, so a thread that sees the flag also finds the measurement.
      item->measured = 1;
    }
  } else if (!item->rendered) {
    std::shared_ptr<Surface> surface =
        renderText(*font, style.fontSize, fontStyleBits(style.fontStyle), item->text(), style);
    if (surface) item->setSurface(std::move(surface));
    // Set even when there is no surface, so a failed text is not drawn again; it follows
    // setSurface so that a reader seeing it finds any surface there is.
    item->rendered = 1;
  }
  request.complete();
}

}  // namespace qel
