// Colour values: a u32 with red in the highest byte (0xRRGGBBAA), and the two
// colour texts: the engine's "#RRGGBB[AA]" and the style sheets' own form.
#pragma once

#include <cstdint>
#include <string>

#include "qel/Color.h"

namespace qel {

// "#RRGGBB" (alpha 255) or "#RRGGBBAA"; any other length or first character gives 0.
// The digits are read up to the first character that is no hex digit.
uint32_t parseColorString(const std::string& text);
// A style sheet's colour: the first character is skipped whatever it is, the
// hex digits after it (up to the first other character) are 0xRRGGBB, alpha
// 255; "#AARRGGBB" thus keeps RRGGBB and is opaque, and a text without digits
// is opaque black. An empty text gives (128, 128, 128, 128).
Color<unsigned char> parseStyleColor(const std::string& text);
// r, g, b, a in 0..1.
void colorToFloats(uint32_t value, float out[4]);
// The byte-reversed value: stored little-endian its bytes are r, g, b, a.
void colorToBytes(uint32_t value, uint32_t* out);
// Red, green and blue times factor, truncated and clamped to 0..255; alpha unchanged.
uint32_t scaleColorRgb(uint32_t value, float factor);

}  // namespace qel
