// The unit of work of the text render thread: measure or render one cache item.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel {

class TextCacheItem;
struct TextStyle;

class TextObject {
 public:
  struct Metrics {
    int16_t width = 0;
    int16_t height = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
  };

  TextObject(std::shared_ptr<TextCacheItem> item, bool measureOnly);
  virtual ~TextObject();
  TextObject(const TextObject&) = delete;
  TextObject& operator=(const TextObject&) = delete;

  void setMeasureOnly(bool on) { measureOnly_ = on ? 1 : 0; }
  bool isMeasureOnly() const { return measureOnly_ != 0; }
  const std::string& text() const;
  const TextStyle& style() const;
  const std::shared_ptr<TextCacheItem>& item() const { return item_; }
  void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }
  // Runs the completion when one is stored.
  void complete();

  bool isCancelled() const { return cancelled.load() != 0; }

  Metrics metrics;
  std::atomic<uint8_t> cancelled{0};

 private:
  uint8_t measureOnly_;
  std::shared_ptr<TextCacheItem> item_;
  std::function<void()> completion_;
};

}  // namespace qel
