#include "MapEngine/Util/ColorUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qel;

TEST(ColorUtil, ParseColorString) {
  struct Case { const char* text; uint32_t expected; } cases[] = {
      {"#FF0000", 0xFF0000FFu},   {"#00FF0080", 0x00FF0080u}, {"#ff8000", 0xFF8000FFu},
      {"FF0000", 0u},             {"#FF00", 0u},              {"", 0u},
      {"#12345G", 0x12345u << 8 | 0xFFu},  // digits stop at the first non-hex character
      {"#0x1234", 0x0u << 8 | 0xFFu},      // no base prefix, sign or blank is read
      {"#-12345", 0xFFu},         {"# 12345", 0xFFu},         {"*FF0000", 0u},
      {"#FFFFFFFF", 0xFFFFFFFFu}, {"#FF00000", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(parseColorString(c.text), c.expected) << c.text;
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
