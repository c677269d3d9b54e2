#include "MapEngine/Marker/MarkerImage.h"

#include "base/Log.h"
#include "qel/Image.h"

namespace qel {

std::shared_ptr<MarkerImage> MarkerImage::fromImage(const Image& image) {
  const uint64_t rowBytes = (static_cast<uint64_t>(image.width) * image.bitsPerPixel + 7) / 8;
  const uint64_t needed = static_cast<uint64_t>(image.stride) * image.height;
  if (!image.pixels || image.width == 0 || image.height == 0 || image.stride < rowBytes || image.size < needed) {
    logError("MarkerImageCache", "image refused: %ux%u, %u bits, stride %u, %u bytes", image.width, image.height,
             image.bitsPerPixel, image.stride, image.size);
    return nullptr;
  }
  auto copy = std::make_shared<MarkerImage>();
  copy->width = image.width;
  copy->height = image.height;
  copy->stride = image.stride;
  copy->bitsPerPixel = image.bitsPerPixel;
  copy->premultiplied = image.premultiplied;
  copy->pixels.assign(image.pixels, image.pixels + needed);
  return copy;
}

}  // namespace qel
