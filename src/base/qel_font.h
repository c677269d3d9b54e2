// A FreeType font at one size that measures text and renders it into
// anti-aliased RGBA surfaces, with emulated bold and italic, underline,
// strikethrough and a stroked outline. Used by one thread at a time.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/Color.h"
#include "base/qel_font_glyph.h"

namespace qel {

class CQelFile;
class FontContext;
class Surface;

// Left edge and running right edge of one character, in pixels.
using GlyphExtent = std::pair<int16_t, int16_t>;

class QelFont {
 public:
  static constexpr int kStyleNormal = 0;
  static constexpr int kStyleBold = 1;
  static constexpr int kStyleItalic = 2;
  static constexpr int kStyleUnderline = 4;
  static constexpr int kStyleStrikethrough = 8;

  static constexpr int kHintingNormal = 0;
  static constexpr int kHintingLight = 1;
  static constexpr int kHintingMono = 2;
  static constexpr int kHintingNone = 3;

  static constexpr int kCacheSize = 257;

  // Throws std::logic_error without a context and std::runtime_error when the
  // file cannot be opened; FreeType failures leave a font without a face.
  QelFont(std::shared_ptr<FontContext> context, const std::string& path, int pointSize);
  ~QelFont();
  QelFont(const QelFont&) = delete;
  QelFont& operator=(const QelFont&) = delete;

  void close();
  bool hasFace() const { return face_ != nullptr; }

  // -1 on failure, otherwise the rows added at the top for glyphs that reach
  // above the ascent. Every out pointer may be null.
  int sizeUTF8(const std::string& text, int* width, int* height, std::vector<GlyphExtent>* extents,
               int* ascent, int* descent);
  int sizeUNICODE(const uint16_t* text, int* width, int* height, std::vector<GlyphExtent>* extents,
                  int* ascent, int* descent);

  // Null on failure or when there is nothing to draw. The colour's alpha is ignored.
  std::shared_ptr<Surface> renderUTF8_Blended(const std::string& text, Color<unsigned char> color);
  std::shared_ptr<Surface> renderUNICODE_Blended(const uint16_t* text, Color<unsigned char> color);

  int glyphMetrics(uint16_t ch, int* minx, int* maxx, int* miny, int* maxy, int* advance);
  int kerning(uint16_t left, uint16_t right);

  void setStyle(int style);
  int getStyle() const { return style_; }
  void setOutline(int outline);
  int getOutline() const { return outline_; }
  void setHinting(int hinting);
  int getHinting() const;
  void setKerning(int allowed) { kerning_ = allowed; }
  int getKerning() const { return kerning_; }
  void setByteSwapped(int swapped) { byteSwapped_ = swapped; }

  int height() const { return height_; }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int lineSkip() const { return lineskip_; }
  long faceCount() const;
  bool isFixedWidth() const;
  std::string familyName() const;
  std::string styleName() const;
  uint32_t glyphIndex(uint16_t ch) const;

  int underlineTopRow() const { return ascent_ - underlineOffset_ - 1; }
  int underlineBottomRow() const;
  int strikethroughTopRow() const { return height_ / 2; }
  int glyphUnderlineTopRow(const CachedGlyph& glyph) const { return glyph.maxy - underlineOffset_ - 1; }
  int glyphStrikethroughTopRow(const CachedGlyph& glyph) const { return height_ / 2 + glyph.maxy - ascent_; }

 private:
  bool emulatedBold() const { return (style_ & kStyleBold) && !(faceStyle_ & kStyleBold); }
  bool emulatedItalic() const { return (style_ & kStyleItalic) && !(faceStyle_ & kStyleItalic); }
  void flushCache();
  int loadGlyph(uint16_t ch, CachedGlyph& glyph, int want);
  int findGlyph(uint16_t ch, int want);
  void drawLine(Surface& surface, int row, int rowCount, Color<unsigned char> color) const;

  std::shared_ptr<FontContext> context_;
  FT_Face face_ = nullptr;
  int height_ = 0;
  int ascent_ = 0;
  int descent_ = 0;
  int lineskip_ = 0;
  int faceStyle_ = 0;
  int style_ = 0;
  int outline_ = 0;
  int kerning_ = 0;
  int glyphOverhang_ = 0;
  float glyphItalics_ = 0.0f;
  int underlineOffset_ = 0;
  int underlineHeight_ = 0;
  CachedGlyph* current_ = nullptr;
  std::array<CachedGlyph, kCacheSize> cache_;
  std::shared_ptr<CQelFile> stream_;
  FT_Open_Args args_{};
  std::unique_ptr<FT_StreamRec> streamRecord_;
  int fontSizeFamily_ = 0;
  int hinting_ = 0;
  int byteSwapped_ = 0;
};

// One 16-bit unit per decoded character, then a terminating 0; `out` must
// hold count + 1 units. Sequences cut short by the end keep their bytes as
// single units.
void utf8ToUnicode(uint16_t* out, const char* bytes, size_t count);
void latin1ToUnicode(uint16_t* out, const char* bytes, size_t count);

}  // namespace qel
