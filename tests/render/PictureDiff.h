// Pictures of the render tests: reading and writing them as PNG with the
// engine's image codec, and comparing a rendered picture with the expected
// one under a per-channel tolerance and an allowed share of differing pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {
class Surface;
}

namespace qel::test {

// RGBA, 8 bits per channel, the top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  bool empty() const { return width <= 0 || height <= 0; }
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A frame read back from GL (the lowest row first) as an upright picture.
Picture pictureOfFrame(const Surface& frame);

// False with a message for a file that is missing or not an RGBA/RGB PNG.
bool readPicture(const std::string& path, Picture* out, std::string* error);
bool writePicture(const Picture& picture, const std::string& path);

struct Tolerance {
  // Largest difference of one channel (0..255) that still counts as the same colour.
  int channel = 0;
  // Share of differing pixels (0..1) the comparison still passes with.
  double share = 0;
};

// The render tests' tolerance unless a case gives its own. A style colour
// moved by 10 levels per channel moves every pixel it fills by 10, beyond
// the channel tolerance, so it fails once it fills more than the share (76
// pixels of 320x240, a road of 2 px for 40 px). Antialiased edges that the
// driver rounds differently pass: a few levels each, or a few pixels more.
constexpr Tolerance kRenderTestTolerance{6, 0.001};

struct Difference {
  bool sameSize = false;
  size_t differing = 0;  // pixels with a channel beyond the tolerance
  size_t total = 0;      // pixels compared
  int largest = 0;       // the largest channel difference found
  // The expected picture faded to grey, each pixel that differs coloured by
  // its largest channel difference (differenceColour); all red in the
  // actual one's size when the sizes differ.
  Picture picture;

  double share() const { return total == 0 ? 1.0 : static_cast<double>(differing) / total; }
  bool passes(const Tolerance& t) const { return sameSize && share() <= t.share; }
};

Difference comparePictures(const Picture& actual, const Picture& expected, int channelTolerance);
// The same size and every channel of every pixel equal.
bool samePicture(const Picture& a, const Picture& b);

struct Rgb {
  uint8_t r, g, b;
};

// The colour of a pixel of the difference picture whose largest channel
// difference is `difference` (1..255): pale blue within the tolerance, beyond
// it a ramp from yellow through orange and red to purple as it grows, so a
// colour that moved a little and a feature that moved away look different.
Rgb differenceColour(int difference, int channelTolerance);

}  // namespace qel::test
