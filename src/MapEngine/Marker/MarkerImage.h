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

}  // namespace qel
