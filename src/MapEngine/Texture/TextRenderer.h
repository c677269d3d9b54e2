// The engine-wide text rasteriser: one "TextRender" thread that measures or
// renders the label texts posted by the text books, with a small cache of
// fonts by pixel size.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace qel {

class ConfigurationData;
class FontContext;
class QelFont;
class Surface;
class TextObject;
struct TextRenderQueue;
struct TextStyle;

class TextRenderer {
 public:
  static constexpr size_t kMaxFonts = 20;

  static TextRenderer* createInstance();
  static TextRenderer* getInstance();
  // Call finalize first: this does not stop the thread.
  static void destroyInstance();

  TextRenderer();
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Takes the font file from the configuration and starts the thread (a
  // running thread is finalised first). Always true.
  bool initialize(const std::shared_ptr<ConfigurationData>& configuration);
  // Stops and joins the thread; requests still queued are dropped unanswered.
  void finalize();
  // GL thread. Dropped with a logged line while the renderer is not running.
  void post(std::shared_ptr<TextObject> request);

  bool isRunning() const;
  const std::string& fontPath() const { return fontPath_; }
  // Pixel sizes of the open fonts, most recently used first.
  std::list<uint16_t> cachedFontSizes() const;

 private:
  void textRenderThread(TextRenderQueue* queue);
  void handle(TextObject& request);
  std::shared_ptr<QelFont> fontForSize(uint16_t pixelSize);
  // The outline font of a cached size (opened on first use), with the given style.
  std::shared_ptr<QelFont> outlineFontForSize(uint16_t pixelSize, int styleBits);
  std::shared_ptr<Surface> renderText(QelFont& font, uint16_t pixelSize, int styleBits, const std::string& text,
                                      const TextStyle& style);
  void clearFonts();

  std::shared_ptr<ConfigurationData> configuration_;
  std::thread thread_;
  std::unique_ptr<TextRenderQueue> queue_;
  std::shared_ptr<FontContext> fontContext_;
  std::string fontPath_;
  std::list<std::pair<uint16_t, std::shared_ptr<QelFont>>> fontCache_;
  std::unordered_map<uint16_t, std::list<std::pair<uint16_t, std::shared_ptr<QelFont>>>::iterator> fontIndex_;
  // A second font per cached size for outlines. Setting another outline width empties a
  // font's glyph cache, so drawing fill and outline with one font reloaded every glyph
  // twice per outlined label; with two, each keeps its glyphs.
  std::unordered_map<uint16_t, std::shared_ptr<QelFont>> outlineFonts_;
  mutable std::mutex postMutex_;  // guards queue_ against post racing finalize
  mutable std::mutex fontMutex_;  // guards the font list for cachedFontSizes
};

}  // namespace qel
