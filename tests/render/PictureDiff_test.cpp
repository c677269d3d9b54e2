// The comparison of the render tests: which differences pass, which fail, and
// that pictures survive a round trip through the PNG writer and reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Darkens (or with a negative step brightens) every channel of the pixels
// of a rectangle.
void shift(Picture& p, int x0, int y0, int w, int h, int step) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      for (int c = 0; c < 3; ++c) p.at(x, y)[c] = static_cast<uint8_t>(std::clamp(p.at(x, y)[c] - step, 0, 255));
    }
  }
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
    // The difference picture colours the differing pixels with the ramp.
    ASSERT_EQ(d.picture.width, 100) << c.what;
    size_t beyond = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        const uint8_t* a = actual.at(x, y);
        const uint8_t* e = expected.at(x, y);
        int worst = 0;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - e[k]));
        if (worst <= t.channel) continue;
        const Rgb ramp = differenceColour(worst, t.channel);
        const uint8_t* o = d.picture.at(x, y);
        beyond += o[0] == ramp.r && o[1] == ramp.g && o[2] == ramp.b;
      }
    }
    EXPECT_EQ(beyond, c.differing) << c.what;
  }
}

// What the render tests' own tolerance lets through, on a 320x240 picture of
// a grey ground with a yellow road 6 px wide across it, as the map draws one.
TEST(PictureDiffTest, TheRenderTestToleranceSeesAStyleColourMoveButNotEdgeNoise) {
  const Tolerance t = kRenderTestTolerance;
  ASSERT_LT(t.channel, 10);
  const int w = 320, h = 240;
  // 0.5% of the picture is 384 pixels.
  const struct {
    const char* what;
    std::function<void(Picture&)> change;
    bool passes;
  } cases[] = {
      {"the road 10 levels darker over 64 px (384 px, 0.5%)", [](Picture& p) { shift(p, 0, 117, 64, 6, 10); }, false},
      {"the road 10 levels lighter over its whole length", [](Picture& p) { shift(p, 0, 117, 320, 6, -10); }, false},
      {"the ground 10 levels darker in a 20x20 park", [](Picture& p) { shift(p, 40, 20, 20, 20, 10); }, false},
      {"the road 10 levels darker over 12 px (72 px, under 0.1%)", [](Picture& p) { shift(p, 100, 117, 12, 6, 10); },
       true},
      {"every pixel off by the channel tolerance", [t](Picture& p) { shift(p, 0, 0, 320, 240, t.channel); }, true},
      {"both antialiased edges of the road a few levels off",
       [](Picture& p) { shift(p, 0, 116, 320, 1, 5), shift(p, 0, 123, 320, 1, -5); }, true},
      {"70 edge pixels of glyphs rounded another way",
       [](Picture& p) {
         for (int i = 0; i < 70; ++i) shift(p, (i * 37) % 320, (i * 53) % 240, 1, 1, 40 + i % 50);
       },
       true},
  };
  for (const auto& c : cases) {
    Picture expected = solid(w, h, 242, 239, 233);
    for (int y = 117; y < 123; ++y) {
      for (int x = 0; x < w; ++x) expected.at(x, y)[0] = 0xfc, expected.at(x, y)[1] = 0xd2, expected.at(x, y)[2] = 0x7e;
    }
    // Antialiased edge rows between road and ground.
    for (int x = 0; x < w; ++x) {
      for (int y : {116, 123}) {
        for (int k = 0; k < 3; ++k)
          expected.at(x, y)[k] = static_cast<uint8_t>((expected.at(x, 115)[k] + expected.at(x, 118)[k]) / 2);
      }
    }
    Picture actual = expected;
    c.change(actual);
    EXPECT_EQ(comparePictures(actual, expected, t.channel).passes(t), c.passes) << c.what;
  }
}

TEST(PictureDiffTest, TheDifferencePictureShowsHowLargeEachDifferenceIs) {
  const int tolerance = 6;
  const int differences[] = {3, 7, 12, 30, 60, 120, 255};
  Picture expected = solid(7, 1, 128, 128, 128);
  Picture actual = expected;
  for (int i = 0; i < 7; ++i) actual.at(i, 0)[1] = static_cast<uint8_t>(128 + std::min(127, differences[i]));
  // The last one: a channel that went from 0 to 255.
  expected.at(6, 0)[1] = 0, actual.at(6, 0)[1] = 255;
  const Difference d = comparePictures(actual, expected, tolerance);
  EXPECT_EQ(d.differing, 6u);
  const Picture same = comparePictures(expected, expected, tolerance).picture;
  const uint8_t* unchanged = same.at(0, 0);
  const uint8_t* within = d.picture.at(0, 0);
  // A difference within the tolerance is marked, unlike an unchanged pixel,
  // but not in the colours of one beyond it.
  EXPECT_FALSE(within[0] == unchanged[0] && within[1] == unchanged[1] && within[2] == unchanged[2]);
  EXPECT_GT(within[2], within[0]);
  // Beyond it the ramp runs from yellow to red and purple: green falls as
  // the difference grows, and red dominates.
  for (int i = 1; i < 7; ++i) {
    const uint8_t* o = d.picture.at(i, 0);
    EXPECT_GE(o[0], 100) << differences[i];
    EXPECT_GT(o[0], o[2]) << differences[i];
    if (i > 1) {
      EXPECT_LE(o[1], d.picture.at(i - 1, 0)[1]) << differences[i];
    }
    if (i > 1 && i < 5) {
      EXPECT_LT(o[1], d.picture.at(i - 1, 0)[1]) << differences[i];
    }
  }
  EXPECT_GT(d.picture.at(6, 0)[2], d.picture.at(5, 0)[2]) << "the largest differences turn purple";
  EXPECT_GE(d.picture.at(1, 0)[1], 200) << "a difference just beyond the tolerance is yellow";
  EXPECT_LE(d.picture.at(4, 0)[1], 120) << "one of 60 is orange to red";
  EXPECT_EQ(d.largest, 255);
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
