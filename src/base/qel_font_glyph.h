// One slot of a font's glyph cache: metrics and the rasterised coverage.
#pragma once

#include <cstdint>
#include <vector>

namespace qel {

// A rasterised glyph, one byte per pixel (0/1 for mono, 0..255 for grey).
struct GlyphBitmap {
  int32_t rows = 0;
  int32_t width = 0;
  int32_t pitch = 0;  // pixels between the starts of two rows
  std::vector<uint8_t> buffer;

  void clear() {
    rows = width = pitch = 0;
    buffer.clear();
    buffer.shrink_to_fit();
  }
};

struct CachedGlyph {
  static constexpr int32_t kMetrics = 0x10;
  static constexpr int32_t kBitmap = 0x01;
  static constexpr int32_t kPixmap = 0x02;

  int32_t stored = 0;
  uint32_t index = 0;
  GlyphBitmap bitmap;
  GlyphBitmap pixmap;
  int32_t minx = 0;
  int32_t maxx = 0;
  int32_t miny = 0;
  int32_t maxy = 0;
  int32_t yoffset = 0;
  int32_t advance = 0;
  uint16_t cached = 0;

  void flush() {
    stored = 0;
    index = 0;
    bitmap.clear();
    pixmap.clear();
  }
};

}  // namespace qel
