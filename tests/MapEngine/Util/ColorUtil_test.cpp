#include "MapEngine/Util/ColorUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qel;

// The engine's colour text and the style sheets' colour text over the same
// texts: the two forms differ on eight digits, on a missing "#" and on length.
TEST(ColorUtil, BothColourTextsOverTheSameTexts) {
  using C = Color<unsigned char>;
  struct Case {
    const char* text;
    uint32_t engine;  // parseColorString
    C style;          // parseStyleColor
  } cases[] = {
      {"#FF0000", 0xFF0000FFu, {255, 0, 0, 255}},
      {"#ff8000", 0xFF8000FFu, {255, 128, 0, 255}},
      {"#00FF0080", 0x00FF0080u, {255, 0, 128, 255}},  // style: AARRGGBB, opaque
      {"#80FF8000", 0x80FF8000u, {255, 128, 0, 255}},
      {"#FFFFFFFF", 0xFFFFFFFFu, {255, 255, 255, 255}},
      {"FF0000", 0u, {0x0F, 0, 0, 255}},              // style: any first character is skipped
      {"*FF0000", 0u, {255, 0, 0, 255}},
      {"#FF00", 0u, {0, 0xFF, 0, 255}},                // style: any length
      {"#FF00000", 0u, {0xF0, 0, 0, 255}},
      {"#123456789A", 0u, {0x56, 0x78, 0x9A, 255}},
      {"#12345G", 0x12345u << 8 | 0xFFu, {0x01, 0x23, 0x45, 255}},  // digits stop at a non-hex character
      {"#0x1234", 0xFFu, {0, 0, 0, 255}},              // no base prefix, sign or blank is read
      {"#-12345", 0xFFu, {0, 0, 0, 255}},
      {"# 12345", 0xFFu, {0, 0, 0, 255}},
      {"blue", 0u, {0, 0, 0, 255}},
      {"#", 0u, {0, 0, 0, 255}},
      {"", 0u, {128, 128, 128, 128}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseColorString(c.text), c.engine) << c.text;
    C got = parseStyleColor(c.text);
    EXPECT_EQ(got, c.style) << c.text << " gave " << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                            << int(got.a);
  }
}

TEST(ColorUtil, Conversions) {
  float f[4];
  colorToFloats(0xFF008040u, f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 0.0f);
  EXPECT_FLOAT_EQ(f[2], 128 / 255.0f);
  EXPECT_FLOAT_EQ(f[3], 64 / 255.0f);

  uint32_t bytes = 0;
  colorToBytes(0x11223344u, &bytes);
  unsigned char mem[4];
  std::memcpy(mem, &bytes, 4);  // little-endian host: r, g, b, a in memory
  EXPECT_EQ(mem[0], 0x11);
  EXPECT_EQ(mem[1], 0x22);
  EXPECT_EQ(mem[2], 0x33);
  EXPECT_EQ(mem[3], 0x44);

  struct Case { uint32_t in; float factor; uint32_t out; } cases[] = {
      {0x80402010u, 2.0f, 0xFF804010u}, {0x80402010u, 0.5f, 0x40201010u},
      {0x80402010u, -1.0f, 0x00000010u}, {0x0A0A0AFFu, 1.55f, 0x0F0F0FFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(scaleColorRgb(c.in, c.factor), c.out) << std::hex << c.in;
}
