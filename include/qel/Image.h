// The public bitmap record an application hands in: 8-bit RGBA pixels, four
// bytes per pixel in the order r, g, b, a. The record does not own its pixels.
#pragma once

#include <cstdint>

namespace qel {

struct Image {
  uint16_t width = 0;         // pixels
  uint16_t height = 0;        // pixels
  uint32_t stride = 0;        // bytes per row
  uint16_t bitsPerPixel = 32;
  uint8_t* pixels = nullptr;  // first byte of row 0 (the upper edge)
  uint32_t size = 0;          // bytes of pixel data: height x stride
  uint8_t premultiplied = 0;  // colour channels premultiplied by alpha
};

}  // namespace qel
