/*
 * Copies an application's bitmap into memory of its own once its sizes prove consistent, and
 * uploads such a copy as a GL texture. The upload checks the sizes again, because the fields of
 * MarkerImage are public and can be filled without fromImage.
 */
#include "MapEngine/Marker/MarkerImage.h"

#include <GLES2/gl2.h>

#include "MapEngine/Util/QELUtil.h"
#include "base/Log.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"
#include "qel/Image.h"

namespace qel {

std::shared_ptr<MarkerImage> MarkerImage::fromImage(const Image& image) {
  // Rounds a row up to whole bytes: 3 pixels of 24 bits take 9 bytes, 3 pixels of 1 bit take 1.
  // Widening to 64 bits first keeps large products from wrapping at 32 bits.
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
  // Copies whole rows with their padding, so the stride stored above still fits the copy.
  copy->pixels.assign(image.pixels, image.pixels + needed);
  return copy;
}

uint32_t uploadMarkerImageTexture(const MarkerImage& image) {
  int format = 0;
  if (image.bitsPerPixel == 32) {
    format = GL_RGBA;
  } else if (image.bitsPerPixel == 24) {
    format = GL_RGB;
  } else {
    return 0;
  }
  // The depth is 24 or 32 here, so the division is exact: 10 pixels of 24 bits need 30 bytes.
  const size_t rowBytes = static_cast<size_t>(image.width) * (image.bitsPerPixel / 8);
  if (image.width == 0 || image.height == 0 || image.stride < rowBytes ||
      image.pixels.size() < static_cast<size_t>(image.stride) * image.height)
    return 0;
  // Wraps the pixels without copying; the surface frees nothing.
  auto surface = std::make_shared<Surface>(format, image.width, image.height, static_cast<int>(image.stride),
                                           const_cast<uint8_t*>(image.pixels.data()), nullptr);
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  return uploadSurfaceTexture(surface, parameters);
}

}  // namespace qel
