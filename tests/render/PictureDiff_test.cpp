// The comparison of the render tests: which differences pass, which fail, and
// that pictures survive a round trip through the PNG writer and reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "render/PictureDiff.h"

namespace qel::test {
namespace {

Picture solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p;
  p.width = w, p.height = h;
  p.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i] = r, p.rgba[i + 1] = g, p.rgba[i + 2] = b, p.rgba[i + 3] = 255;
  return p;
}

// An update keeps an expected picture only when the new one is the same to the
// last bit: a difference of one level, far within any tolerance, is a change.
TEST(PictureDiffTest, SamePictureMeansEveryChannelEqual) {
  const Picture base = solid(4, 3, 10, 20, 30);
  const struct {
    const char* what;
    std::function<void(Picture&)> change;
    bool same;
  } cases[] = {
      {"unchanged", [](Picture&) {}, true},
      {"one level of red", [](Picture& p) { p.at(2, 1)[0] += 1; }, false},
      {"alpha", [](Picture& p) { p.at(0, 0)[3] -= 1; }, false},
      {"another size", [](Picture& p) { p = solid(3, 4, 10, 20, 30); }, false},
      {"empty", [](Picture& p) { p = Picture(); }, false},
  };
  for (const auto& c : cases) {
    Picture other = base;
    c.change(other);
    EXPECT_EQ(samePicture(other, base), c.same) << c.what;
  }
  EXPECT_FALSE(samePicture(Picture(), Picture()));
}

TEST(PictureDiffTest, ToleranceAndShareDecide) {
  const Tolerance t{24, 0.001};
  // 100x100: the share allows 10 differing pixels.
  const struct {
    const char* what;
    std::function<void(Picture&)> change;
    size_t differing;
    bool passes;
  } cases[] = {
      {"identical", [](Picture&) {}, 0, true},
      {"every pixel off by the tolerance", [](Picture& p) { for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i] += 24; }, 0, true},
      {"alpha alone beyond the tolerance", [](Picture& p) { p.at(5, 5)[3] = 0; }, 1, true},
      {"ten pixels beyond it", [](Picture& p) { for (int x = 0; x < 10; ++x) p.at(x, 50)[1] = 200; }, 10, true},
      {"eleven pixels beyond it", [](Picture& p) { for (int x = 0; x < 11; ++x) p.at(x, 50)[1] = 200; }, 11, false},
      {"a moved 20x6 label", [](Picture& p) {
         for (int y = 40; y < 46; ++y) for (int x = 30; x < 50; ++x) p.at(x, y)[0] = 0, p.at(x + 3, y + 2)[2] = 0;
       }, 172, false},
  };
  for (const auto& c : cases) {
    const Picture expected = solid(100, 100, 100, 120, 140);
    Picture actual = expected;
    c.change(actual);
    const Difference d = comparePictures(actual, expected, t.channel);
    EXPECT_EQ(d.differing, c.differing) << c.what;
    EXPECT_EQ(d.passes(t), c.passes) << c.what;
    // Differing pixels are red in the difference picture, the others grey.
    ASSERT_EQ(d.picture.width, 100) << c.what;
    size_t red = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) red += d.picture.at(x, y)[1] == 0;
    }
    EXPECT_EQ(red, c.differing) << c.what;
  }
}

TEST(PictureDiffTest, PicturesOfAnotherSizeNeverPass) {
  const Difference d = comparePictures(solid(10, 12, 1, 2, 3), solid(12, 10, 1, 2, 3), 255);
  EXPECT_FALSE(d.sameSize);
  EXPECT_FALSE(d.passes({255, 1.0}));
  EXPECT_EQ(d.picture.width, 10);
}

TEST(PictureDiffTest, PngRoundTripKeepsEveryPixelAndTheRowOrder) {
  Picture p = solid(7, 5, 10, 20, 30);
  p.at(0, 0)[0] = 255;       // top left
  p.at(6, 4)[2] = 255;       // bottom right
  p.at(3, 1)[3] = 128;       // half transparent
  const std::string path = std::string(QEL_TEST_OUTPUT_DIR) + "/PictureDiff_roundtrip.png";
  ASSERT_TRUE(writePicture(p, path));
  Picture back;
  std::string error;
  ASSERT_TRUE(readPicture(path, &back, &error)) << error;
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.rgba, p.rgba);
  std::remove(path.c_str());
  EXPECT_FALSE(readPicture(path, &back, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace qel::test
