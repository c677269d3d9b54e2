// An owned copy of an application's marker image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

struct Image;

struct MarkerImage {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t stride = 0;
  uint16_t bitsPerPixel = 0;
  std::vector<uint8_t> pixels;
  uint8_t premultiplied = 0;

  // Copies stride x height bytes; null for an image without pixels, with a
  // row pitch shorter than its rows, or whose byte size does not hold
  // stride x height bytes (reading past it would leave the caller's buffer).
  static std::shared_ptr<MarkerImage> fromImage(const Image& image);
};

// A GL texture of the image (32 bits per pixel as RGBA, 24 as RGB) with the
// default filters and edge clamping, uploaded from its pixels without a copy;
// 0 for other depths or an image whose pixels do not fill its rows (GL thread).
uint32_t uploadMarkerImageTexture(const MarkerImage& image);

}  // namespace qel
