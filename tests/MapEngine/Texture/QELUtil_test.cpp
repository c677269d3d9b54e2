// Texture utilities: surfaces and files into textures (read back through a
// framebuffer), and nine-patch stops and paddings.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using Pixel = test::Texel;
using test::readTexel;

// A nine-patch source: inner pixels grey, border pixels as described by the
// four strings ('M' marker, anything else transparent).
struct NinePatchBorders {
  // Top and bottom must have the same length, as must left and right, since each pair is read with
  // one index. The corners are not part of the strings.
  std::string top, bottom, left, right;
};

class QELUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/qel_util_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setDefaultTextureParameters(params);
  }
  void TearDown() override {
    // After a skipped set-up the name is still empty and there is nothing to remove.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }

  // Writes a PNG of the described source and returns its path. The strings give the inner size,
  // and the border adds two: "MMM" over "." makes a 5 by 3 image. The same name overwrites the
  // earlier file.
  std::string ninePatch(const std::string& name, const NinePatchBorders& borders) {
    const int W = static_cast<int>(borders.top.size()) + 2;
    const int H = static_cast<int>(borders.left.size()) + 2;
    Surface s(GL_RGBA, W, H);
    auto set = [&](int x, int y, bool marker, bool inner) {
      uint8_t* p = s.pixels + y * s.pitch + x * 4;
      // The grey value encodes the source position, x in tens and y in ones, so a texel read back
      // tells which pixel it came from.
      const uint8_t v = inner ? uint8_t(100 + x * 10 + y) : 0;
      p[0] = marker ? 0 : v;
      p[1] = marker ? 0 : v;
      p[2] = marker ? 0 : v;
      p[3] = marker ? 255 : (inner ? 255 : 0);
    };
    // This pass covers the border too and leaves it transparent, so it has to come before the
    // markers are set.
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) set(x, y, false, x > 0 && y > 0 && x < W - 1 && y < H - 1);
    }
    for (int i = 0; i < W - 2; ++i) {
      if (borders.top[i] == 'M') set(i + 1, 0, true, false);
      if (borders.bottom[i] == 'M') set(i + 1, H - 1, true, false);
    }
    for (int i = 0; i < H - 2; ++i) {
      if (borders.left[i] == 'M') set(0, i + 1, true, false);
      if (borders.right[i] == 'M') set(W - 1, i + 1, true, false);
    }
    // writePng writes rows bottom-up; flip so the file's first row is row 0.
    Surface flipped(GL_RGBA, W, H);
    for (int y = 0; y < H; ++y) {
      // Only the pixels of a row are copied, and each surface steps by its own pitch.
      std::copy(s.pixels + y * s.pitch, s.pixels + y * s.pitch + W * 4, flipped.pixels + (H - 1 - y) * flipped.pitch);
    }
    std::string path = dir + "/" + name + ".png";
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // a string.
    EXPECT_TRUE(writePng(flipped, path.c_str()));
    return path;
  }

  test::RenderTestContext ctx{8, 8};
  TextureParameters params;
  std::string dir;
};

// A stop holds a position as a fraction of the inner width and tells whether the stretch of pixels
// ending there may stretch. For ".M." the piece up to 1/3 is fixed, the one up to 2/3 stretches
// and the one up to 1 is fixed. The first stop ends nothing and is 0.
TEST_F(QELUtilTest, NinePatchStops) {
  struct Case {
    std::string top;
    std::vector<std::pair<float, uint32_t>> stops;
  } cases[] = {
      {"MMM", {{0.0f, 0}, {1.0f, 1}}},
      {".M.", {{0.0f, 0}, {1.0f / 3, 0}, {2.0f / 3, 1}, {1.0f, 0}}},
      {"...", {{0.0f, 0}, {1.0f, 0}}},
  };
  for (const Case& c : cases) {
    auto patch = loadNinePatchTexture(ninePatch("stops", {c.top, "...", ".", "."}).c_str(), params);
    ASSERT_NE(patch, nullptr) << c.top;
    ASSERT_EQ(patch->xStops.size(), c.stops.size()) << c.top;
    for (size_t i = 0; i < c.stops.size(); ++i) {
      EXPECT_NEAR(patch->xStops[i].position, c.stops[i].first, 1e-6) << c.top << " " << i;
      EXPECT_EQ(patch->xStops[i].stretch, c.stops[i].second) << c.top << " " << i;
    }
    // The size is that of the inner image, without the border: 5 by 3 in the file gives 3 by 1.
    EXPECT_EQ(patch->width, 3);
    EXPECT_EQ(patch->height, 1);
    deleteTexture(patch->textureId);
  }
}

// Paddings come from the bottom and right borders. In "..MMM..." 2 pixels are unmarked on the left
// and 3 on the right, and the paddings are one less, 1 and 2. Vertically ".MM." gives its full
// single row above and below. A border marked throughout, or not at all, gives 0.
TEST_F(QELUtilTest, NinePatchPaddings) {
  struct Case {
    NinePatchBorders borders;
    int left, upper, right, lower;
  } cases[] = {
      {{"MMMMMMMM", "..MMM...", "MMMM", "MMMM"}, 1, 0, 2, 0},
      {{"MMMMMMMM", "........", "MMMM", "...."}, 0, 0, 0, 0},
      {{"MM", "MM", "M..M", ".MM."}, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    auto patch = loadNinePatchTexture(ninePatch("pad", c.borders).c_str(), params);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->paddingLeft, c.left) << c.borders.bottom;
    EXPECT_EQ(patch->paddingUpper, c.upper) << c.borders.right;
    EXPECT_EQ(patch->paddingRight, c.right) << c.borders.bottom;
    EXPECT_EQ(patch->paddingLower, c.lower) << c.borders.right;
    deleteTexture(patch->textureId);
  }
}

TEST_F(QELUtilTest, NinePatchTextureHoldsTheInnerImage) {
  auto patch = loadNinePatchTexture(ninePatch("inner", {"MMMMM", ".....", "MMM", "..."}).c_str(), params);
  ASSERT_NE(patch, nullptr);
  // Inner (0, 0) is source (1, 1); inner (4, 2) is source (5, 3).
  EXPECT_EQ(readTexel(patch->textureId, 0, 0), (Pixel{111, 111, 111, 255}));
  EXPECT_EQ(readTexel(patch->textureId, 4, 2), (Pixel{153, 153, 153, 255}));
  deleteTexture(patch->textureId);
  // deleteTexture also clears the name it is given, so the patch no longer refers to a deleted
  // texture.
  EXPECT_EQ(patch->textureId, 0u);
}

TEST_F(QELUtilTest, BadNinePatchSourcesGiveNull) {
  test::LogCapture cap(true);
  EXPECT_EQ(loadNinePatchTexture(nullptr, params), nullptr);
  EXPECT_EQ(loadNinePatchTexture("", params), nullptr);
  // Checked before the absent file is tried, since that one does log: no path is a quiet null, an
  // unreadable file a reported one.
  EXPECT_FALSE(cap.contains("surf is NULL"));
  EXPECT_EQ(loadNinePatchTexture((dir + "/absent.png").c_str(), params), nullptr);
  EXPECT_TRUE(cap.contains("surf is NULL"));
  // Too small for a border round an inner pixel.
  Surface tiny(GL_RGBA, 2, 2);
  std::fill(tiny.pixels, tiny.pixels + tiny.pitch * 2, 0);
  const std::string path = dir + "/tiny.png";
  ASSERT_TRUE(writePng(tiny, path.c_str()));
  EXPECT_EQ(loadNinePatchTexture(path.c_str(), params), nullptr);
}

TEST_F(QELUtilTest, TextureFromFileReportsItsSize) {
  test::LogCapture cap(true);
  // Values that no file here has, so the checks below show that a failed load leaves the caller's
  // sizes untouched.
  uint16_t w = 7;
  uint16_t h = 7;
  EXPECT_EQ(loadTextureFromFile("", &w, &h, params), 0u);
  EXPECT_EQ(cap.count(), 0u);
  EXPECT_EQ(loadTextureFromFile((dir + "/absent.png").c_str(), &w, &h, params), 0u);
  EXPECT_TRUE(cap.contains("surf is NULL"));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);

  // A file that is no image is a failure too, not a texture of nothing.
  cap.clear();
  const std::string text = dir + "/notes.png";
  FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not an image, only some words of text in a file", f);
  std::fclose(f);
  EXPECT_EQ(loadTextureFromFile(text.c_str(), &w, &h, params), 0u);
  EXPECT_TRUE(cap.contains("surf is NULL"));
  EXPECT_EQ(w, 7);

  Surface s(GL_RGBA, 3, 2);
  // The pitch times two rows covers the whole surface, alpha included.
  for (int i = 0; i < s.pitch * 2; ++i) s.pixels[i] = 200;
  const std::string path = dir + "/three.png";
  ASSERT_TRUE(writePng(s, path.c_str()));
  uint32_t texture = loadTextureFromFile(path.c_str(), &w, &h, params);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Alpha is 200 too, and the colours come back unchanged, so they are not multiplied by it on the
  // way: that would give about 157.
  EXPECT_EQ(readTexel(texture, 2, 1), (Pixel{200, 200, 200, 200}));
  deleteTexture(texture);
  EXPECT_EQ(texture, 0u);
  deleteTexture(texture);  // a second delete of 0 does nothing
}

// Rows padded beyond width x bytes per pixel reach GL unskewed.
TEST_F(QELUtilTest, PaddedRowsUploadUnskewed) {
  struct Case {
    int format;
    int width;
    int pitch;
  } cases[] = {{GL_RGBA, 3, 20}, {GL_RGB, 3, 16}, {GL_RGB, 2, 6}};
  // The first two cases have 8 and 7 spare bytes a row. The third has none, but its 6-byte rows
  // are no multiple of 4, GL's default row alignment, by which the second row would be read from
  // byte 8.
  for (const Case& c : cases) {
    const int bpp = c.format == GL_RGB ? 3 : 4;
    // The filler stays in the padding, where it would show up as a wrong colour if read as pixels.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.pitch) * 2, 0xEE);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int k = 0; k < bpp; ++k) pixels[y * c.pitch + x * bpp + k] = uint8_t(10 * (y * c.width + x) + k);
      }
    }
    auto surface = std::make_shared<Surface>(c.format, c.width, 2, c.pitch, pixels.data(), nullptr);
    uint32_t texture = uploadSurfaceTexture(surface, params);
    ASSERT_NE(texture, 0u);
    // The last pixel of the second row is the one to look at, because a wrong row step shifts it.
    // At width 3 it is pixel 5, so its channels are 50, 51 and 52.
    const int x = c.width - 1;
    const Pixel got = readTexel(texture, x, 1);
    const uint8_t base = uint8_t(10 * (c.width + x));
    EXPECT_EQ(got[0], base) << c.pitch;
    EXPECT_EQ(got[1], base + 1) << c.pitch;
    EXPECT_EQ(got[2], base + 2) << c.pitch;
    deleteTexture(texture);
  }
  EXPECT_EQ(uploadSurfaceTexture(nullptr, params), 0u);
}

}  // namespace
}  // namespace qel
