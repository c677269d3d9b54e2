// Font rasteriser: opening failures, measuring, glyph cache slots, outlines,
// decoding and Hangul rendering on the fonts of the test system.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Surface.h"
#include "base/qel_font.h"
#include "base/qel_font_context.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kHangulFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// Lets tests skip, not fail, on a system without the font package.
bool fileExists(const char* path) { return access(path, R_OK) == 0; }

// Sum of the alpha bytes: how much ink a surface holds.
long inkOf(const Surface& s) {
  long sum = 0;
  for (int y = 0; y < s.height; ++y) {
    // Rows are pitch bytes apart, which may be more than width * 4; alpha is the fourth byte of a
    // pixel.
    for (int x = 0; x < s.width; ++x) sum += s.pixels[static_cast<size_t>(y) * s.pitch + x * 4 + 3];
  }
  return sum;
}

// Compares row by row and only the visible bytes, so a different pitch or leftover padding does
// not count as a difference.
bool samePixels(const Surface& a, const Surface& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.pixels + static_cast<size_t>(y) * a.pitch, b.pixels + static_cast<size_t>(y) * b.pitch,
                    static_cast<size_t>(a.width) * 4) != 0) {
      return false;
    }
  }
  return true;
}

// Gives each test its own FontContext, shared by the fonts it opens. A skip or a fatal failure in
// SetUp keeps the test body from running, so the bodies can rely on the context and the Latin
// font.
class QelFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fileExists(kLatinFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    context = std::make_shared<FontContext>();
    ASSERT_NE(context->library(), nullptr);
  }
  std::unique_ptr<QelFont> open(const char* path, int size) { return std::make_unique<QelFont>(context, path, size); }

  std::shared_ptr<FontContext> context;
};

TEST_F(QelFontTest, OpeningFailuresThrowOrLeaveNoFace) {
  // A missing context is a caller's mistake and a missing file a runtime condition, so the two
  // throw different types.
  EXPECT_THROW(QelFont(nullptr, kLatinFont, 12), std::logic_error);
  try {
    QelFont font(context, "/nonexistent/font.ttf", 12);
    FAIL() << "a missing file must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid font file path - /nonexistent/font.ttf");
  }

  // A file that is not a font: a font without a face whose calls fail.
  char path[] = "/tmp/qel_font_XXXXXX";
  // mkstemp writes the chosen name over the X's, so path has to be a writable array and not a
  // pointer to a literal.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char junk[] = "this is not a TrueType font at all, just some bytes";
  ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
  close(fd);
  // Starts before the font is opened, because the load error is logged by the constructor.
  test::LogCapture cap(true);
  {
    // An existing but unreadable format does not throw: the object lives on without a face,
    // measuring returns -1 and rendering returns null.
    QelFont font(context, path, 12);
    EXPECT_FALSE(font.hasFace());
    EXPECT_TRUE(cap.contains("Couldn't load font file [err:"));
    EXPECT_EQ(font.sizeUTF8("abc", nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(font.renderUTF8_Blended("abc", {0, 0, 0, 255}), nullptr);
    EXPECT_TRUE(cap.contains("Couldn't find glyph"));
  }
  // The block above has ended, so the font is gone before its file is removed.
  unlink(path);
}

TEST_F(QelFontTest, EmptyStringRendersNothing) {
  auto font = open(kLatinFont, 16);
  test::LogCapture cap(true);
  // Null is the normal answer for empty text, the same value as after a failure; the log line
  // tells them apart.
  EXPECT_EQ(font->renderUTF8_Blended("", {0, 0, 0, 255}), nullptr);
  EXPECT_TRUE(cap.contains("Text has zero width"));
}

TEST_F(QelFontTest, MeasuresAndRendersIntoRgba) {
  auto font = open(kLatinFont, 20);
  EXPECT_GT(font->ascent(), 0);
  EXPECT_LT(font->descent(), 0);
  // The descent is negative below the baseline, so subtracting it adds rows: 19 and -5 would give
  // 19 + 5 + 1 = 25.
  EXPECT_EQ(font->height(), font->ascent() - font->descent() + 1);
  EXPECT_EQ(font->familyName(), "DejaVu Sans");

  int w = 0, h = 0, ascent = 0, descent = 0;
  std::vector<GlyphExtent> extents;
  EXPECT_EQ(font->sizeUTF8("Map", &w, &h, &extents, &ascent, &descent), 0);
  EXPECT_GT(w, 20);
  EXPECT_GE(h, font->height());
  ASSERT_EQ(extents.size(), 3u);
  // Extents hold positions in the whole text, not widths of single glyphs, so the last right edge
  // equals the text width.
  EXPECT_EQ(extents.back().second, w);
  EXPECT_EQ(ascent, font->ascent());

  // The colour's alpha is 0 and ink is still expected: coverage alone decides the alpha of the
  // result.
  auto surface = font->renderUTF8_Blended("Map", {10, 20, 30, 0});
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->format, GL_RGBA);
  EXPECT_EQ(surface->width, w);
  EXPECT_EQ(surface->height, h);
  EXPECT_GT(inkOf(*surface), 0);
  // Every pixel carries the text colour; coverage is in alpha.
  EXPECT_EQ(surface->pixels[0], 10);
  EXPECT_EQ(surface->pixels[1], 20);
  EXPECT_EQ(surface->pixels[2], 30);
}

TEST_F(QelFontTest, CharactersSharingACacheSlotRenderCorrectly) {
  // U+0041 and U+0142 are 257 apart: both map to slot 0x41.
  const std::string a = "A";
  // 0x142 is 322, and 322 - 257 = 65 = 0x41, the code of A.
  const std::string l = "\xC5\x82";
  // Each reference comes from a font that has drawn only that one character, so no slot clash can
  // have touched it.
  auto reference = open(kLatinFont, 18);
  auto refA = reference->renderUTF8_Blended(a, {0, 0, 0, 0});
  auto fresh = open(kLatinFont, 18);
  auto refL = fresh->renderUTF8_Blended(l, {0, 0, 0, 0});
  ASSERT_NE(refA, nullptr);
  ASSERT_NE(refL, nullptr);
  // If the two looked alike, the comparisons below could not reveal a mixed-up slot.
  ASSERT_FALSE(samePixels(*refA, *refL));

  auto font = open(kLatinFont, 18);
  // Drawing the two in turn makes each take the slot from the other; a lookup that trusted the
  // slot without checking the character would return the wrong glyph.
  for (int round = 0; round < 3; ++round) {
    auto gotA = font->renderUTF8_Blended(a, {0, 0, 0, 0});
    auto gotL = font->renderUTF8_Blended(l, {0, 0, 0, 0});
    ASSERT_NE(gotA, nullptr);
    ASSERT_NE(gotL, nullptr);
    EXPECT_TRUE(samePixels(*gotA, *refA)) << "round " << round;
    EXPECT_TRUE(samePixels(*gotL, *refL)) << "round " << round;
  }
  // Now the slot changes hands twice within one string, during measuring as well as drawing.
  auto both = font->renderUTF8_Blended(a + l + a, {0, 0, 0, 0});
  ASSERT_NE(both, nullptr);
  EXPECT_GT(both->width, refA->width + refL->width);
}

TEST_F(QelFontTest, OutlineWidensMeasureAndShiftsExtents) {
  auto font = open(kLatinFont, 20);
  int w0 = 0, h0 = 0;
  std::vector<GlyphExtent> plain;
  ASSERT_EQ(font->sizeUTF8("Road", &w0, &h0, &plain, nullptr, nullptr), 0);
  font->setOutline(2);
  EXPECT_EQ(font->getOutline(), 2);
  int w2 = 0, h2 = 0;
  std::vector<GlyphExtent> outlined;
  ASSERT_EQ(font->sizeUTF8("Road", &w2, &h2, &outlined, nullptr, nullptr), 0);
  // An outline of 2 adds two pixels on the left and two on the right.
  EXPECT_EQ(w2, w0 + 4);
  EXPECT_GE(h2, h0);
  ASSERT_EQ(outlined.size(), plain.size());
  // The first glyph keeps its left edge and takes in the left border, so only its right edge moves
  // by 2. Inner glyphs move as a whole, and the last one also takes the right border, which makes
  // its right edge the full width.
  EXPECT_EQ(outlined[0].first, plain[0].first);
  EXPECT_EQ(outlined[0].second, plain[0].second + 2);
  // For the four letters of "Road" this visits 1 and 2; the first and last follow their own rules
  // and are checked apart.
  for (size_t i = 1; i + 1 < plain.size(); ++i) {
    EXPECT_EQ(outlined[i].first, plain[i].first + 2) << i;
    EXPECT_EQ(outlined[i].second, plain[i].second + 2) << i;
  }
  EXPECT_EQ(outlined.back().second, w2);

  // The stroked glyphs hold more ink than the plain ones.
  auto stroked = font->renderUTF8_Blended("Road", {0, 0, 0, 0});
  // The same font goes back to plain glyphs, so those stroked at width 2 must not be drawn again
  // from the cache.
  font->setOutline(0);
  auto filled = font->renderUTF8_Blended("Road", {0, 0, 0, 0});
  ASSERT_NE(stroked, nullptr);
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(stroked->width, w2);
  EXPECT_GT(inkOf(*stroked), inkOf(*filled));
}

TEST_F(QelFontTest, StylesChangeGlyphShapes) {
  auto font = open(kLatinFont, 20);
  int plainW = 0, boldW = 0, h = 0;
  font->sizeUTF8("Hello", &plainW, &h, nullptr, nullptr, nullptr);
  auto plain = font->renderUTF8_Blended("Hello", {0, 0, 0, 0});
  font->setStyle(QelFont::kStyleUnderline);
  auto underlined = font->renderUTF8_Blended("Hello", {0, 0, 0, 0});
  font->setStyle(QelFont::kStyleBold);
  font->sizeUTF8("Hello", &boldW, &h, nullptr, nullptr, nullptr);
  auto bold = font->renderUTF8_Blended("Hello", {0, 0, 0, 0});
  // Stops before the pointers are dereferenced below.
  ASSERT_TRUE(plain && underlined && bold);
  EXPECT_GT(inkOf(*underlined), inkOf(*plain));
  EXPECT_GT(boldW, plainW);
  EXPECT_GT(inkOf(*bold), inkOf(*plain));
  // The underline is a full-width opaque row.
  const int ulRow = [&] {
    for (int y = 0; y < underlined->height; ++y) {
      bool full = true;
      for (int x = 0; x < underlined->width && full; ++x) {
        full = underlined->pixels[static_cast<size_t>(y) * underlined->pitch + x * 4 + 3] == 255;
      }
      if (full) return y;
    }
    return -1;
  }();
  EXPECT_GE(ulRow, 0);
}

TEST_F(QelFontTest, GlyphAboveTheAscentGetsExtraRows) {
  auto font = open(kLatinFont, 20);
  const std::string tall = "\xE1\xBB\x84";  // U+1EC4, E with circumflex and tilde
  int w = 0, h = 0;
  // The result is more than a status: it is the number of rows needed above the ascent, 0 when the
  // text fits and -1 on failure. The height grows by the same number.
  const int top = font->sizeUTF8(tall, &w, &h, nullptr, nullptr, nullptr);
  ASSERT_GT(top, 0);
  EXPECT_EQ(h, font->height() + top);
  EXPECT_EQ(font->sizeUTF8(tall, &w, nullptr, nullptr, nullptr, nullptr), 0);  // no height asked
  test::LogCapture cap(true);
  auto surface = font->renderUTF8_Blended(tall, {0, 0, 0, 0});
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->height, h);
  // Rendering has to make room for the extra rows itself, without tripping an assertion.
  EXPECT_FALSE(cap.contains("QEL_ASSERT"));
  long topInk = 0;
  // Row 0 starts at the first byte, so the pitch is not needed here.
  for (int x = 0; x < surface->width; ++x) topInk += surface->pixels[x * 4 + 3];
  EXPECT_GT(topInk, 0);  // the top of the accent is not cut off
}

TEST(QelFontDecode, Utf8AndByteOrder) {
  struct Case {
    std::string bytes;
    std::vector<uint16_t> units;
  } cases[] = {
      {"Ab", {'A', 'b'}},
      {"\xC5\x82", {0x142}},
      {"\xEC\xA7\x80\xEB\x8F\x84", {0xC9C0, 0xB3C4}},  // two Hangul syllables
      {"\xF0\x9F\x98\x80", {0xF600}},                  // U+1F600 keeps its low 16 bits
      {"a\xE2\x82", {'a', 0xE2, 0x82}},                // cut short: no read past the end
      {"\xF0", {0xF0}},
  };
  for (const Case& c : cases) {
    // A byte yields at most one unit, so the byte count plus one for the closing zero is enough.
    // The 0xAAAA filling would turn up in the result if that zero were missing.
    std::vector<uint16_t> out(c.bytes.size() + 1, 0xAAAA);
    utf8ToUnicode(out.data(), c.bytes.data(), c.bytes.size());
    std::vector<uint16_t> got;
    for (uint16_t u : out) {
      if (u == 0) break;
      got.push_back(u);
    }
    EXPECT_EQ(got, c.units) << c.bytes;
  }
  uint16_t latin[4];
  latin1ToUnicode(latin, "\xE9z\x01", 3);
  // The byte is above 0x7F: widened through a signed char it would become 0xFFE9.
  EXPECT_EQ(latin[0], 0xE9);
  EXPECT_EQ(latin[3], 0);
}

TEST_F(QelFontTest, SwappedUnitsAfterReversedByteOrderMark) {
  auto font = open(kLatinFont, 16);
  const uint16_t native[] = {'A', 'B', 0};
  // 0xFFFE turns byte swapping on, so 0x4100 is read as 0x0041, the letter A. 0xFEFF turns it off
  // again, and B is read as it stands. The marks themselves must add no width and no ink.
  const uint16_t swapped[] = {0xFFFE, 0x4100, 0xFEFF, 'B', 0};
  int w1 = 0, w2 = 0, h = 0;
  ASSERT_EQ(font->sizeUNICODE(native, &w1, &h, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(font->sizeUNICODE(swapped, &w2, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w1, w2);
  auto a = font->renderUNICODE_Blended(native, {0, 0, 0, 0});
  auto b = font->renderUNICODE_Blended(swapped, {0, 0, 0, 0});
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(samePixels(*a, *b));
}

TEST_F(QelFontTest, HangulWithTheHangulFont) {
  if (!fileExists(kHangulFont)) GTEST_SKIP() << "fonts-nanum is not installed";
  auto font = open(kHangulFont, 24);
  const std::string text = "\xEC\xA7\x80\xEB\x8F\x84";  // two syllables
  int w = 0, h = 0;
  std::vector<GlyphExtent> extents;
  ASSERT_EQ(font->sizeUTF8(text, &w, &h, &extents, nullptr, nullptr), 0);
  EXPECT_EQ(extents.size(), 2u);
  EXPECT_GE(w, 40);
  auto surface = font->renderUTF8_Blended(text, {0, 0, 0, 0});
  ASSERT_NE(surface, nullptr);
  // At least as much ink as 40 fully opaque pixels.
  EXPECT_GT(inkOf(*surface), 255L * 40);
  // Ink alone proves little, as the box for a missing glyph has some too; an index other than 0
  // shows that the font really holds the syllable.
  EXPECT_NE(font->glyphIndex(0xC9C0), 0u);
  // The Latin font has no Hangul: the glyph index is 0.
  auto latin = open(kLatinFont, 24);
  EXPECT_EQ(latin->glyphIndex(0xC9C0), 0u);
}

}  // namespace
}  // namespace qel
