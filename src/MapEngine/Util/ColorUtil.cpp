/*
 * Packs, unpacks and scales colours held as one 32-bit value. Both text parsers share one lenient
 * digit reader, so a bad digit shortens the number instead of failing.
 */
#include "MapEngine/Util/ColorUtil.h"

namespace qel {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits from pos up to the first other character; the low 32 bits.
uint32_t readHexDigits(const std::string& text, size_t pos) {
  uint32_t v = 0;
  for (; pos < text.size(); ++pos) {
    int d = hexDigit(text[pos]);
    if (d < 0) break;
    // Digits enter from the right, so a short run fills only the low bits.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

uint32_t channel(uint32_t v, float factor) {
  float scaled = static_cast<float>(v) * factor;
  if (!(scaled > 0.0f)) return 0;  // negative or NaN
  // Clamped before the cast, because converting an out-of-range float to an integer is undefined.
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

uint32_t parseColorString(const std::string& text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return 0;
  uint32_t v = readHexDigits(text, 1);
  // "#FF8000" reads as 0x00FF8000 and becomes 0xFF8000FF.
  return text.size() == 7 ? (v << 8) | 0xFFu : v;
}

Color<unsigned char> parseStyleColor(const std::string& text) {
  if (text.empty()) return {128, 128, 128, 128};
  // With eight digits the casts drop the highest byte.
  uint32_t v = readHexDigits(text, 1);
  return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v),
          255};
}

void colorToFloats(uint32_t value, float out[4]) {
  out[0] = static_cast<float>(value >> 24) / 255.0f;
  out[1] = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
  out[3] = static_cast<float>(value & 0xFF) / 255.0f;
}

// 0x11223344 becomes 0x44332211.
void colorToBytes(uint32_t value, uint32_t* out) { *out = __builtin_bswap32(value); }

// 0x804020FF times 2 gives 0xFF8040FF: 256 is clamped to 255.
uint32_t scaleColorRgb(uint32_t value, float factor) {
  uint32_t r = channel(value >> 24, factor);
  uint32_t g = channel((value >> 16) & 0xFF, factor);
  uint32_t b = channel((value >> 8) & 0xFF, factor);
  return (r << 24) | (g << 16) | (b << 8) | (value & 0xFF);
}

}  // namespace qel
