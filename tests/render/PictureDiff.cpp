#include "render/PictureDiff.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "base/qel_file_linux.h"

namespace qel::test {

Picture pictureOfFrame(const Surface& frame) {
  Picture p;
  if (frame.empty() || frame.bytesPerPixel != 4) return p;
  p.width = frame.width;
  p.height = frame.height;
  p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
  const size_t row = static_cast<size_t>(p.width) * 4;
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(p.at(0, y), frame.pixels + static_cast<size_t>(p.height - 1 - y) * frame.pitch, row);
  }
  return p;
}

bool readPicture(const std::string& path, Picture* out, std::string* error) {
  CQelFile file;
  if (!file.open(path.c_str(), CQelFile::kRead)) {
    *error = "cannot read " + path;
    return false;
  }
  Surface s(&file);
  if (s.empty() || (s.bytesPerPixel != 4 && s.bytesPerPixel != 3)) {
    *error = path + " is not an RGB or RGBA PNG";
    return false;
  }
  Picture p;
  p.width = s.width;
  p.height = s.height;
  p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* src = s.pixels + static_cast<size_t>(y) * s.pitch;
    for (int x = 0; x < p.width; ++x, src += s.bytesPerPixel) {
      uint8_t* dst = p.at(x, y);
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      dst[3] = s.bytesPerPixel == 4 ? src[3] : 255;
    }
  }
  *out = std::move(p);
  return true;
}

bool writePicture(const Picture& picture, const std::string& path) {
  if (picture.empty()) return false;
  // writePng takes GL's row order, the lowest row first.
  Surface s(GL_RGBA, picture.width, picture.height);
  if (s.empty()) return false;
  const size_t row = static_cast<size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(s.pixels + static_cast<size_t>(picture.height - 1 - y) * s.pitch, picture.at(0, y), row);
  }
  return writePng(s, path.c_str());
}

bool samePicture(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && !a.empty() && a.rgba == b.rgba;
}

Rgb differenceColour(int difference, int channelTolerance) {
  if (difference <= channelTolerance) return {150, 190, 235};
  // Stops by the size of the difference, interpolated between.
  static const struct {
    int at;
    Rgb colour;
  } kRamp[] = {{0, {250, 225, 0}}, {32, {255, 140, 0}}, {96, {220, 0, 0}}, {255, {160, 0, 110}}};
  const int d = std::clamp(difference, 0, 255);
  size_t i = 1;
  while (i + 1 < std::size(kRamp) && d > kRamp[i].at) ++i;
  const auto& a = kRamp[i - 1];
  const auto& b = kRamp[i];
  const double t = static_cast<double>(d - a.at) / (b.at - a.at);
  auto mix = [t](uint8_t from, uint8_t to) { return static_cast<uint8_t>(std::lround(from + (to - from) * t)); };
  return {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)};
}

Difference comparePictures(const Picture& actual, const Picture& expected, int channelTolerance) {
  Difference d;
  d.sameSize = actual.width == expected.width && actual.height == expected.height && !actual.empty();
  Picture& out = d.picture;
  out.width = actual.width;
  out.height = actual.height;
  out.rgba.assign(static_cast<size_t>(std::max(0, out.width)) * std::max(0, out.height) * 4, 0);
  if (!d.sameSize) {
    for (size_t i = 0; i < out.rgba.size(); i += 4) out.rgba[i] = 255, out.rgba[i + 3] = 255;
    d.differing = d.total = static_cast<size_t>(std::max(0, out.width)) * std::max(0, out.height);
    d.largest = 255;
    return d;
  }
  d.total = static_cast<size_t>(actual.width) * actual.height;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const uint8_t* a = actual.at(x, y);
      const uint8_t* e = expected.at(x, y);
      int worst = 0;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(e[c])));
      d.largest = std::max(d.largest, worst);
      if (worst > channelTolerance) ++d.differing;
      uint8_t* o = out.at(x, y);
      if (worst > 0) {
        const Rgb c = differenceColour(worst, channelTolerance);
        o[0] = c.r, o[1] = c.g, o[2] = c.b;
      } else {
        // The expected picture at a third of its contrast, so the differences stand out.
        const int grey = (e[0] * 3 + e[1] * 6 + e[2]) / 10;
        o[0] = o[1] = o[2] = static_cast<uint8_t>(170 + grey / 3);
      }
      o[3] = 255;
    }
  }
  return d;
}

}  // namespace qel::test
